#pragma once

// The windowed application: builds the main window, shows it, runs the event loop and
// destroys the window when the loop ends. Returns the loop's exit code. Needs a running
// QApplication. SIGTERM, SIGINT and SIGHUP end it as the tray's exit entry does, with the
// teardown and the clipboard hand-over.
int runWindowedApp();
