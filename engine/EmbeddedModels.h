#pragma once
#include <cstddef>

// A read-only block of bytes linked into the library.
struct EmbeddedBlob {
    const void *data;
    size_t size;
};

// One model as the library carries it, in two forms made when the program was built
// (engine/PrepareModels.cpp): the ONNX model with its activations folded (ModelFolding.h),
// which any machine reads, and the graph that ONNX Runtime optimised from it on the build
// machine, saved in the runtime's own format (ModelForm::Prepared). The prepared form is empty
// where it does not fit: another processor or another runtime (RuntimeSignature.h).
struct EmbeddedModel {
    EmbeddedBlob portable;
    EmbeddedBlob prepared;
};

EmbeddedModel embeddedDetModel();
EmbeddedModel embeddedClsModel();
EmbeddedModel embeddedRecModel();
EmbeddedBlob embeddedKeys();

// Whether the prepared forms were made for the runtime and processor at hand.
bool preparedModelsFit();

// Takes the blocks that sessions copy (the portable models, the character list) out of the
// process's resident memory. They are clean pages of the library file, so nothing is lost: a
// later read maps them in again. The prepared forms stay: their sessions read them in place.
void releaseEmbeddedPages();
