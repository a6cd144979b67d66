#pragma once
#include <QObject>

class AttachedView;
class BackgroundWork;
class CaptureService;
class OcrHttpServer;
class WindowSettings;
namespace features {
class HistoryWriter;
}

// The HTTP service the window runs on request, lent the window's engine: started, restarted
// on another port or with a key added or removed, stopped; its outcome said to the user. At
// most one runs; whether it runs is not kept across starts.
class HttpServiceControl : public QObject {
    Q_OBJECT
public:
    // The service's desktop routes take the screen that the window's captures take; its
    // history routes answer with what the window's history writer has queued.
    HttpServiceControl(WindowSettings &settings, const BackgroundWork &work, const AttachedView &view,
                       CaptureService &screen, const features::HistoryWriter &history, QObject *parent = nullptr);

    // Null while the service is off.
    OcrHttpServer *server() const { return server_; }
    void start(quint16 port);
    void stop();
    // Starts, restarts or stops the service so that it runs on port exactly when on is set.
    void setRunning(bool on, quint16 port);
    // A running service takes the key from its next request on.
    void useKey(const QString &key);
    // The port the dialogs show: the running service's, else the stored one.
    quint16 portSetting() const;
    // The HTTP service dialog's answer: the port is stored, the service follows.
    void configure(bool on, quint16 port);

signals:
    void changed();

private:
    WindowSettings &settings_;
    const BackgroundWork &work_;
    const AttachedView &view_;
    CaptureService &screen_;
    const features::HistoryWriter &history_;
    OcrHttpServer *server_ = nullptr;
};
