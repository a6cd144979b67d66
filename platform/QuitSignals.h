#pragma once
#include <functional>

class QObject;

// SIGTERM, SIGINT and SIGHUP as a request to stop rather than an end on the spot: every mode
// then finishes what it must (the window its teardown, the service its open connections and
// temporary files, a file run the file in hand) and ends by its own path.
//
// The handler only records the first signal and writes a byte into a pipe; loops without an
// event loop ask requested() between units of work, event loops learn of it through watch().
// A second signal while a stop is under way ends the process at once with the signal's
// default action. A signal the process inherited as ignored (nohup) stays ignored.
namespace QuitSignals {

// Installs the handlers; calling it again changes nothing.
void install();

// 0 while no stop was asked for, else the first signal's number.
int requested();

// Calls onQuit(signal) once, on the event loop of context's thread, when a stop is asked for
// (at once through the event loop if one was asked for before). The watch ends with context.
void watch(QObject *context, std::function<void(int)> onQuit);

// For a process whose event loop must take up a stop: when no watch() has been called back
// within seconds of the first signal (the loop's thread is held by something that does not
// end), the signal's default action ends the process. Takes SIGALRM for itself.
void answerWithin(unsigned seconds);

// For a process without an event loop whose callers read its exit code: when it has not ended
// within seconds of the first signal (a wait inside a library that no stop reaches), it exits
// with 128 + the signal, as its own stop would, saying so on standard error. Takes SIGALRM.
void endWithin(unsigned seconds);

// "SIGTERM", "SIGINT", "SIGHUP", else "signal".
const char *name(int signal);

// For a child made by fork() that does not exec: the default actions again, so the child
// ends on a signal as any other process.
void restoreDefaults();

}  // namespace QuitSignals
