/*
 * Helpers for these tests: they run programs under a time bound, drive a test window process,
 * start the service on a free port, and send HTTP posts through curl. The window process prints
 * its button geometry and then "ready". After that it prints one line per input event, and a
 * "sync" written to it is answered with "synced" once the earlier lines are out, so the test can
 * collect exactly the events so far. A single window is shared by the whole test program through
 * sharedTargetWindow() and deleted by a gtest environment after the last test. Pointer, clipboard
 * and active-window queries go through xdotool and xclip.
 */
#include "TiptraceTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

// Returns a default RunResult when the program does not start or outlives timeoutMs (it is then
// killed). A crash gives exitCode -1.
RunResult runProgram(const QString &program, const QStringList &args, int timeoutMs, const QProcessEnvironment &env)
{
    RunResult r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(60000))
        return r;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        // Keeps this process's own Qt events delivered while the child runs, polling every 20 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(20);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(60000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Runs the service binary with "--tt" in front of the arguments, bounded at 90 s.
RunResult runTiptrace(const QStringList &args, const QProcessEnvironment &env)
{
    QStringList full = args;
    full.prepend(QStringLiteral("--tt"));
    return runProgram(QStringLiteral(KARVO_PELLMOR), full, 90000, env);
}

namespace {

// The bound of every wait below only ends a wait for something that is not coming.
constexpr int kGiveUpMs = 120000;

// The test window of the whole test program.
TargetWindow *g_window = nullptr;

}  // namespace

// Bytes past the last newline stay in pending_ for the next call. It returns false when the window
// process has stopped or no full line came within the bound.
bool TargetWindow::readLine(QString &line)
{
    QElapsedTimer t;
    t.start();
    int nl;
    while ((nl = pending_.indexOf('\n')) < 0) {
        if (process_->state() != QProcess::Running || t.elapsed() > kGiveUpMs)
            return false;
        process_->waitForReadyRead(100);
        pending_ += process_->readAllStandardOutput();
    }
    line = QString::fromUtf8(pending_.left(nl));
    pending_.remove(0, nl + 1);
    return true;
}

// Collects lines of the form "geometry\t10\t20\t80\t30\tSave" into buttons_, here "Save" mapped to
// QRect(10,20,80,30), until "ready". It succeeds only if three distinct names were reported by
// then.
bool TargetWindow::start()
{
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(KARVO_TARGET_WINDOW), QStringList());
    if (!process_->waitForStarted(kGiveUpMs))
        return false;
    QString line;
    while (readLine(line)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 6 && f[0] == QLatin1String("geometry"))
            buttons_[f[5]] = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        if (line == QLatin1String("ready"))
            return buttons_.size() == 3;
    }
    return false;
}

TargetWindow::~TargetWindow()
{
    if (process_) {
        process_->kill();
        process_->waitForFinished(kGiveUpMs);
    }
}

// Lines before "synced" are input events, kept in log_, so after sync() log_ holds every event the
// window printed before answering.
bool TargetWindow::sync()
{
    process_->write("sync\n");
    process_->waitForBytesWritten(kGiveUpMs);
    QString line;
    while (readLine(line)) {
        if (line == QLatin1String("synced"))
            return true;
        log_ << line;
    }
    return false;
}

// Swapping hands over the collected lines and leaves log_ empty for the next caller.
QStringList TargetWindow::takeLog()
{
    EXPECT_TRUE(sync()) << "the test window did not answer";
    QStringList lines;
    lines.swap(log_);
    return lines;
}

// Lines already collected are searched first; newly read lines are kept in log_, so a later
// takeLog() still returns them.
bool TargetWindow::waitForLine(const QRegularExpression &pattern)
{
    if (!log_.filter(pattern).isEmpty())
        return true;
    QString line;
    while (readLine(line)) {
        log_ << line;
        if (pattern.match(line).hasMatch())
            return true;
    }
    return false;
}

// Reads the "x:N y:M" part of xdotool's getmouselocation output; negative values are accepted.
bool pointerPosition(int &x, int &y)
{
    const RunResult r = runProgram(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, kGiveUpMs);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("x:(-?\\d+) y:(-?\\d+)")).match(QString::fromUtf8(r.out));
    if (!m.hasMatch())
        return false;
    x = m.captured(1).toInt();
    y = m.captured(2).toInt();
    return true;
}

void parkPointer(int x, int y)
{
    runProgram(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)},
               kGiveUpMs);
    // The window has left any hover state behind before the next command reads the screen.
    if (g_window)
        g_window->sync();
}

QByteArray clipboardText()
{
    return runProgram(QStringLiteral("xclip"),
                      {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, kGiveUpMs)
        .out;
}

// "120,45" gives 120 and 45. Anything other than exactly two integer fields gives false, such as
// "1,2,3" or "a,5", though x and y may still have been written.
bool parsePoint(const QByteArray &data, int &x, int &y)
{
    const QList<QByteArray> parts = data.split(',');
    if (parts.size() != 2)
        return false;
    bool okX = false, okY = false;
    x = parts[0].toInt(&okX);
    y = parts[1].toInt(&okY);
    return okX && okY;
}

namespace {

// Runs after every test suite has finished and deletes the shared window, which kills its process.
class WindowEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete g_window;
        g_window = nullptr;
    }
};

// Registered during static initialisation; gtest takes ownership of the environment.
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

// Created on the first call. A window that fails to start is deleted, so the result is null and
// the next call tries again.
TargetWindow *sharedTargetWindow()
{
    if (!g_window) {
        g_window = new TargetWindow;
        if (!g_window->start()) {
            delete g_window;
            g_window = nullptr;
        }
    }
    return g_window;
}

// The port is found by letting the system pick one on the loopback address. Start then succeeds
// only when "[http] started: " appears on the service's stdout within the bound; the output is
// accumulated because the marker may span two reads.
bool ServiceProcess::start()
{
    // A port the system just handed out is free for the service a moment later.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    port_ = probe.serverPort();
    probe.close();

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(KARVO_PELLMOR), {QStringLiteral("--port"), QString::number(port_)});
    if (!process_->waitForStarted(kGiveUpMs))
        return false;
    QByteArray seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kGiveUpMs && process_->state() == QProcess::Running) {
        process_->waitForReadyRead(100);
        seen += process_->readAllStandardOutput();
        if (seen.contains("[http] started: "))
            return true;
    }
    return false;
}

ServiceProcess::~ServiceProcess()
{
    if (process_) {
        process_->kill();
        process_->waitForFinished(kGiveUpMs);
    }
}

// curl is silent, includes the response headers in its output, stops itself after 120 s and sends
// the body unchanged. The target is always 127.0.0.1.
QStringList curlArguments(quint16 port, const QString &path, const QByteArray &body, const QStringList &headers)
{
    QStringList args{
        QStringLiteral("-s"), QStringLiteral("-i"),   QStringLiteral("--max-time"),    QStringLiteral("120"),
        QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"), QString::fromUtf8(body)};
    for (const QString &h : headers)
        args << QStringLiteral("-H") << h;
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    return args;
}

HttpResult parseCurlOutput(const QByteArray &out)
{
    HttpResult r;
    const int split = out.indexOf("\r\n\r\n");
    if (split < 0)
        return r;
    r.headers = out.left(split);
    r.body = out.mid(split + 4);
    const QList<QByteArray> statusLine = r.headers.split('\n').value(0).split(' ');
    r.status = statusLine.value(1).toInt();
    return r;
}

// The 130 s bound exceeds curl's own 120 s limit, so curl normally ends by itself before it would
// be killed.
HttpResult httpPost(quint16 port, const QString &path, const QByteArray &body, const QStringList &headers)
{
    return parseCurlOutput(runProgram(QStringLiteral("curl"), curlArguments(port, path, body, headers), 130000).out);
}

// Success means xdotool exited with code 0.
bool xdotool(const QStringList &args)
{
    return runProgram(QStringLiteral("xdotool"), args, kGiveUpMs).exitCode == 0;
}
