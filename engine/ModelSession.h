#pragma once
#include <onnxruntime_c_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An error reported by ONNX Runtime, with its message and error code.
class OrtError : public std::runtime_error {
public:
    OrtError(const std::string &message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The output of one run: its shape and its values, read in place in the runtime's tensor,
// which lives as long as this object. A copy would cost more than it seems: a recognition
// output holds 18,710 class scores per time step, some 14 MB for a line across a page, once
// for every line in flight.
class ModelOutput {
public:
    std::vector<int64_t> shape;
    const float *data() const { return data_; }
    size_t size() const { return size_; }

private:
    friend class ModelSession;
    struct ValueDeleter {
        void operator()(OrtValue *p) const;
    };
    std::unique_ptr<OrtValue, ValueDeleter> value_;
    const float *data_ = nullptr;
    size_t size_ = 0;
};

// How model bytes are given to a session.
enum class ModelForm {
    // An ONNX model: the runtime parses it, copies its weights and optimises the graph.
    Onnx,
    // A model the runtime optimised and saved in its own format when the program was built
    // (saveOptimized), read as it is: no optimisation, and the weights are read in place, so
    // the bytes must stay valid and unchanged for the life of the session.
    Prepared,
};

// What the three nets have in common: one ONNX Runtime environment, session options and
// session each, the model's input and output names, and the inference call.
class ModelSession {
public:
    explicit ModelSession(const char *logId);
    ~ModelSession();
    ModelSession(const ModelSession &) = delete;
    ModelSession &operator=(const ModelSession &) = delete;

    // Applies to sessions created afterwards.
    void setThreadCount(int n);
    int threadCount() const { return threadCount_; }

    // Both replace nothing on failure: the previous session (if any) stays.
    void loadFromMemory(const void *data, size_t size, ModelForm form = ModelForm::Onnx);
    void loadFromFile(const std::string &path);
    bool loaded() const { return session_ != nullptr; }
    // Optimises an ONNX model as loadFromMemory would and writes the result to path in the
    // runtime's own format, for loading as ModelForm::Prepared where runtimeSignature() is
    // the same (RuntimeSignature.h). Leaves this session as it was.
    void saveOptimized(const void *data, size_t size, const std::string &path);

    const std::vector<std::string> &inputNames() const { return inputNames_; }
    const std::vector<std::string> &outputNames() const { return outputNames_; }
    // Last dimension of the first output as the model declares it; -1 when it is free.
    int64_t outputLastDim() const;

    // Runs the first input over a planar float buffer of the given shape (no copy of the
    // input) and returns the first output. Several threads may run one session at once.
    ModelOutput run(const float *input, size_t count, const std::vector<int64_t> &shape) const;
    template <typename Allocator>
    ModelOutput run(const std::vector<float, Allocator> &input, const std::vector<int64_t> &shape) const
    {
        return run(input.data(), input.size(), shape);
    }
    // Milliseconds spent inside run() since the last reset, summed over the threads that
    // ran; read by the benchmark.
    double inferenceMs() const { return static_cast<double>(inferenceNs_.load()) / 1e6; }
    void resetInferenceMs() { inferenceNs_ = 0; }

private:
    void adopt(OrtSession *session);

    OrtEnv *env_ = nullptr;
    OrtSessionOptions *options_ = nullptr;
    OrtSession *session_ = nullptr;
    int threadCount_ = 0;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
    mutable std::atomic<int64_t> inferenceNs_{0};
};

// Hands back to the system the memory of the sessions' shared arena (HugePageArena.h) that no
// run holds; safe while runs go on.
void releaseRuntimeMemory();
// What that arena has from the system, in bytes.
size_t runtimeMemoryMapped();
// Memory from that arena, for the engine's own large buffers (PlanarInput.h); null for 0 bytes
// or when there is none.
void *runtimeArenaAllocate(size_t bytes);
void runtimeArenaFree(void *p);

// Keeps the runtime from collecting and sending usage data; every session does this before its
// environment is made. It sets an environment variable, which is safe only while no other
// thread may read the environment: a program that makes its engine on a thread of its own
// calls it first.
void keepRuntimeOffline();

// The process-wide ONNX Runtime function table.
const OrtApi &ortApi();
// Throws OrtError for a failed status and releases it.
void ortCheck(OrtStatus *status);
