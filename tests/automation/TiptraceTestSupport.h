#pragma once
// The test window as a child process, the automation command as a child process, and the
// independent readers of what they did (xdotool for the pointer, xclip for the clipboard).
#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <memory>

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (at most timeoutMs) with the event loop turning, so this process
// can still serve the X server meanwhile.
RunResult runProgram(const QString &program, const QStringList &args, int timeoutMs = 90000,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// The automation command: Pellmor with "--tt" and the arguments.
RunResult runTiptrace(const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

class TargetWindow {
public:
    bool start();
    ~TargetWindow();
    QRect button(const QString &name) const { return buttons_.at(name); }
    // Waits until the window has handled every input event the X server had given out.
    bool sync();
    // Log lines of everything done to the window since the last call (after a sync).
    QStringList takeLog();
    // Waits until the window has logged a line that matches; the lines stay for takeLog().
    // For input that another process gives out in its own time (the service answers before
    // the window has seen the click), where a sync alone could come too early.
    bool waitForLine(const QRegularExpression &pattern);

private:
    bool readLine(QString &line);

    std::unique_ptr<QProcess> process_;
    std::map<QString, QRect> buttons_;
    QByteArray pending_;
    QStringList log_;
};

// The test window of the whole test program: started before the first test, ended after the last.
TargetWindow *sharedTargetWindow();

// "Pellmor --port N" with the real engine, on the loopback interface.
class ServiceProcess {
public:
    bool start();
    ~ServiceProcess();
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
};

struct HttpResult {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};
// A POST through curl, a client of its own.
QStringList curlArguments(quint16 port, const QString &path, const QByteArray &body, const QStringList &headers);
HttpResult parseCurlOutput(const QByteArray &out);
HttpResult httpPost(quint16 port, const QString &path, const QByteArray &body,
                    const QStringList &headers = QStringList());

// xdotool steps (mousemove, mousedown ...), run to their end.
bool xdotool(const QStringList &args);

bool pointerPosition(int &x, int &y);
void parkPointer(int x = 3, int y = 3);
QByteArray clipboardText();
// "x,y" from a result document's data.
bool parsePoint(const QByteArray &data, int &x, int &y);
