// Loading models and the character list: failures are loud and leave no half-made net.
#include "engine/AngleNet.h"
#include "engine/CrnnNet.h"
#include "engine/DbNet.h"
#include "engine/EmbeddedModels.h"
#include "engine/OcrEngine.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace {

TEST(ModelLoading, BrokenModelBytesAreReportedAndLeaveNoSession)
{
    DbNet det;
    det.setThreadCount(1);
    const char junk[] = "this is not an ONNX model";
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(det.loadFromMemory(junk, sizeof junk), OrtError);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DbNet: Loading embedded model, size=26 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("DbNet: ONNX Runtime error: "), std::string::npos) << err;
    EXPECT_FALSE(det.session().loaded());

    AngleNet cls;
    EXPECT_THROW(cls.loadFromFile("/nonexistent/cls.onnx"), OrtError);
    EXPECT_FALSE(cls.session().loaded());
}

// ThreadSanitizer starts every thread through its own pthread_create; a second one here would
// start threads it never hears of, so the refused-thread case runs in the other builds only.
#if !defined(__SANITIZE_THREAD__)
// Thread starts the system refuses, as under a limit on the address space (where an 8 MB stack
// no longer fits): once `stacksAllowed` more threads have been started on a stack of the
// system's choosing, such starts fail. A thread on a stack of its caller's is started.
constexpr int kAnyNumber = 1 << 30;
std::atomic<int> stacksAllowed{kAnyNumber};

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*run)(void *), void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto system = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    void *stack = nullptr;
    size_t size = 0;
    const bool ownStack = attributes && pthread_attr_getstack(attributes, &stack, &size) == 0 && stack;
    if (!ownStack && stacksAllowed.fetch_sub(1) <= 0)
        return EAGAIN;
    return system(thread, attributes, run, arg);
}

namespace {

// When the system refuses one thread of a session's pool after starting others, making the
// session fails and ends; the pool's other threads once waited for ever on the one never
// started. Sessions made afterwards are whole.
TEST(ModelLoading, ASessionWhosePoolThreadsAreRefusedFailsAndEnds)
{
    DbNet refused;
    refused.setThreadCount(4);
    ::testing::internal::CaptureStderr();
    std::string what;
    stacksAllowed = 1;
    try {
        refused.loadEmbedded(embeddedDetModel());
    } catch (const std::exception &e) {
        what = e.what();
    }
    stacksAllowed = kAnyNumber;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(what, "the runtime's threads could not be started: Resource temporarily unavailable");
    EXPECT_FALSE(refused.session().loaded());

    DbNet whole;
    whole.setThreadCount(4);
    ::testing::internal::CaptureStderr();
    whole.loadEmbedded(embeddedDetModel());
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(whole.session().loaded());
}

#endif

TEST(ModelLoading, EmbeddedModelsLoadWithTheirCharacterList)
{
    const EmbeddedBlob rec = embeddedRecModel().portable;
    const EmbeddedBlob keys = embeddedKeys();
    ASSERT_GT(rec.size, 1000000u);

    CrnnNet good;
    good.setThreadCount(1);
    ::testing::internal::CaptureStderr();
    good.loadFromMemory(rec.data, rec.size, static_cast<const char *>(keys.data), keys.size);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CrnnNet: total keys size(6625)"), std::string::npos) << err;
    ASSERT_EQ(good.keys().size(), 6625u);
    EXPECT_EQ(good.keys().front(), "#");
    EXPECT_EQ(good.keys().back(), " ");
    EXPECT_EQ(good.session().outputLastDim(), 6625);
    // A box too thin to cut yields an empty line image, which reads as an empty text.
    const std::vector<TextLine> lines =
        good.recognizeLines({cv::Mat(), cv::Mat(48, 96, CV_8UC3, cv::Scalar(255, 255, 255))});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].text.empty());
    EXPECT_TRUE(lines[0].charScores.empty());

    // A list one entry short would shift every character; an empty one would read nothing.
    CrnnNet shifted;
    const char *k = static_cast<const char *>(keys.data);
    EXPECT_THROW(shifted.loadFromMemory(rec.data, rec.size, k + 2, keys.size - 2), std::runtime_error);
    CrnnNet empty;
    EXPECT_THROW(empty.loadFromMemory(rec.data, rec.size, k, 0), std::runtime_error);
}

// How many of the pages in [data, data + size) are mapped into this process right now.
size_t residentPages(const void *data, size_t size)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + size - 1) / page;
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SIZE_MAX;
    size_t present = 0;
    for (uintptr_t p = first; p <= last; ++p) {
        uint64_t entry = 0;
        if (pread(fd, &entry, sizeof entry, static_cast<off_t>(p * sizeof entry)) == sizeof entry)
            present += (entry >> 63) & 1;
    }
    close(fd);
    return present;
}

TEST(ModelLoading, TheEmbeddedModelsTheSessionsCopiedDoNotStayResident)
{
    // The sessions read the prepared forms in place; of the portable forms, which the runtime
    // copies where it reads them at all, nothing need stay.
    const EmbeddedBlob rec = embeddedRecModel().portable;
    const EmbeddedBlob keys = embeddedKeys();
    OcrEngine engine;
    engine.setThreadCount(1);
    engine.loadEmbedded();
    const size_t pages = rec.size / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_NE(residentPages(rec.data, rec.size), SIZE_MAX);
    // Page-aligned whole pages go; the two partial ones at the ends may stay.
    EXPECT_LE(residentPages(rec.data, rec.size), 2u) << "of " << pages;
    EXPECT_LE(residentPages(keys.data, keys.size), 2u);
    // Read again, they come back as they were.
    OcrEngine second;
    second.setThreadCount(1);
    EXPECT_NO_THROW(second.loadEmbedded());
}

TEST(ModelLoading, TheSessionsWorkInTheSharedArena)
{
    // Their tensors come from our arena (HugePageArena.h), where huge pages save a first run
    // most of its page faults; a runtime that quietly went back to its own would lose that.
    OcrEngine engine;
    engine.setThreadCount(2);
    engine.loadEmbedded();
    // Loaded, the sessions hold their long-lived blocks only.
    const size_t loaded = runtimeMemoryMapped();
    const std::vector<unsigned char> png = engine_test::fixturePng();
    EXPECT_GT(engine.detectMemoryEx(png.data(), png.size(), DetectParams()), 0);
    EXPECT_GT(runtimeMemoryMapped(), loaded);
    // Once no run holds what a run grew, it goes back to the system.
    engine.releaseMemory();
    EXPECT_EQ(runtimeMemoryMapped(), loaded);
}

}  // namespace
