#pragma once
#include "ModelSession.h"

#include <cstddef>

// Loads a model from bytes carried in the program and reports each step on standard error
// (standard output is reserved for the command line's JSON). net names the class in the
// messages ("DbNet"), tag the model ("det"). With fold, the session runs the model with its
// activations folded (ModelFolding.h) where it has such and the runtime takes it.
void loadModelFromMemory(ModelSession &session, const char *net, const char *tag, const void *data, size_t size,
                         bool fold = false);
