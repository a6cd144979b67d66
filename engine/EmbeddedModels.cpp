/*
 * Exposes the byte blocks linked into the library as blobs, each given by a begin and end symbol
 * pair. Each model pairs its portable form with a prepared form, and the prepared form is handed
 * out only when the embedded signature matches runtimeSignature(). That check runs once.
 * releaseEmbeddedPages drops the resident pages of the portable blocks and the key list.
 */
#include "EmbeddedModels.h"

#include "RuntimeSignature.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

// Hidden visibility keeps these symbols from being exported by the shared library.
#define KARVO_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
KARVO_HIDDEN extern const unsigned char karvo_det_model_begin[], karvo_det_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_cls_model_begin[], karvo_cls_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_rec_model_begin[], karvo_rec_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_det_prepared_begin[], karvo_det_prepared_end[];
KARVO_HIDDEN extern const unsigned char karvo_cls_prepared_begin[], karvo_cls_prepared_end[];
KARVO_HIDDEN extern const unsigned char karvo_rec_prepared_begin[], karvo_rec_prepared_end[];
KARVO_HIDDEN extern const unsigned char karvo_prepared_for_begin[], karvo_prepared_for_end[];
KARVO_HIDDEN extern const unsigned char karvo_keys_begin[], karvo_keys_end[];
}

namespace {

EmbeddedBlob blob(const unsigned char *begin, const unsigned char *end)
{
    // The size is the distance between the end and begin symbols.
    return {begin, static_cast<size_t>(end - begin)};
}

EmbeddedModel model(EmbeddedBlob portable, EmbeddedBlob prepared)
{
    // When the prepared forms do not fit, the prepared blob is null with size 0.
    return {portable, preparedModelsFit() ? prepared : EmbeddedBlob{nullptr, 0}};
}

}  // namespace

bool preparedModelsFit()
{
    // The static local is initialised once, on the first call, even when several threads call at
    // the same time.
    static const bool fit = [] {
        const EmbeddedBlob made = blob(karvo_prepared_for_begin, karvo_prepared_for_end);
        // An empty signature block never fits.
        return made.size > 0 && std::string(static_cast<const char *>(made.data), made.size) == runtimeSignature();
    }();
    return fit;
}

EmbeddedModel embeddedDetModel()
{
    return model(blob(karvo_det_model_begin, karvo_det_model_end),
                 blob(karvo_det_prepared_begin, karvo_det_prepared_end));
}

EmbeddedModel embeddedClsModel()
{
    return model(blob(karvo_cls_model_begin, karvo_cls_model_end),
                 blob(karvo_cls_prepared_begin, karvo_cls_prepared_end));
}

EmbeddedModel embeddedRecModel()
{
    return model(blob(karvo_rec_model_begin, karvo_rec_model_end),
                 blob(karvo_rec_prepared_begin, karvo_rec_prepared_end));
}

EmbeddedBlob embeddedKeys()
{
    return blob(karvo_keys_begin, karvo_keys_end);
}

void releaseEmbeddedPages()
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (const EmbeddedBlob &b :
         {embeddedDetModel().portable, embeddedClsModel().portable, embeddedRecModel().portable, embeddedKeys()}) {
        // Only whole pages inside the block: its neighbours may be in use.
        const uintptr_t start = reinterpret_cast<uintptr_t>(b.data);
        // Rounds the start up and the end down to page boundaries. With 4096-byte pages, a start
        // of 5000 and a size of 10000 give 8192 to 12288, which is one page.
        const uintptr_t begin = (start + page - 1) / page * page;
        const uintptr_t end = (start + b.size) / page * page;
        // Read-only and never written, the pages only leave this process's map; the file's
        // cache keeps them for the next reader.
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
}
