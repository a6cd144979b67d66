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

// Standard streams the process was started without (a descriptor 0, 1 or 2 closed, as
// `Pellmor --cli a.png >&-` leaves standard output) are held by /dev/null opened for reading
// only, before anything else opens a file: the next file opened (an event descriptor of the
// toolkit, a searchable PDF being written) would otherwise get that number, and the program's
// output would go into it, or a write would fail with another error than the stream's own
// (EINVAL from an event descriptor). Held so, a line written to a closed stream fails as
// writing to a closed descriptor does, with EBADF, and is reported as above. Call first in
// main().
void holdClosedStandardStreams();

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
