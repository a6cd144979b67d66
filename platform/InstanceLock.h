#pragma once
#include <QObject>

#include <memory>

// Single-instance rule of the windowed application, per user. The first windowed copy holds
// an exclusive lock and listens on a socket in the user's private runtime folder
// ($XDG_RUNTIME_DIR, else a folder of its own under /tmp; both only the user can enter). A
// later windowed launch asks that copy through the socket to bring its window to the front,
// and ends: the running copy, and whatever result it holds, stay as they are.
//
// The request only goes to a copy that runs the same executable file under the same user
// (the socket's owner and the listening process are checked); otherwise the launch runs
// beside it. A lock and socket left by a copy that crashed are taken over. Command-line runs,
// the HTTP service and the automation mode never take part.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,       // this process holds the lock and answers later launches
        HandedOver,  // the running copy was asked to show its window: this launch ends here
        Beside,      // no usable private folder, or a holder that is not ours: run anyway
    };

    explicit InstanceLock(QObject *parent = nullptr);
    ~InstanceLock() override;

    Claim claim();
    // Stops answering and gives the lock up (before the process hands anything to children).
    void release();

signals:
    // Another windowed launch asked for the window.
    void showRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool listen();
    void answerRequests();
};
