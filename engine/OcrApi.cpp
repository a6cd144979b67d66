// The exported C interface: argument checks, then the C++ engine; nothing is thrown across.
#include "karvo_ocr.h"

#include "OcrEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The handle is the OcrEngine pointer that OcrInit or OcrInitEmbedded returned, cast back as it
// stands; every exported function reaches the engine through here.
OcrEngine *engine(void *handle)
{
    return static_cast<OcrEngine *>(handle);
}

const EngineBlock *blockAt(void *handle, int index)
{
    // Gives a block of the last kept result, or null for no handle, a negative index or one past
    // the end: with three blocks, index 3 gives null.
    if (!handle || index < 0)
        return nullptr;
    const std::vector<EngineBlock> &blocks = engine(handle)->result().blocks;
    if (static_cast<size_t>(index) >= blocks.size())
        return nullptr;
    return &blocks[static_cast<size_t>(index)];
}

// A null buffer is fine for a length query (size 0) and a failure when bytes were asked for.
int copyText(const std::string &text, char *buffer, int bufferSize)
{
    if (!buffer && bufferSize > 0)
        return 0;
    // Bytes are written only when bufferSize leaves room for the terminator as well, so a 5-byte
    // text needs at least 6; a smaller buffer gets nothing but the length back, and the caller can
    // size one and call again.
    const int n = static_cast<int>(text.size());
    if (buffer && bufferSize > n) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[n] = '\0';
    }
    return n;
}

// Runs a detect operation; an exception becomes the failure value with the result cleared.
template <typename R, typename Op>
R guarded(void *handle, R failure, Op op)
{
    try {
        return op(*engine(handle));
    } catch (...) {
        // The inner try keeps a second exception, thrown while clearing, from leaving through the
        // C interface.
        try {
            engine(handle)->clearResult();
        } catch (...) {}
        return failure;
    }
}

std::string joinPath(const char *dir, const char *name)
{
    // The directory is joined as it stands, so it must end with its own separator: "img/" and
    // "a.png" give "img/a.png".
    return std::string(dir) + name;
}

}  // namespace

extern "C" {

void *OcrInitEmbedded(int threadCount)
{
    // Null when the engine cannot be made; create catches every exception and reports it.
    return OcrEngine::createEmbedded(threadCount);
}

void *OcrInit(const char *detPath, const char *clsPath, const char *recPath, const char *keysPath, int threadCount)
{
    if (!detPath || !clsPath || !recPath || !keysPath)
        return nullptr;
    // The lambda holds the four paths by reference, which is enough because create calls it before
    // returning.
    return OcrEngine::create(
        threadCount, [&](OcrEngine &e, std::string *) { e.loadFromFiles(detPath, clsPath, recPath, keysPath); });
}

void OcrDestroy(void *handle)
{
    // Deleting null does nothing, so the null of a failed init may be passed here.
    delete engine(handle);
}

bool OcrDetect(void *handle, const char *imgDir, const char *imgName, const OcrOptions *options)
{
    // No path is like a file that cannot be read: the plain form then changes nothing.
    if (!handle || !imgDir || !imgName)
        return false;
    return guarded(handle, false,
                   [&](OcrEngine &e) { return e.detectPath(joinPath(imgDir, imgName), resolveOptions(options)); });
}

int OcrDetectEx(void *handle, const char *imgDir, const char *imgName, const OcrOptions *options)
{
    if (!handle)
        return 0;
    if (!imgDir || !imgName) {
        // The Ex form treats a missing path like an unreadable file: the last result is cleared.
        engine(handle)->clearResult();
        return 0;
    }
    return guarded(handle, 0,
                   [&](OcrEngine &e) { return e.detectPathEx(joinPath(imgDir, imgName), resolveOptions(options)); });
}

bool OcrDetectMem(void *handle, const void *data, int size, const OcrOptions *options)
{
    if (!handle)
        return false;
    return guarded(handle, false, [&](OcrEngine &e) {
        // A size of zero or below passes no bytes, which decoding takes as no picture, so the last
        // result stays.
        return e.detectMemory(size > 0 ? data : nullptr, size > 0 ? static_cast<size_t>(size) : 0,
                              resolveOptions(options));
    });
}

int OcrDetectMemEx(void *handle, const void *data, int size, const OcrOptions *options)
{
    if (!handle)
        return 0;
    return guarded(handle, 0, [&](OcrEngine &e) {
        return e.detectMemoryEx(size > 0 ? data : nullptr, size > 0 ? static_cast<size_t>(size) : 0,
                                resolveOptions(options));
    });
}

int OcrGetLen(void *handle)
{
    if (!handle)
        return 0;
    // The length counts the terminator: a 10-byte text gives 11, while a missing handle gives 0.
    return static_cast<int>(engine(handle)->resultText().size()) + 1;
}

int OcrGetResult(void *handle, char *buffer, int bufferSize)
{
    if (!handle)
        return 0;
    return copyText(engine(handle)->resultText(), buffer, bufferSize);
}

int OcrGetResultMem(void *handle, char **out)
{
    if (!handle || !out)
        return 0;
    const std::string &text = engine(handle)->resultText();
    // The caller owns the copy and releases it with free; if the allocation fails, *out is null
    // but the text's length is still returned.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    *out = copy;
    return static_cast<int>(text.size());
}

int OcrGetBlockCount(void *handle)
{
    if (!handle)
        return 0;
    return static_cast<int>(engine(handle)->result().blocks.size());
}

int OcrGetBlockText(void *handle, int index, char *buffer, int bufferSize)
{
    const EngineBlock *block = blockAt(handle, index);
    return block ? copyText(block->text, buffer, bufferSize) : 0;
}

float OcrGetBlockScore(void *handle, int index)
{
    const EngineBlock *block = blockAt(handle, index);
    return block ? block->boxScore : 0.0f;
}

int OcrGetBlockBox(void *handle, int index, int *out)
{
    const EngineBlock *block = blockAt(handle, index);
    // Only blocks with four corners give a box; out must hold eight ints, x then y for each corner
    // in the order of points.
    if (!block || !out || block->points.size() != 4)
        return 0;
    for (size_t i = 0; i < 4; ++i) {
        out[2 * i] = block->points[i].x;
        out[2 * i + 1] = block->points[i].y;
    }
    return 8;
}

int OcrGetBlockCharScores(void *handle, int index, float *out, int maxCount)
{
    const EngineBlock *block = blockAt(handle, index);
    if (!block)
        return 0;
    // A count of zero or below copies nothing and is given back as it came.
    const int k = std::min(maxCount, static_cast<int>(block->charScores.size()));
    // For maxCount of -2, k is -2 and that is what is returned.
    if (k <= 0)
        return k;
    if (!out)
        return 0;
    std::copy(block->charScores.begin(), block->charScores.begin() + k, out);
    return k;
}

int OcrGetBlockAngle(void *handle, int index)
{
    const EngineBlock *block = blockAt(handle, index);
    // -1 stands for a missing block, apart from any angle index a block carries.
    return block ? block->angleIndex : -1;
}

float OcrGetBlockAngleScore(void *handle, int index)
{
    const EngineBlock *block = blockAt(handle, index);
    return block ? block->angleScore : 0.0f;
}

}  // extern "C"
