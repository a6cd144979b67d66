#pragma once

class InstanceLock;

// The windowed application: builds the main window, shows it, runs the event loop and
// destroys the window when the loop ends. Returns the loop's exit code. Needs a running
// QApplication. With an instance lock, later launches bring the window to the front, and the
// lock is given up when the window is gone. SIGTERM, SIGINT and SIGHUP end it in order, with
// the teardown and the clipboard hand-over.
int runWindowedApp(InstanceLock *instance = nullptr);
