#include "ModelLoading.h"

#include "ModelFolding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The folded model, or nothing when there is none or the runtime refuses it: the model as it
// is then serves, only slower.
bool loadFolded(ModelSession &session, const void *data, size_t size)
{
    try {
        const std::string folded = foldModelActivations(data, size);
        if (folded.empty())
            return false;
        session.loadFromMemory(folded.data(), folded.size());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void loadModelFromMemory(ModelSession &session, const char *net, const char *tag, const void *data, size_t size,
                         bool fold)
{
    std::fprintf(stderr, "%s: Loading embedded model, size=%zu bytes\n", net, size);
    // A private copy keeps the embedded bytes untouched whatever the runtime does with its input
    // (the folded model is one of its own).
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!buffer) {
        std::fprintf(stderr, "%s: Failed to allocate memory for %s model\n", net, tag);
        throw std::runtime_error(std::string("Failed to allocate memory for ") + tag + " model");
    }
    if (size)
        std::memcpy(buffer.get(), data, size);
    std::fprintf(stderr, "%s: Model copied to memory, creating session...\n", net);
    try {
        if (!fold || !loadFolded(session, buffer.get(), size))
            session.loadFromMemory(buffer.get(), size);
    } catch (const OrtError &e) {
        std::fprintf(stderr, "%s: ONNX Runtime error: %s\n", net, e.what());
        throw;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: Error: %s\n", net, e.what());
        throw;
    }
    std::fprintf(stderr, "%s: Session created successfully\n", net);
}
