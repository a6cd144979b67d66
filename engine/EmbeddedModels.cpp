#include "EmbeddedModels.h"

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
