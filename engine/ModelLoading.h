#pragma once
#include "ModelSession.h"

#include <cstddef>

// Loads a model from bytes carried in the program and reports each step on standard error
// (standard output is reserved for the command line's JSON). net names the class in the
// messages ("DbNet"), tag the model ("det").
void loadModelFromMemory(ModelSession &session, const char *net, const char *tag, const void *data, size_t size);
