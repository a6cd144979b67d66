#include "ModelLoading.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

void loadModelFromMemory(ModelSession &session, const char *net, const char *tag, const void *data, size_t size)
{
    std::fprintf(stderr, "%s: Loading embedded model, size=%zu bytes\n", net, size);
    // A private copy keeps the embedded bytes untouched whatever the runtime does with its input.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!buffer) {
        std::fprintf(stderr, "%s: Failed to allocate memory for %s model\n", net, tag);
        throw std::runtime_error(std::string("Failed to allocate memory for ") + tag + " model");
    }
    if (size)
        std::memcpy(buffer.get(), data, size);
    std::fprintf(stderr, "%s: Model copied to memory, creating session...\n", net);
    try {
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
