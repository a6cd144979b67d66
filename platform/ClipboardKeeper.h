#pragma once
#include <QImage>
#include <QString>

// On X11 the clipboard is not a store: its owner serves every paste itself, so whatever a
// short-lived mode copies disappears when the process exits. The keeper hands the content to
// a small detached child process that owns the CLIPBOARD selection until another program takes
// it or the time limit passes, then exits.
//
// Each call returns true once the child owns the selection; false without an X11 display or
// when the child could not take it over. The calling process no longer owns the clipboard
// afterwards.
class ClipboardKeeper {
public:
    static constexpr int kDefaultSeconds = 600;

    // Served as UTF8_STRING, text/plain;charset=utf-8, text/plain, TEXT and STRING.
    static bool keepText(const QString &text, int seconds = kDefaultSeconds);
    // Served as image/png.
    static bool keepImage(const QImage &image, int seconds = kDefaultSeconds);
    // Hands over what this process itself has put on the clipboard (an image or text), if it
    // still owns it. For modes about to exit; returns false when there is nothing to keep.
    static bool keepOwnClipboard(int seconds = kDefaultSeconds);
};
