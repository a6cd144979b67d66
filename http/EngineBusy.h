#pragma once
#include <stdexcept>

// Thrown by the routes when the shared engine is in use elsewhere; it ends the whole
// request with 503 instead of becoming one file's error.
struct EngineBusy : std::runtime_error {
    EngineBusy() : std::runtime_error("OCR engine busy") {}
};
