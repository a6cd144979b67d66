#pragma once
#include <exception>
#include <string>

// One line per call, flushed at once: JSON documents on standard output, diagnostics on
// standard error, so a reader of either stream sees complete lines as they happen.
void cliOut(const std::string &line);
void cliErr(const std::string &line);

// The text an exception is reported with: its message, or "unknown error" for anything
// outside the standard exception family. Call from inside a catch block.
std::string currentExceptionText();
