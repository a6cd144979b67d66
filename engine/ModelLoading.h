#pragma once
#include "EmbeddedModels.h"
#include "ModelSession.h"

#include <cstddef>
#include <string>

// Loads an ONNX model from bytes carried in the program and reports each step; net names the
// class in the messages ("DbNet"). The lines are appended to *log when
// it is given (the engine loads its models side by side and prints their lines in order once
// all are done), else written to standard error at once (standard output is reserved for the
// command line's JSON). The bytes are read in place; the session keeps its own copy of the
// weights.
void loadModelFromMemory(ModelSession &session, const char *net, const void *data, size_t size,
                         std::string *log = nullptr);

// The same for a model the library embeds: its prepared form where it has one and the runtime
// takes it, else its portable form. tag names the model ("det") in the line that says so.
void loadEmbeddedModel(ModelSession &session, const char *net, const char *tag, const EmbeddedModel &model,
                       std::string *log = nullptr);

// One line of a load's report, to *log or, without one, to standard error.
void reportLoad(std::string *log, const char *format, ...) __attribute__((format(printf, 2, 3)));
