// The HTTP service started from the window: its dialog, the settings dialog's HTTP page, the
// window's state labels, and real requests over loopback served with the window's engine.
#include "FakeEngine.h"
#include "ModalDriver.h"
#include "TestEnv.h"

#include "dialogs/SettingsDialog.h"
#include "features/HistoryWriter.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/results/ResultPresenter.h"
#include "../support/HeldHistoryWriter.h"
#include "TestWindow.h"
#include "settings/WindowOptions.h"

#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Reply {
    bool connected = false;
    QByteArray bytes;
    int status() const
    {
        const int space = bytes.indexOf(' ');
        return space < 0 ? 0 : bytes.mid(space + 1, 3).toInt();
    }
};

// One request over loopback, answered by the service on this very thread: the socket is
// driven by the event loop, never by blocking waits.
Reply request(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = QByteArray(),
              const QByteArray &extraHeaders = QByteArray())
{
    Reply reply;
    QTcpSocket socket;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        reply.connected = true;
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
                     "Connection: close\r\n\r\n" + body);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply.bytes += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            loop.quit();
    });
    // Only ends a wait for a reply that is not coming.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    reply.bytes += socket.readAll();
    return reply;
}

// A request whose reply is collected by this thread's event loop while the test goes on.
struct PendingRequest {
    PendingRequest(quint16 port, const QByteArray &path, const QByteArray &body)
    {
        QObject::connect(&socket, &QTcpSocket::connected, [this, path, body] {
            socket.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { bytes += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { done = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket socket;
    QByteArray bytes;
    bool done = false;
};

// Serves this thread's events until the condition holds (or a generous time has passed).
template <class F>
bool serveUntil(F &&condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QByteArray pngImage()
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Two blank pages in the private home: enough for the window's PDF flow to hold the engine.
QString blankPdfOfTwoPages()
{
    const QString pdf = home().root + QStringLiteral("/pages.pdf");
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    writer.newPage();
    return pdf;
}

class HttpControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        home().reset();
        window = std::make_unique<TestWindow>([this] {
            auto made = std::make_shared<FakeEngine>(log);
            engine = made.get();
            return made;
        });
    }
    void TearDown() override { window.reset(); }

    QSettings store() { return QSettings(home().settingsFile(), QSettings::IniFormat); }

    // Runs the "网络服务设置" dialog through the window's slot: sets the box and the port, then
    // presses "确认" (or "取消").
    // boxes: the message boxes the change brings up, each answered with OK.
    void runNetDialog(bool enable, int port, bool accept = true, int boxes = 0)
    {
        driver.then([=](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("网络服务设置"));
            w->findChild<QCheckBox *>(QStringLiteral("httpEnableCheck"))->setChecked(enable);
            if (port > 0)
                w->findChild<QSpinBox *>(QStringLiteral("httpPortSpin"))->setValue(port);
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == (accept ? QStringLiteral("确认") : QStringLiteral("取消")))
                    b->click();
        });
        for (int i = 0; i < boxes; ++i)
            driver.ok();
        window->onNetClicked();
    }
    int shownPort()
    {
        int port = -1;
        driver.then([&](QWidget *w) {
            port = w->findChild<QSpinBox *>(QStringLiteral("httpPortSpin"))->value();
            static_cast<QDialog *>(w)->reject();
        });
        window->onNetClicked();
        return port;
    }
    void expectRunning(quint16 port)
    {
        ASSERT_NE(window->controller()->http().server(), nullptr);
        EXPECT_EQ(window->controller()->http().server()->port(), port);
        const QString text = QStringLiteral("HTTP 服务已开启:%1").arg(port);
        EXPECT_EQ(window->probe().httpStatusLabel()->text(), text);
        EXPECT_EQ(window->probe().statusText(), text);
        // Green while running (the window's styles may scale the font).
        EXPECT_TRUE(window->probe().httpStatusLabel()->styleSheet().contains(QStringLiteral("#2e7d32")));
        EXPECT_TRUE(window->probe().httpButton()->isChecked());
    }
    void expectStopped(bool afterChange = true)
    {
        EXPECT_EQ(window->controller()->http().server(), nullptr);
        EXPECT_EQ(window->probe().httpStatusLabel()->text(), QStringLiteral("HTTP 服务未开启"));
        if (afterChange) {
            EXPECT_FALSE(window->probe().httpStatusLabel()->styleSheet().contains(QStringLiteral("#2e7d32")));
        }
        EXPECT_FALSE(window->probe().httpButton()->isChecked());
    }
    static QString startedText(quint16 port, bool local = true)
    {
        QString text =
            QStringLiteral("网络服务|HTTP 服务已启动\n\n浏览器访问: http://localhost:%1\n端口: %1").arg(port);
        if (local)
            text += QStringLiteral("\n\n未设置 HTTP 密钥，仅本机可以访问。");
        return text;
    }

    FakeEngineLog log;
    FakeEngine *engine = nullptr;
    std::unique_ptr<TestWindow> window;
    ModalDriver driver;
};

TEST_F(HttpControl, PortRuleReplacesOldDefaults)
{
    struct Case {
        QVariant stored;
        int shown;
    };
    for (const Case &c : {Case{QVariant(), 1616}, Case{8080, 1616}, Case{0, 1616}, Case{52789, 1616}, Case{4321, 4321},
                          Case{65535, 65535}, Case{65536, 1616}, Case{70000, 1616}, Case{-1, 1616},
                          Case{QStringLiteral("port"), 1616}}) {
        QSettings s = store();
        if (c.stored.isValid())
            s.setValue(QStringLiteral("http_port"), c.stored);
        else
            s.remove(QStringLiteral("http_port"));
        s.sync();
        QSettings fresh = store();
        EXPECT_EQ(loadHttpPort(fresh), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(shownPort(), c.shown) << c.stored.toString().toStdString();
    }
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HttpControl, DialogStartsServiceThatRecognisesWithTheWindowsEngine)
{
    expectStopped(false);
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    expectRunning(port);
    EXPECT_EQ(driver.seen, QStringList{startedText(port)});
    EXPECT_EQ(store().value(QStringLiteral("http_port")).toInt(), port);
    ASSERT_NE(window->controller()->http().server(), nullptr);
    EXPECT_FALSE(window->controller()->http().server()->listensOnAllInterfaces());  // no key: this machine only

    const Reply page = request(port, "GET", "/");
    EXPECT_EQ(page.status(), 200);
    // The address the box gives, resolved as a browser or curl resolves it, reaches the page.
    const QRegularExpressionMatch address =
        QRegularExpression(QStringLiteral("浏览器访问: (\\S+)")).match(driver.seen.value(0));
    ASSERT_TRUE(address.hasMatch());
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                        QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                        QStringLiteral("%{http_code}"), address.captured(1) + QLatin1Char('/')});
    ASSERT_TRUE(serveUntil([&] { return curl.state() == QProcess::NotRunning; }));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("200"));
    const Reply ocr = request(port, "POST", "/ocr-raw", pngImage());
    EXPECT_EQ(ocr.status(), 200);
    EXPECT_TRUE(ocr.bytes.contains("hello fake")) << ocr.bytes.constData();
    EXPECT_EQ(log.calls.load(), 1);

    // The dialog now shows the running service; accepting unchanged keeps the same one.
    OcrHttpServer *before = window->controller()->http().server();
    EXPECT_EQ(shownPort(), port);
    runNetDialog(true, 0);
    EXPECT_EQ(window->controller()->http().server(), before);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HttpControl, NewPortRestartsAndClearedBoxStops)
{
    const quint16 first = freePort();
    runNetDialog(true, first, true, 1);
    expectRunning(first);

    quint16 second = freePort();
    while (second == first)
        second = freePort();
    runNetDialog(true, second, true, 1);
    expectRunning(second);
    EXPECT_EQ(driver.seen.last(), startedText(second));
    EXPECT_FALSE(request(first, "GET", "/").connected);
    EXPECT_EQ(request(second, "GET", "/").status(), 200);

    runNetDialog(false, 0);
    expectStopped();
    EXPECT_FALSE(request(second, "GET", "/").connected);
    EXPECT_EQ(store().value(QStringLiteral("http_port")).toInt(), second);

    // Cancelling writes nothing and starts nothing.
    const quint16 third = freePort();
    runNetDialog(true, third, false);
    expectStopped();
    EXPECT_EQ(store().value(QStringLiteral("http_port")).toInt(), second);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HttpControl, TakenPortIsReportedAndALaterPortWorks)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = squatter.serverPort();
    const QString labelBefore = window->probe().httpStatusLabel()->text();
    runNetDialog(true, taken, true, 1);
    EXPECT_EQ(window->controller()->http().server(), nullptr);
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("网络服务|端口 %1 启动失败，可能被占用。").arg(taken)});
    EXPECT_EQ(window->probe().httpStatusLabel()->text(), labelBefore);
    EXPECT_FALSE(window->probe().httpButton()->isChecked());

    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    expectRunning(port);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

// The settings dialog's HTTP page: the key is applied to a running service, and adding or
// removing it moves the service between this machine only and the network.
TEST_F(HttpControl, SettingsPageAppliesKeyAndPort)
{
    const quint16 port = freePort();
    const auto runSettings = [&](bool enable, int portValue, const QString &key, int boxes = 0) {
        driver.then([=](QWidget *w) {
            auto *dialog = qobject_cast<SettingsDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QCheckBox *>(QStringLiteral("httpEnableBox"))->setChecked(enable);
            dialog->findChild<QSpinBox *>(QStringLiteral("httpPortSpin"))->setValue(portValue);
            auto *keyEdit = dialog->findChild<QLineEdit *>(QStringLiteral("httpKeyEdit"));
            EXPECT_NE(keyEdit->echoMode(), QLineEdit::Normal);  // masked unless being edited
            keyEdit->setText(key);
            dialog->accept();
        });
        for (int i = 0; i < boxes; ++i)
            driver.ok();
        window->onSettingsClicked();
    };

    runSettings(true, port, QString(), 1);
    expectRunning(port);
    ASSERT_NE(window->controller()->http().server(), nullptr);
    EXPECT_FALSE(window->controller()->http().server()->listensOnAllInterfaces());
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage()).status(), 200);

    // A key added: the service restarts, now open to the network and asking for the key.
    runSettings(true, port, QStringLiteral("  s3cret  "), 1);
    expectRunning(port);
    ASSERT_NE(window->controller()->http().server(), nullptr);
    EXPECT_TRUE(window->controller()->http().server()->listensOnAllInterfaces());
    EXPECT_EQ(window->controller()->settings().options().http_api_key, QStringLiteral("s3cret"));
    EXPECT_EQ(driver.seen.last(), startedText(port, false));
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage()).status(), 401);
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage(), "X-Api-Key: s3cret\r\n").status(), 200);

    // Another key: the same service, the new key from the next request on.
    OcrHttpServer *before = window->controller()->http().server();
    runSettings(true, port, QStringLiteral("other"));
    EXPECT_EQ(window->controller()->http().server(), before);
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage(), "X-Api-Key: s3cret\r\n").status(), 401);
    EXPECT_EQ(request(port, "POST", "/ocr-raw?token=other", pngImage()).status(), 200);

    // The key removed: back to this machine only, without a key.
    runSettings(true, port, QString(), 1);
    expectRunning(port);
    ASSERT_NE(window->controller()->http().server(), nullptr);
    EXPECT_FALSE(window->controller()->http().server()->listensOnAllInterfaces());
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage()).status(), 200);

    runSettings(false, port, QString());
    expectStopped();
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    EXPECT_EQ(store().value(QStringLiteral("http_api_key")).toString(), QString());
}

TEST_F(HttpControl, WindowStopsTheServiceWhenItGoes)
{
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    QPointer<OcrHttpServer> server = window->controller()->http().server();
    ASSERT_TRUE(server);
    window.reset();
    EXPECT_FALSE(server);
    EXPECT_FALSE(request(port, "GET", "/").connected);
}

// A long recognition of the service leaves the window's thread free: the window keeps
// serving its events, the service answers its page, and a second recognition waits for its
// turn and is answered once the first is done.
TEST_F(HttpControl, WindowStaysResponsiveWhileItsServiceRecognises)
{
    window.reset();
    FakeEngine *engine = nullptr;
    window = std::make_unique<TestWindow>([&] {
        auto made = std::make_shared<FakeEngine>(log);
        engine = made.get();
        return made;
    });
    ASSERT_NE(engine, nullptr);
    // Held until the test lets go.
    engine->hold();
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);

    PendingRequest slow(port, "/ocr-raw", pngImage());
    ASSERT_TRUE(serveUntil([&] { return engine->waiting(); }));

    bool timerFired = false;
    QTimer::singleShot(0, window.get(), [&] { timerFired = true; });
    EXPECT_TRUE(serveUntil([&] { return timerFired; }));
    EXPECT_EQ(request(port, "GET", "/").status(), 200);
    PendingRequest second(port, "/ocr-raw", pngImage());
    ASSERT_TRUE(serveUntil([&] { return engine->waitingTurns() == 1; }));
    // All of it happened while the first recognition was still held.
    EXPECT_TRUE(engine->waiting());
    EXPECT_FALSE(second.done);

    engine->release();
    ASSERT_TRUE(serveUntil([&] { return slow.done && second.done; }));
    for (const QByteArray &bytes : {slow.bytes, second.bytes}) {
        EXPECT_TRUE(bytes.startsWith("HTTP/1.1 200 OK")) << bytes.constData();
        EXPECT_TRUE(bytes.contains("hello fake"));
    }
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

// The window writes its history off its thread: while a write is under way (held here), new
// results show at once, the service answers, and the history as the dialog reads it lists
// them; "/history" answers with them once they are in the file.
TEST_F(HttpControl, ResultsAddedWhileTheHistoryIsWrittenAreServedWithIt)
{
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    features::HistoryWriter &history = window->controller()->history();
    HeldHistoryWriter held(history);
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QPixmap picture = QPixmap::fromImage(image);
    ResultPresenter &results = window->controller()->results();
    results.showText(QStringLiteral("first"), {}, picture);
    held.waitHeld();

    results.showText(QStringLiteral("second"), {}, picture);
    results.showText(QStringLiteral("third"), {}, picture);
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("third"));
    EXPECT_EQ(request(port, "GET", "/").status(), 200);
    const auto contents = [](const QJsonArray &entries) {
        QStringList out;
        for (const QJsonValue &entry : entries)
            out << entry.toObject().value(QStringLiteral("content")).toString();
        return out;
    };
    const QStringList expected{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")};
    QJsonArray seen;
    history.read(seen);
    EXPECT_EQ(contents(seen), expected);

    held.release();
    const Reply listed = request(port, "GET", "/history");
    ASSERT_EQ(listed.status(), 200) << listed.bytes.constData();
    const QByteArray body = listed.bytes.mid(listed.bytes.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(contents(QJsonDocument::fromJson(body).array()), expected) << body.constData();
    EXPECT_EQ(held.writes(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

// The page question is a modal dialog, and the service goes on serving behind modal dialogs:
// until pages are chosen nothing holds the engine, so the service recognises meanwhile.
TEST_F(HttpControl, ServiceKeepsRecognisingWhileThePageQuestionIsOpen)
{
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    const QString pdf = blankPdfOfTwoPages();
    Reply during;
    driver.then([&](QWidget *w) {
        during = request(port, "POST", "/ocr-raw", pngImage());
        static_cast<QDialog *>(w)->reject();
    });
    window->controller()->flows().processPdf(pdf);
    // The document is opened off the GUI thread; the question follows.
    ASSERT_TRUE(serveUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(during.status(), 200) << during.bytes.constData();
    EXPECT_EQ(request(port, "POST", "/ocr-raw", pngImage()).status(), 200);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

// The flow's pages are read on the pool; while they are, the service serves its page, and a
// recognition asked for meanwhile waits its turn: it is answered between two of the flow's
// pages, and the flow's result is whole.
TEST_F(HttpControl, ServiceRecognisesBetweenTheFlowsPages)
{
    ASSERT_NE(engine, nullptr);
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    const QString pdf = blankPdfOfTwoPages();
    engine->hold();
    struct Release {
        FakeEngine *engine;
        ~Release() { engine->release(); }
    } releaseAtEnd{engine};
    driver.then([&](QWidget *w) {
        w->findChild<QLineEdit *>()->setText(QStringLiteral("all"));
        static_cast<QDialog *>(w)->accept();
    });
    window->controller()->flows().processPdf(pdf);
    ASSERT_TRUE(serveUntil([&] { return log.calls.load() == 1; }));

    EXPECT_EQ(request(port, "GET", "/").status(), 200);
    PendingRequest during(port, "/ocr-raw", pngImage());
    ASSERT_TRUE(serveUntil([&] { return engine->waitingTurns() == 1; }));
    EXPECT_FALSE(during.done);

    engine->release();
    ASSERT_TRUE(serveUntil([&] { return !window->controller()->job().busy() && during.done; }));
    EXPECT_TRUE(during.bytes.startsWith("HTTP/1.1 200 OK")) << during.bytes.constData();
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(),
              QStringLiteral("hello fake\n\n--- 第 1 页 ---\nhello fake\n\n--- 第 2 页 ---"));
    EXPECT_EQ(log.calls.load(), 3);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HttpControl, WithoutAnEngineTheServiceStillAnswers)
{
    window.reset();
    driver.ok();  // the engine failure box
    window = std::make_unique<TestWindow>([] { return std::shared_ptr<FakeEngine>(); });
    ASSERT_EQ(window->controller()->work().engine(), nullptr);
    const quint16 port = freePort();
    runNetDialog(true, port, true, 1);
    const Reply reply = request(port, "POST", "/ocr-raw", pngImage());
    EXPECT_TRUE(reply.connected);
    EXPECT_TRUE(reply.bytes.contains("\"code\":1")) << reply.bytes.constData();
}

}  // namespace
