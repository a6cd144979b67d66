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
