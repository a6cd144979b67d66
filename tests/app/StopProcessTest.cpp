// SIGTERM, SIGINT and SIGHUP sent to the real Pellmor in its long-running modes: the window
// ends as if quit from the tray, with its teardown and the hand-over of what it copied; the
// HTTP service answers the request in hand, removes its temporary file and ends.
#include "../capture/XInput.h"
#include "../support/BlankPng.h"
#include "../support/PdfObjects.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace xinput;

namespace {

const QString kPellmor = QStringLiteral(KARVO_BINARY_DIR "/Pellmor");

const std::vector<std::pair<int, QString>> kSignals = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

QString commandOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString clipboardText()
{
    return commandOutput("xclip", {"-o", "-selection", "clipboard"});
}

void send(const QProcess &p, int signal)
{
    ASSERT_EQ(::kill(pid_t(p.processId()), signal), 0);
}

class Stop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kPellmor));
        root = dir.path();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        // The windowed copy's lock, and the service's temporary files, stay private.
        QDir(root).mkpath("runtime");
        QDir(root).mkpath("tmp");
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("TMPDIR", root + "/tmp");
    }

    // Starts the window in app, under a limit on its address space when limitMb is not 0; its X
    // window, or empty when none showed.
    QString startWindow(QProcess &app, qint64 limitMb = 0)
    {
        app.setProcessEnvironment(env);
        if (limitMb > 0)
            app.start("prlimit", {QStringLiteral("--as=%1").arg(limitMb << 20), kPellmor});
        else
            app.start(kPellmor, QStringList());
        if (!app.waitForStarted(60000))
            return QString();
        QString windowId;
        waitFor([&] {
            windowId = commandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Karvo$"}).section('\n', 0, 0);
            return !windowId.isEmpty();
        });
        return windowId;
    }

    QTemporaryDir dir;
    QString root;
    QProcessEnvironment env;
};

}  // namespace

TEST_F(Stop, TheWindowEndsAsIfQuitFromTheTrayAndHandsOverTheClipboard)
{
    env.remove("QT_QPA_PLATFORM");
    for (const auto &[signal, name] : kSignals) {
        SCOPED_TRACE(name.toStdString());
        QProcess app;
        const QString windowId = startWindow(app);
        ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";

        // Copy a text out of the result area with real keys, once the window has the focus.
        const QString text = "kept after " + name;
        run({"windowactivate", "--sync", windowId});
        ASSERT_TRUE(waitFor([&] { return commandOutput("xdotool", {"getwindowfocus"}) == windowId; }))
            << "the window did not take the focus";
        run({"mousemove", "--window", windowId, "370", "300", "click", "1"});
        run({"type", "--delay", "15", text});
        key("ctrl+a");
        key("ctrl+c");
        ASSERT_TRUE(waitFor([&] { return clipboardText() == text; })) << "nothing was copied";

        send(app, signal);
        ASSERT_TRUE(app.waitForFinished(120000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(app.readAllStandardError()).contains("[exit] " + name + ", quitting"));
        // The copy outlives the program.
        EXPECT_EQ(clipboardText(), text);
    }
}

// A file that begins as a PDF and is gigabytes of nothing after (a download that stopped)
// takes the PDF library minutes to look through. Pasted into the window, its pages are counted
// off the GUI thread, so a stop signal that comes meanwhile ends the window at once rather
// than when the counting is done.
TEST_F(Stop, TheWindowEndsAtOnceWhileAPdfThatTakesMinutesIsOpened)
{
    env.remove("QT_QPA_PLATFORM");
    env.insert("QT_LOGGING_RULES", "default.debug=true");
    const QString unfinished = root + "/unfinished.pdf";
    ASSERT_TRUE(writeUnfinishedPdf(unfinished, qint64(8) << 30));
    QProcess app;
    const QString windowId = startWindow(app);
    ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";

    // The path on the clipboard (xclip stays behind as its owner), pasted into the result area.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard"});
    ASSERT_TRUE(xclip.waitForStarted(60000));
    xclip.write(unfinished.toUtf8());
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(60000));
    ASSERT_TRUE(waitFor([&] { return clipboardText() == unfinished; })) << "the clipboard never held the path";
    run({"windowactivate", "--sync", windowId});
    ASSERT_TRUE(waitFor([&] { return commandOutput("xdotool", {"getwindowfocus"}) == windowId; }))
        << "the window did not take the focus";
    run({"mousemove", "--window", windowId, "370", "300", "click", "1"});
    key("ctrl+v");
    QByteArray err;
    ASSERT_TRUE(waitFor([&] {
        err += app.readAllStandardError();
        return err.contains("[PdfHelper] loading document with path:");
    })) << "the pasted PDF was not opened: "
        << err.constData();

    send(app, SIGTERM);
    const bool ended = app.waitForFinished(60000);
    if (!ended)
        app.kill();
    ASSERT_TRUE(ended) << "the window went on until the PDF was looked through";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    err += app.readAllStandardError();
    EXPECT_TRUE(err.contains("[exit] SIGTERM, quitting"));
}

namespace {

QByteArray pdfOfPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter w(&buffer);
    w.setResolution(150);
    w.setPageSize(QPageSize(QPageSize::A5));
    QPainter p(&w);
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(40);
    p.setFont(f);
    for (int i = 0; i < pages; ++i) {
        if (i)
            w.newPage();
        for (int line = 0; line < 8; ++line)
            p.drawText(60, 120 + 90 * line, QStringLiteral("Page %1 line %2 of the long upload").arg(i + 1).arg(line));
    }
    p.end();
    return bytes;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts the service on a free port, under a limit on its address space when limitMb is not 0;
// returns the port, or 0.
quint16 startService(QProcess &service, const QProcessEnvironment &env, qint64 limitMb = 0)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort();
        service.setProcessEnvironment(env);
        const QStringList args = {"--server", "--port", QString::number(port)};
        if (limitMb > 0)
            service.start("prlimit", QStringList{QStringLiteral("--as=%1").arg(limitMb << 20), kPellmor} + args);
        else
            service.start(kPellmor, args);
        if (!service.waitForStarted(60000))
            return 0;
        QByteArray out;
        while (!out.contains("[http] started") && service.state() == QProcess::Running) {
            service.waitForReadyRead(1000);
            out += service.readAllStandardOutput();
        }
        if (out.contains("[http] started"))
            return port;
        service.waitForFinished(60000);  // the port was taken meanwhile: try another
    }
    return 0;
}

}  // namespace

TEST_F(Stop, TheServiceTellsTheRequestInHandItStopsRemovesItsTemporaryFileAndEnds)
{
    QProcess service;
    const quint16 port = startService(service, env);
    ASSERT_NE(port, 0) << "the service did not start";

    // A client that opened a connection and sent nothing yet, and one with a long PDF.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(idle.waitForConnected(60000));

    const QByteArray boundary = "karvostopboundary";
    const QByteArray body = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"long.pdf\"\r\n"
                            "Content-Type: application/pdf\r\n\r\n" +
                            pdfOfPages(12) + "\r\n--" + boundary + "--\r\n";
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(60000));
    client.write("POST /ocr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(client.waitForBytesWritten(60000));

    // The signal comes while the upload sits in the temporary folder.
    const QDir tmp(root + "/tmp");
    ASSERT_TRUE(waitFor([&] { return !tmp.entryList({"ocr_pdf_*"}, QDir::Files).isEmpty(); }, 60000))
        << "the upload never reached the temporary folder";
    send(service, SIGTERM);

    QByteArray reply;
    while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(120000))
        reply += client.readAll();
    reply += client.readAll();
    ASSERT_TRUE(service.waitForFinished(60000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(service.readAllStandardError()).contains("[http] SIGTERM, stopping"));

    // Twelve pages take far longer than the stop: the request is cut short and says so.
    ASSERT_TRUE(reply.startsWith("HTTP/1.1 503")) << reply.left(400).constData();
    EXPECT_TRUE(reply.endsWith("{\"code\":1,\"msg\":\"service stopping\"}")) << reply.right(200).constData();
    EXPECT_TRUE(tmp.entryList({"ocr_pdf_*"}, QDir::Files | QDir::Hidden).isEmpty()) << "the upload was left behind";

    // The waiting client's connection was closed with the service.
    EXPECT_TRUE(idle.state() != QAbstractSocket::ConnectedState || idle.waitForDisconnected(60000));
}

TEST_F(Stop, AnIdleServiceEndsOnEachSignal)
{
    for (const auto &[signal, name] : kSignals) {
        SCOPED_TRACE(name.toStdString());
        QProcess service;
        ASSERT_NE(startService(service, env), 0);
        send(service, signal);
        ASSERT_TRUE(service.waitForFinished(120000));
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(service.readAllStandardError()).contains("[http] " + name + ", stopping"));
    }
}

namespace {

// The reply to a request sent whole on a connection of its own, read until the service closes
// it; empty when none came within the wait.
QByteArray postRaw(quint16 port, const QByteArray &picture, int waitMs)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(waitMs))
        return QByteArray();
    client.write("POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
    QByteArray reply;
    while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(waitMs))
        reply += client.readAll();
    return reply + client.readAll();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Under a limit on the address space (ulimit -v, systemd's LimitAS, a container) a picture of
// 64 million pixels may not have the memory it needs: its request is answered with its error,
// the engine is free again, and the next client is answered with its text; the service lives
// on and ends on SIGTERM as it always does. A conversion that waited on a thread never started
// once held the engine for good: every later request was "OCR engine busy".
TEST_F(Stop, UnderALimitOnTheAddressSpaceTheServiceAnswersTheRequestAfterALargeOne)
{
    const QString large = root + "/large.png";
    ASSERT_TRUE(writeBlankPng(large, 8000, 8000, true));
    QImage small(480, 120, QImage::Format_RGB32);
    small.fill(Qt::white);
    {
        QPainter painter(&small);
        QFont font;
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(small.rect(), Qt::AlignCenter, QStringLiteral("Karvo 2026"));
    }
    QByteArray smallPng;
    QBuffer buffer(&smallPng);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && small.save(&buffer, "PNG"));

    for (const qint64 mb : {700, 1500}) {
        SCOPED_TRACE(mb);
        QProcess service;
        const quint16 port = startService(service, env, mb);
        ASSERT_NE(port, 0) << "the service did not start";

        const QByteArray answer = postRaw(port, fileBytes(large), 120000);
        EXPECT_FALSE(answer.isEmpty()) << "the large picture was not answered";
        // The client of the large picture is gone; the next one is answered with its text
        // (503 while the engine is still busy with the large one).
        QByteArray next;
        ASSERT_TRUE(waitFor(
            [&] {
                next = postRaw(port, smallPng, 120000);
                return !next.startsWith("HTTP/1.1 503");
            },
            120000))
            << next.constData();
        EXPECT_TRUE(next.startsWith("HTTP/1.1 200")) << next.constData();
        EXPECT_TRUE(next.contains("\"code\":0")) << next.constData();
        EXPECT_TRUE(next.contains("2026")) << next.constData();

        ASSERT_EQ(service.state(), QProcess::Running) << service.readAllStandardError().right(2000).constData();
        send(service, SIGTERM);
        ASSERT_TRUE(service.waitForFinished(60000));
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(service.exitCode(), 0);
    }
}

// Under a limit on the address space, with a history of nearly 64 MB (the most it may hold) to
// read and write after each recognition: the window reads a pasted picture, stays with the user
// (it takes typed text and copies it) whether or not the history could have its memory (at
// 1000 MB it could not here), and ends on SIGTERM as it always does. The history's reader once
// threw out of the writer's thread, ending the window by SIGABRT.
TEST_F(Stop, UnderALimitOnTheAddressSpaceTheWindowStaysAndEndsOnSigterm)
{
    env.remove("QT_QPA_PLATFORM");
    const QString folder = root + "/data/Karvo/history";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &f : {root + "/data/Karvo", folder})
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString history = folder + "/history.json";
    {
        const QByteArray content(250 * 1024, 'a');
        QFile out(history);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        out.write("[");
        for (int i = 0; i < 250; ++i)
            out.write((i ? ",{" : "{") +
                      QByteArray("\"time\":\"2026-01-01 00:00:00\",\"preview\":\"a\",\"content\":\"") + content +
                      "\",\"image\":\"\",\"text\":\"\",\"favorite\":false}");
        out.write("]");
        ASSERT_LT(out.size(), qint64(64) << 20);
    }
    QImage picture(480, 120, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QFont font;
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Karvo 2026"));
    }
    const QString png = root + "/words.png";
    ASSERT_TRUE(picture.save(png));

    for (const qint64 mb : {1000, 6000}) {
        SCOPED_TRACE(mb);
        QProcess app;
        const QString windowId = startWindow(app, mb);
        ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo: "
                                         << app.readAllStandardError().right(2000).constData();

        // The picture's path pasted into the result area, with xclip as the clipboard's owner.
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard"});
        ASSERT_TRUE(xclip.waitForStarted(60000));
        xclip.write(png.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(60000));
        ASSERT_TRUE(waitFor([&] { return clipboardText() == png; })) << "the clipboard never held the path";
        run({"windowactivate", "--sync", windowId});
        ASSERT_TRUE(waitFor([&] { return commandOutput("xdotool", {"getwindowfocus"}) == windowId; }))
            << "the window did not take the focus";
        run({"mousemove", "--window", windowId, "370", "300", "click", "1"});
        key("ctrl+v");
        // The recognition's text reaches the result area, and the history its writer.
        ASSERT_TRUE(waitFor(
            [&] {
                key("ctrl+a");
                key("ctrl+c");
                return clipboardText().contains("2026");
            },
            120000))
            << "the picture was not read";

        // Still with the user: a line typed at the end is taken and copied.
        const QString typed = QStringLiteral("typed at %1").arg(mb);
        key("ctrl+End");
        run({"type", "--delay", "15", typed});
        ASSERT_TRUE(waitFor([&] {
            key("ctrl+a");
            key("ctrl+c");
            return clipboardText().endsWith(typed);
        })) << "the window did not take the typed text";

        ASSERT_EQ(app.state(), QProcess::Running);
        send(app, SIGTERM);
        ASSERT_TRUE(app.waitForFinished(60000));
        const QByteArray err = app.readAllStandardError();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit)
            << "ended by the signal itself: " << err.right(2000).constData();
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(err.contains("[exit] SIGTERM, quitting")) << err.right(2000).constData();
    }
}
