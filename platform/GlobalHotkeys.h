#pragma once
#include <QObject>
#include <QString>

#include <memory>

// System-wide key combinations. On X11 each one is a passive grab of the key on the root
// window, held through a connection of our own so that the toolkit's connection never sees
// the keys; presses are read from that connection on the GUI thread through a socket
// notifier and reported as activated(id).
//
// Like the desktop's own hotkey registry, a combination that another client already holds
// cannot be taken: registration fails with the X error code (BadAccess), and the program goes
// on. Without an X display, or in an application not shown on X11, every registration fails.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    // Modifier bits of a combination.
    static constexpr quint32 Alt = 0x0001;
    static constexpr quint32 Control = 0x0002;
    static constexpr quint32 Shift = 0x0004;
    static constexpr quint32 Win = 0x0008;
    // Holding the keys down reports one activation, not one per key repeat.
    static constexpr quint32 NoRepeat = 0x4000;
    // Key codes: 'A'..'Z', '0'..'9', and F1..F12 as 0x70..0x7B.
    static constexpr quint32 KeyF1 = 0x70;

    // Error codes besides the X protocol's own (BadAccess is 10).
    static constexpr int ErrorNoDisplay = -1;  // no X display to register with
    static constexpr int ErrorNoKey = -2;      // the key code names no key of this keyboard
    static constexpr int ErrorIdInUse = -3;    // the id is registered already
    static constexpr int ErrorReserved = -4;   // the keyboard map gives the combination to the server
                                               // (Ctrl+Alt+F1..F12 switch consoles); no client sees it
    static constexpr int ErrorAccess = 10;     // the combination is held by another client (or by another id)

    explicit GlobalHotkeys(QObject *parent = nullptr);
    ~GlobalHotkeys() override;

    // Grabs the combination under the id. On failure returns false and sets *errorCode.
    bool registerHotkey(int id, quint32 modifiers, quint32 keyCode, int *errorCode = nullptr);
    // Releases the id; false when it was not registered.
    bool unregisterHotkey(int id);
    bool isRegistered(int id) const;

signals:
    void activated(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    void readEvents();
};
