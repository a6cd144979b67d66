#pragma once

// Single-instance rule of the windowed application. A windowed instance holds an exclusive
// per-user lock; a new windowed launch asks the holder to end, but only when it runs the same
// executable file under the same user. Command-line runs, the HTTP service and the automation
// mode never take the lock and are never touched.
//
// Returns true when this process now holds the lock (kept until the process exits).
bool endOtherWindowedInstances();
