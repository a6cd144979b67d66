#pragma once
#include <cstddef>

// A read-only block of bytes linked into the library.
struct EmbeddedBlob {
    const void *data;
    size_t size;
};

EmbeddedBlob embeddedDetModel();
EmbeddedBlob embeddedClsModel();
EmbeddedBlob embeddedRecModel();
EmbeddedBlob embeddedKeys();

// Takes the four blocks out of the process's resident memory. They are clean pages of the
// library file, so nothing is lost: a later read maps them in again.
void releaseEmbeddedPages();
