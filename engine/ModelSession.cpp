#include "ModelSession.h"

#include "HugePageArena.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include <pthread.h>

const OrtApi &ortApi()
{
    static const OrtApi *api = [] {
        const OrtApi *a = OrtGetApiBase()->GetApi(ORT_API_VERSION);
        if (!a)
            throw std::runtime_error("ONNX Runtime does not offer API version " + std::to_string(ORT_API_VERSION));
        return a;
    }();
    return *api;
}

void ortCheck(OrtStatus *status)
{
    if (!status)
        return;
    const OrtApi &api = ortApi();
    std::string message = api.GetErrorMessage(status);
    int code = static_cast<int>(api.GetErrorCode(status));
    api.ReleaseStatus(status);
    throw OrtError(message, code);
}

namespace {

struct MemoryInfoDeleter {
    void operator()(OrtMemoryInfo *p) const { ortApi().ReleaseMemoryInfo(p); }
};
struct ValueDeleter {
    void operator()(OrtValue *p) const { ortApi().ReleaseValue(p); }
};
struct ShapeInfoDeleter {
    void operator()(OrtTensorTypeAndShapeInfo *p) const { ortApi().ReleaseTensorTypeAndShapeInfo(p); }
};
struct TypeInfoDeleter {
    void operator()(OrtTypeInfo *p) const { ortApi().ReleaseTypeInfo(p); }
};

std::vector<std::string> sessionNames(OrtSession *session, bool inputs)
{
    const OrtApi &api = ortApi();
    OrtAllocator *allocator = nullptr;
    ortCheck(api.GetAllocatorWithDefaultOptions(&allocator));
    size_t count = 0;
    ortCheck(inputs ? api.SessionGetInputCount(session, &count) : api.SessionGetOutputCount(session, &count));
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        char *name = nullptr;
        ortCheck(inputs ? api.SessionGetInputName(session, i, allocator, &name)
                        : api.SessionGetOutputName(session, i, allocator, &name));
        names.emplace_back(name);
        allocator->Free(allocator, name);
    }
    return names;
}

// The sessions' working memory comes from one arena for the whole process, registered with
// the runtime's environment. With an arena per session each kept what its largest run had
// grown to: detection's page-sized tensors (about 140 MB on an A4 page) stayed beside the
// recognition arena's (about 140 MB with four lines in flight) although the two never run
// at the same time. One arena lends detection's memory to the lines that follow. It is ours
// (HugePageArena.h), not the runtime's own, so that its memory comes in huge pages.
//
// Never destroyed: the runtime may hold the allocator until its own teardown at exit.
HugePageArena &runtimeArena()
{
    static HugePageArena *arena = new HugePageArena();
    return *arena;
}

void *blockOrThrow(void *block, size_t size)
{
    if (!block && size > 0)
        throw std::bad_alloc();
    return block;
}

// The arena as the runtime's allocator interface sees it.
struct ArenaAllocator : OrtAllocator {
    OrtMemoryInfo *info = nullptr;
};

ArenaAllocator &arenaAllocator()
{
    static ArenaAllocator *allocator = [] {
        auto *a = new ArenaAllocator();
        a->version = ORT_API_VERSION;
        // The runtime writes into what it is given without looking: a block the system has no
        // memory for is an exception, which the runtime turns into the failure of the run (or
        // of the session being made), never a null.
        a->Alloc = [](OrtAllocator *, size_t size) { return blockOrThrow(runtimeArena().allocate(size), size); };
        a->Free = [](OrtAllocator *, void *p) { runtimeArena().free(p); };
        a->Info = [](const OrtAllocator *self) -> const OrtMemoryInfo * {
            return static_cast<const ArenaAllocator *>(self)->info;
        };
        a->Reserve = [](OrtAllocator *, size_t size) { return blockOrThrow(runtimeArena().reserve(size), size); };
        a->Shrink = [](OrtAllocator *) noexcept -> OrtStatus * {
            runtimeArena().releaseUnused();
            return nullptr;
        };
        // A custom allocator is registered as a device allocator, arena or not.
        ortCheck(ortApi().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &a->info));
        return a;
    }();
    return *allocator;
}

// The runtime keeps one environment per process however often it is created, and drops it
// with its allocators when the last reference goes; so the arena is registered whenever a
// session is made while no other lives.
class SharedArena {
public:
    static void join(OrtEnv *env)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (members()++ > 0)
            return;
        try {
            const OrtApi &api = ortApi();
            ArenaAllocator &allocator = arenaAllocator();
            ortCheck(api.RegisterAllocator(env, &allocator));
        } catch (...) {
            --members();
            throw;
        }
    }
    static void leave()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (--members() == 0)
            runtimeArena().releaseUnused();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static int &members()
    {
        static int n = 0;
        return n;
    }
};

// The runtime's pool threads, started by us. When the runtime starts one itself and the system
// refuses it (no room for an 8 MB stack under a limit on the address space), the pool it was
// building waits for ever on the threads it did start: they end only once every thread of the
// pool is idle, the one never started included. So a thread the system refuses here is
// started on a small stack held in reserve (an idle pool thread needs little), and the session
// being made is given up once made (sessionWithItsThreads): its pool then ends as it should.
struct RuntimeThread {
    pthread_t id{};
    OrtThreadWorkerFn work = nullptr;
    void *param = nullptr;
    int reserveSlot = -1;
};

constexpr int kReserveThreads = 16;
constexpr size_t kReserveStack = size_t(256) << 10;
alignas(4096) unsigned char reserveStacks[kReserveThreads][kReserveStack];
RuntimeThread reserveThreads[kReserveThreads];
std::atomic<bool> reserveTaken[kReserveThreads];
RuntimeThread notStarted;  // the reserve was used up: nothing ends this pool

// The pool threads refused to the sessions being made on this thread (the runtime starts a
// session's pools on the thread that makes the session).
thread_local int refusedThreads = 0;

void *runRuntimeThread(void *thread)
{
    auto *t = static_cast<RuntimeThread *>(thread);
    t->work(t->param);
    return nullptr;
}

OrtCustomThreadHandle handleOf(RuntimeThread *t)
{
    return reinterpret_cast<OrtCustomThreadHandle>(t);
}

OrtCustomThreadHandle startRuntimeThread(void *, OrtThreadWorkerFn work, void *param)
{
    if (auto *t = new (std::nothrow) RuntimeThread) {
        t->work = work;
        t->param = param;
        if (pthread_create(&t->id, nullptr, runRuntimeThread, t) == 0)
            return handleOf(t);
        delete t;
    }
    ++refusedThreads;
    for (int slot = 0; slot < kReserveThreads; ++slot) {
        bool taken = false;
        if (!reserveTaken[slot].compare_exchange_strong(taken, true))
            continue;
        RuntimeThread &t = reserveThreads[slot];
        t.work = work;
        t.param = param;
        t.reserveSlot = slot;
        pthread_attr_t attributes;
        int failed = pthread_attr_init(&attributes);
        if (!failed)
            failed = pthread_attr_setstack(&attributes, reserveStacks[slot], kReserveStack);
        if (!failed)
            failed = pthread_create(&t.id, &attributes, runRuntimeThread, &t);
        pthread_attr_destroy(&attributes);
        if (!failed)
            return handleOf(&t);
        reserveTaken[slot] = false;
        break;
    }
    return handleOf(&notStarted);
}

void joinRuntimeThread(OrtCustomThreadHandle handle)
{
    auto *t = reinterpret_cast<RuntimeThread *>(const_cast<OrtCustomHandleType *>(handle));
    if (t == &notStarted)
        return;
    pthread_join(t->id, nullptr);
    if (t->reserveSlot >= 0)
        reserveTaken[t->reserveSlot] = false;
    else
        delete t;
}

// Makes a session with create(&session), given up when one of its pool threads could not be
// started.
OrtSession *sessionWithItsThreads(const std::function<OrtStatus *(OrtSession **)> &create)
{
    refusedThreads = 0;
    OrtSession *session = nullptr;
    ortCheck(create(&session));
    if (refusedThreads > 0) {
        ortApi().ReleaseSession(session);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "the runtime's threads could not be started");
    }
    return session;
}

struct SessionOptionsDeleter {
    void operator()(OrtSessionOptions *p) const { ortApi().ReleaseSessionOptions(p); }
};

std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter> cpuMemoryInfo()
{
    OrtMemoryInfo *raw = nullptr;
    ortCheck(ortApi().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeCPU, &raw));
    return std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter>(raw);
}

// A tensor over a float buffer of ours, read or written in place; the buffer must outlive it.
std::unique_ptr<OrtValue, ValueDeleter> tensorOver(const OrtMemoryInfo &info, float *data, size_t count,
                                                   const std::vector<int64_t> &shape)
{
    OrtValue *raw = nullptr;
    ortCheck(ortApi().CreateTensorWithDataAsOrtValue(&info, data, count * sizeof(float), shape.data(), shape.size(),
                                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw));
    return std::unique_ptr<OrtValue, ValueDeleter>(raw);
}

}  // namespace

void ModelOutput::ValueDeleter::operator()(OrtValue *p) const
{
    ortApi().ReleaseValue(p);
}

// The runtime carries a usage-data client that starts with its first environment: it writes
// a log and a file holding a device id into TMPDIR and would send events over the network.
// An offline program must do neither. DisableTelemetryEvents can only be called once an
// environment exists, when those files are written already; the runtime reads this variable
// as it creates that first environment, so it is set here, in our own process, rather than
// left for every user to set.
void keepRuntimeOffline()
{
    static const bool set = [] { return ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0; }();
    (void)set;
}

ModelSession::ModelSession(const char *logId)
{
    const OrtApi &api = ortApi();
    keepRuntimeOffline();
    ortCheck(api.CreateEnv(ORT_LOGGING_LEVEL_ERROR, logId, &env_));
    try {
        SharedArena::join(env_);
    } catch (...) {
        api.ReleaseEnv(env_);
        throw;
    }
    OrtStatus *status = api.DisableTelemetryEvents(env_);
    if (!status)
        status = api.CreateSessionOptions(&options_);
    // A memory pattern is planned on the first run of each input shape and from then on
    // served as one block of its own, beside the chunks that the arena already holds from the
    // first run: on an A4 page that doubled the detector's share (+140 MB), and page sizes
    // and line widths vary. The arena alone reuses its chunks across shapes, and measured no
    // slower.
    if (!status)
        status = api.DisableMemPattern(options_);
    if (!status)
        status = api.AddSessionConfigEntry(options_, "session.use_env_allocators", "1");
    if (!status)
        status = api.SessionOptionsSetCustomCreateThreadFn(options_, startRuntimeThread);
    if (!status)
        status = api.SessionOptionsSetCustomJoinThreadFn(options_, joinRuntimeThread);
    if (status) {
        if (options_)
            api.ReleaseSessionOptions(options_);
        SharedArena::leave();
        api.ReleaseEnv(env_);
        ortCheck(status);
    }
}

ModelSession::~ModelSession()
{
    const OrtApi &api = ortApi();
    if (session_)
        api.ReleaseSession(session_);
    if (options_)
        api.ReleaseSessionOptions(options_);
    SharedArena::leave();
    api.ReleaseEnv(env_);
}

void ModelSession::setThreadCount(int n)
{
    const OrtApi &api = ortApi();
    threadCount_ = n;
    ortCheck(api.SetInterOpNumThreads(options_, n));
    // The intra-op pool is where a run spends its threads; without this the runtime would
    // take every core regardless of what the caller asked for.
    ortCheck(api.SetIntraOpNumThreads(options_, n));
    // All of the runtime's graph optimisations, the layout ones included: the convolutions
    // then run on blocked channels, which read a page's lines about a sixth faster than the
    // extended level did, with the same texts and boxes (20 pages of a manual, 955 lines).
    ortCheck(api.SetSessionGraphOptimizationLevel(options_, ORT_ENABLE_ALL));
    // Idle pool threads sleep instead of spinning: the engine shares the CPU with the user
    // interface and with other engines, and spinning workers then slow every run down
    // (measured about 1.5-2x on a busy machine).
    ortCheck(api.AddSessionConfigEntry(options_, "session.intra_op.allow_spinning", "0"));
}

void ModelSession::adopt(OrtSession *session)
{
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    try {
        inputs = sessionNames(session, true);
        outputs = sessionNames(session, false);
        if (inputs.empty() || outputs.empty())
            throw std::runtime_error("model has no input or no output");
    } catch (...) {
        ortApi().ReleaseSession(session);
        throw;
    }
    if (session_)
        ortApi().ReleaseSession(session_);
    session_ = session;
    inputNames_ = std::move(inputs);
    outputNames_ = std::move(outputs);
}

namespace {

// This session's options with what a load of the form adds; null for a plain ONNX load.
std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter> optionsFor(const OrtSessionOptions *base, ModelForm form)
{
    if (form == ModelForm::Onnx)
        return nullptr;
    const OrtApi &api = ortApi();
    OrtSessionOptions *raw = nullptr;
    ortCheck(api.CloneSessionOptions(base, &raw));
    std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter> options(raw);
    ortCheck(api.AddSessionConfigEntry(raw, "session.load_model_format", "ORT"));
    // The weights stay where they are (for the engine, in the library's read-only data)
    // instead of being copied into the heap: some 16 MB less to touch at every start.
    ortCheck(api.AddSessionConfigEntry(raw, "session.use_ort_model_bytes_directly", "1"));
    ortCheck(api.AddSessionConfigEntry(raw, "session.use_ort_model_bytes_for_initializers", "1"));
    // Optimised once already, for this very runtime and processor: a second pass would find
    // nothing to do and only cost time.
    ortCheck(api.SetSessionGraphOptimizationLevel(raw, ORT_DISABLE_ALL));
    return options;
}

}  // namespace

void ModelSession::loadFromMemory(const void *data, size_t size, ModelForm form)
{
    const auto special = optionsFor(options_, form);
    const OrtSessionOptions *options = special ? special.get() : options_;
    adopt(sessionWithItsThreads(
        [&](OrtSession **session) { return ortApi().CreateSessionFromArray(env_, data, size, options, session); }));
}

void ModelSession::saveOptimized(const void *data, size_t size, const std::string &path)
{
    const OrtApi &api = ortApi();
    OrtSessionOptions *raw = nullptr;
    ortCheck(api.CloneSessionOptions(options_, &raw));
    std::unique_ptr<OrtSessionOptions, SessionOptionsDeleter> options(raw);
    ortCheck(api.AddSessionConfigEntry(raw, "session.save_model_format", "ORT"));
    ortCheck(api.SetOptimizedModelFilePath(raw, path.c_str()));
    api.ReleaseSession(sessionWithItsThreads(
        [&](OrtSession **session) { return api.CreateSessionFromArray(env_, data, size, raw, session); }));
}

void ModelSession::loadFromFile(const std::string &path)
{
    adopt(sessionWithItsThreads(
        [&](OrtSession **session) { return ortApi().CreateSession(env_, path.c_str(), options_, session); }));
}

int64_t ModelSession::outputLastDim() const
{
    if (!session_)
        return -1;
    const OrtApi &api = ortApi();
    OrtTypeInfo *raw = nullptr;
    ortCheck(api.SessionGetOutputTypeInfo(session_, 0, &raw));
    std::unique_ptr<OrtTypeInfo, TypeInfoDeleter> typeInfo(raw);
    const OrtTensorTypeAndShapeInfo *tensorInfo = nullptr;
    ortCheck(api.CastTypeInfoToTensorInfo(typeInfo.get(), &tensorInfo));
    if (!tensorInfo)
        return -1;
    size_t count = 0;
    ortCheck(api.GetDimensionsCount(tensorInfo, &count));
    if (count == 0)
        return -1;
    std::vector<int64_t> dims(count);
    ortCheck(api.GetDimensions(tensorInfo, dims.data(), count));
    return dims.back() > 0 ? dims.back() : -1;
}

ModelOutput ModelSession::run(const float *input, size_t count, const std::vector<int64_t> &shape) const
{
    if (!session_)
        throw std::runtime_error("model is not loaded");
    const OrtApi &api = ortApi();
    auto started = std::chrono::steady_clock::now();

    const auto memoryInfo = cpuMemoryInfo();
    // The runtime only reads the buffer; the API takes a non-const pointer.
    const auto inputValue = tensorOver(*memoryInfo, const_cast<float *>(input), count, shape);
    const char *inputName = inputNames_.front().c_str();
    const char *outputName = outputNames_.front().c_str();
    OrtValue *rawOutput = nullptr;
    const OrtValue *inputs[] = {inputValue.get()};
    ortCheck(api.Run(session_, nullptr, &inputName, inputs, 1, &outputName, 1, &rawOutput));
    ModelOutput out;
    out.value_.reset(rawOutput);

    OrtTensorTypeAndShapeInfo *rawShape = nullptr;
    ortCheck(api.GetTensorTypeAndShape(rawOutput, &rawShape));
    std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoDeleter> shapeInfo(rawShape);
    size_t dimCount = 0;
    ortCheck(api.GetDimensionsCount(shapeInfo.get(), &dimCount));
    out.shape.resize(dimCount);
    ortCheck(api.GetDimensions(shapeInfo.get(), out.shape.data(), dimCount));
    size_t elements = 0;
    ortCheck(api.GetTensorShapeElementCount(shapeInfo.get(), &elements));
    float *data = nullptr;
    ortCheck(api.GetTensorMutableData(rawOutput, reinterpret_cast<void **>(&data)));
    out.data_ = data;
    out.size_ = data ? elements : 0;

    inferenceNs_ +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return out;
}

void releaseRuntimeMemory()
{
    runtimeArena().releaseUnused();
}

size_t runtimeMemoryMapped()
{
    return runtimeArena().mappedBytes();
}

void *runtimeArenaAllocate(size_t bytes)
{
    return runtimeArena().allocate(bytes);
}

void runtimeArenaFree(void *p)
{
    runtimeArena().free(p);
}
