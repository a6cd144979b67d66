#pragma once
#include <exception>
#include <string>

// One line per call, flushed at once: JSON documents on standard output, diagnostics on
// standard error, so a reader of either stream sees complete lines as they happen.
void cliOut(const std::string &line);
void cliErr(const std::string &line);

// Standard output that can no longer be written (a closed pipe, a full disk, an I/O error):
// the first failed write says so on standard error ("[error] cannot write to standard
// output: REASON"), and later lines to standard output are dropped. A run asks this between
// units of work and ends early, for its results no longer reach anyone.
bool standardOutputLost();

// For the modes whose results go to standard output: a pipe whose reader has gone then fails
// the write with EPIPE, which is reported as above, instead of ending the process by SIGPIPE
// without a word.
void reportBrokenPipes();

// The exit code of a mode whose results went to standard output: flushes it, and turns a
// success into 1 when any of it was lost.
int exitCodeWithOutput(int code);

// The text an exception is reported with: its message, or "unknown error" for anything
// outside the standard exception family. Call from inside a catch block.
std::string currentExceptionText();
