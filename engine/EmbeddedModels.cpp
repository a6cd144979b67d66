#include "EmbeddedModels.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>

#define KARVO_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
KARVO_HIDDEN extern const unsigned char karvo_det_model_begin[], karvo_det_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_cls_model_begin[], karvo_cls_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_rec_model_begin[], karvo_rec_model_end[];
KARVO_HIDDEN extern const unsigned char karvo_keys_begin[], karvo_keys_end[];
}

namespace {

EmbeddedBlob blob(const unsigned char *begin, const unsigned char *end)
{
    return {begin, static_cast<size_t>(end - begin)};
}

} // namespace

EmbeddedBlob embeddedDetModel() { return blob(karvo_det_model_begin, karvo_det_model_end); }
EmbeddedBlob embeddedClsModel() { return blob(karvo_cls_model_begin, karvo_cls_model_end); }
EmbeddedBlob embeddedRecModel() { return blob(karvo_rec_model_begin, karvo_rec_model_end); }
EmbeddedBlob embeddedKeys() { return blob(karvo_keys_begin, karvo_keys_end); }

void releaseEmbeddedPages()
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (const EmbeddedBlob &b : {embeddedDetModel(), embeddedClsModel(), embeddedRecModel(), embeddedKeys()}) {
        // Only whole pages inside the block: its neighbours may be in use.
        const uintptr_t start = reinterpret_cast<uintptr_t>(b.data);
        const uintptr_t begin = (start + page - 1) / page * page;
        const uintptr_t end = (start + b.size) / page * page;
        // Read-only and never written, the pages only leave this process's map; the file's
        // cache keeps them for the next reader.
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
}
