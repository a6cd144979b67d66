#pragma once
#include <string>

// What decides how ONNX Runtime lays out a model it has optimised for this machine: its own
// version and the processor's instruction sets (the convolutions' blocked channels are 16
// wide where the processor has 512-bit vectors, 8 elsewhere). A model optimised on one
// machine is read correctly on another only when the two signatures are equal; anything
// else may read past the ends of its weights.
std::string runtimeSignature();
