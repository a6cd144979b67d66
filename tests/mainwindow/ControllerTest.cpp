// The window's controller on its own: no widget exists in this program (it runs a
// QGuiApplication, which refuses to create one), the questions go to a scripted prompts
// object, and what the controller reports is read from its signals.
#include "FakeEngine.h"
#include "TestEnv.h"

#include "http/OcrHttpServer.h"
#include "mainwindow/controller/WindowController.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

// Answers the controller's questions from a script and notes what it was asked; the rest
// is cancelled, as without a view.
class ScriptedPrompts : public NullPrompts {
public:
    QStringList messages;         // "title|text"
    QStringList folderQuestions;  // "caption|start"
    QString folderAnswer;
    QList<QPair<QString, int>> batchRows;
    int batchQuestions = 0;
    QVector<QStringList> previewedTable;
    int tablePreviews = 0;

    // Runs while a box is shown (the box is modal: the user has not answered it yet).
    std::function<void(const QString &seen)> whileBoxShown;

    void message(Box, const QString &title, const QString &text) override
    {
        messages << title + '|' + text;
        if (whileBoxShown)
            whileBoxShown(messages.last());
    }
    // Runs while the folder question is open.
    std::function<void()> whileFolderAsked;
    QString chooseFolder(const QString &caption, const QString &start) override
    {
        folderQuestions << caption + '|' + start;
        if (whileFolderAsked)
            whileFolderAsked();
        return folderAnswer;
    }
    // The PDF flow's page question: answered by pdfAnswer (cancelled when unset).
    std::function<PageChoice(int pageCount)> pdfAnswer;
    PageChoice askPdfPages(int pageCount) override { return pdfAnswer ? pdfAnswer(pageCount) : PageChoice(); }
    BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) override
    {
        ++batchQuestions;
        batchRows = rows;
        Q_UNUSED(pdfCount);
        return {};  // cancelled
    }
    void showTablePreview(const QVector<QStringList> &grid, const QString &) override
    {
        ++tablePreviews;
        previewedTable = grid;
    }
};

// The capture windows as the capture flow sees them: notes when the window steps aside, and
// says whether a modal dialog is open.
class RecordingSurface : public NullCaptureSurface {
public:
    int hidden = 0;
    bool modal = false;
    void hideForCapture() override { ++hidden; }
    bool modalDialogOpen() const override { return modal; }
};

bool waitFor(const std::function<bool()> &condition)
{
    // The bound only ends a test whose condition never comes true.
    return QTest::qWaitFor(condition, 60000);
}

QPixmap somePicture()
{
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    return QPixmap::fromImage(image);
}

QByteArray pngBytes()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(&buffer, "PNG");
    return png;
}

// A PDF of pages small enough to read quickly.
void makePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(144, 144), QPageSize::Point));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(0, 0, 144, 144), Qt::white);
    }
}

// One POST over loopback, driven by this thread's event loop (the service answers here too).
QByteArray post(quint16 port, const QByteArray &path, const QByteArray &body)
{
    QByteArray reply;
    QTcpSocket socket;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    return reply + socket.readAll();
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        home().reset();
        controller = std::make_unique<WindowController>([this] {
            auto made = std::make_shared<FakeEngine>(log);
            engine = made.get();
            return made;
        });
        controller->attachView(&prompts, nullptr);
        controller->start();
    }
    void TearDown() override { controller.reset(); }

    FakeEngineLog log;
    FakeEngine *engine = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<WindowController> controller;
};

TEST_F(Controller, RecognisesAndReportsWithoutAWindow)
{
    QSignalSpy busy(&controller->job(), &JobGate::busyChanged);
    QSignalSpy shown(&controller->results(), &ResultPresenter::resultShown);
    controller->recognition().processImage(somePicture());
    EXPECT_TRUE(controller->job().busy());
    EXPECT_EQ(controller->results().statusText(), QStringLiteral("正在识别..."));
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));

    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("hello fake"));
    EXPECT_EQ(controller->results().statusText(), QStringLiteral("识别完成"));
    EXPECT_EQ(controller->results().lastBlocks().size(), 1u);
    EXPECT_EQ(controller->results().lastPicture().size(), QSize(60, 30));
    EXPECT_EQ(log.calls.load(), 1);
}

// Picture data handed over by a paste or a drop goes to the recognition as it is and is
// decoded on its worker, never on the GUI thread (a JPEG of a couple of megabytes can take
// minutes to decode); the picture shown with the result is the one the worker decoded. Data
// that does not decode is said in the status bar. A window that goes while a picture is being
// decoded ends the decoding: the engine never sees that picture, and nothing is left running
// for the process to wait for.
TEST_F(Controller, PastedPictureDataIsDecodedOnTheWorkerAndEndsWithTheWindow)
{
    QSignalSpy shown(&controller->results(), &ResultPresenter::resultShown);
    controller->recognition().processPictureBytes(pngBytes());
    EXPECT_TRUE(controller->job().busy());
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("hello fake"));
    EXPECT_EQ(controller->results().lastPicture().size(), QSize(40, 20));
    EXPECT_EQ(log.calls.load(), 1);

    controller->recognition().processPictureBytes("<svg xmlns='http://www.w3.org/2000/svg'/>");
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    EXPECT_EQ(controller->results().statusText(), QStringLiteral("图片无法解码"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
    EXPECT_EQ(log.calls.load(), 1);

    // As many scans as its size allows: seconds of decoding.
    controller->recognition().processPictureBytes(repeatedscan::flatJpegWithRepeatedScan(2000, 2000, 600));
    EXPECT_TRUE(controller->job().busy());
    controller.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(log.calls.load(), 1);
}

// The gate is the one answer to "is the window busy": one job at a time. It holds no engine
// (the service recognises meanwhile); it says when the job's recognition waits for the engine,
// and news of a job that has ended changes nothing.
TEST_F(Controller, TheJobGateIsOneJobAtATimeAndSaysWhenItWaits)
{
    JobGate &job = controller->job();
    QSignalSpy waiting(&job, &JobGate::waitingChanged);
    ASSERT_TRUE(job.begin());
    EXPECT_TRUE(job.busy());
    EXPECT_FALSE(job.begin());
    EXPECT_FALSE(controller->work().engine()->inUse());
    job.setWaiting(true);
    EXPECT_TRUE(job.waiting());
    job.end();
    EXPECT_FALSE(job.busy());
    EXPECT_FALSE(job.waiting());
    job.setWaiting(true);
    EXPECT_FALSE(job.waiting());
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_TRUE(waiting.at(0).at(0).toBool());
    EXPECT_FALSE(waiting.at(1).at(0).toBool());
}

TEST_F(Controller, SecondRecognitionWhileOneRunsIsRefused)
{
    QSignalSpy notices(&controller->results(), &ResultPresenter::noticeRaised);
    engine->hold();
    controller->recognition().processImage(somePicture());
    ASSERT_TRUE(waitFor([&] { return log.calls.load() == 1; }));
    controller->recognition().processImage(somePicture(), true);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("上一次识别尚未完成，请稍候..."));
    // A table request that could not start is dropped, not kept for the next capture.
    EXPECT_FALSE((controller->capture().purpose() == CaptureFlow::Purpose::Table));
    engine->release();
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    EXPECT_EQ(log.calls.load(), 1);
}

TEST_F(Controller, ACaptureThatCouldNotBeRecognisedIsRefusedBeforeTheWindowStepsAside)
{
    RecordingSurface surface;
    controller->attachView(&prompts, &surface);
    const QString pdf = home().root + QStringLiteral("/two.pdf");
    makePdf(pdf, 2);
    const QString picture = home().root + QStringLiteral("/a.png");
    ASSERT_TRUE(somePicture().save(picture));
    prompts.pdfAnswer = [](int) { return WindowPrompts::PageChoice{true, QStringLiteral("all"), false}; };

    struct Request {
        const char *name;
        std::function<void()> ask;
    };
    CaptureFlow &capture = controller->capture();
    const Request requests[] = {
        {"text", [&] { capture.startScreenshot(capture.captureMode()); }},
        {"table", [&] { capture.startTableScreenshot(); }},
        {"extraction", [&] { capture.extractionScreenshot(QStringLiteral("invoice")); }},
    };
    struct Obstacle {
        const char *name;
        std::function<void()> begin;
        std::function<void()> end;
        bool holdsEngine;
        QString said;
    };
    const Obstacle obstacles[] = {
        {"a PDF being read",
         [&] {
             engine->hold();
             controller->flows().processPdf(pdf);
         },
         [&] { engine->release(); }, true, QStringLiteral("上一次识别尚未完成，请稍候...")},
        {"a batch being read",
         [&] {
             engine->hold();
             controller->flows().processFiles({picture, picture});
         },
         [&] { engine->release(); }, true, QStringLiteral("上一次识别尚未完成，请稍候...")},
        {"a modal question", [&] { surface.modal = true; }, [&] { surface.modal = false; }, false,
         QStringLiteral("请先关闭打开的对话框，再截图")},
    };
    for (const Obstacle &o : obstacles) {
        o.begin();
        if (o.holdsEngine) {
            ASSERT_TRUE(waitFor([&] { return engine->waiting(); })) << o.name;
        }
        for (const Request &r : requests) {
            QSignalSpy notices(&controller->results(), &ResultPresenter::noticeRaised);
            r.ask();
            ASSERT_EQ(notices.size(), 1) << o.name << ", " << r.name;
            EXPECT_EQ(notices.at(0).at(0).toString(), o.said) << o.name << ", " << r.name;
            EXPECT_EQ(surface.hidden, 0) << o.name << ", " << r.name;
            EXPECT_TRUE(capture.state() == CaptureFlow::State::Idle) << o.name << ", " << r.name;
            EXPECT_TRUE(capture.purpose() == CaptureFlow::Purpose::Text) << o.name << ", " << r.name;
        }
        o.end();
        ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); })) << o.name;
    }

    // With nothing in the way, the window steps aside for the capture.
    capture.startTableScreenshot();
    EXPECT_EQ(surface.hidden, 1);
    EXPECT_TRUE(capture.purpose() == CaptureFlow::Purpose::Table);
    // Whether or not a screen could be grabbed here, the capture ends.
    ASSERT_TRUE(waitFor([&] {
        return capture.state() != CaptureFlow::State::WindowLeaving && capture.state() != CaptureFlow::State::Grabbing;
    }));
    if (capture.state() == CaptureFlow::State::OverlayOpen)
        capture.overlayClosed(QPixmap());
    EXPECT_TRUE(capture.state() == CaptureFlow::State::Idle);
    controller->attachView(&prompts, nullptr);
}

TEST_F(Controller, TableCaptureWithoutAGridAsksNothingOfTheEditor)
{
    QSignalSpy shown(&controller->results(), &ResultPresenter::resultShown);
    QSignalSpy failures(&controller->results(), &ResultPresenter::failureRaised);
    controller->recognition().processImage(somePicture(), true);
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    // One block is no table: the box says so, the preview never opens, the editor keeps its text.
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("表格识别|当前结果没有可还原的表格结构。")});
    EXPECT_EQ(prompts.tablePreviews, 0);
    EXPECT_EQ(shown.size(), 0);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("表格识别完成，但未找到可导出的表格结构"));
}

TEST_F(Controller, BatchAsksForThePagesOfThePdfsThatOpen)
{
    const QString root = home().root;
    const QString image = root + QStringLiteral("/a.png");
    ASSERT_TRUE(somePicture().save(image));
    const QString broken = root + QStringLiteral("/broken.pdf");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a pdf at all");
    }
    // The PDF does not open, so the question comes with no row; cancelling it ends the batch
    // before anything is recognised.
    controller->flows().processFiles({broken, image});
    // The PDF is opened off the GUI thread; the question follows.
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    EXPECT_EQ(prompts.batchQuestions, 1);
    EXPECT_TRUE(prompts.batchRows.isEmpty());
    EXPECT_EQ(log.calls.load(), 0);
    EXPECT_FALSE(controller->job().busy());

    // Images alone need no answer: recognised in turn, with progress and a closing status.
    const QString second = root + QStringLiteral("/b.png");
    ASSERT_TRUE(somePicture().save(second));
    QSignalSpy started(&controller->flows(), &DocumentFlows::progressStarted);
    QSignalSpy ended(&controller->flows(), &DocumentFlows::progressEnded);
    QSignalSpy shown(&controller->results(), &ResultPresenter::resultShown);
    controller->flows().processFiles({image, second});
    // The files are read on a worker; the batch ends when the controller is free again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->job().busy(); }, 60000));
    EXPECT_EQ(prompts.batchQuestions, 1);
    EXPECT_EQ(log.calls.load(), 2);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 2);
    EXPECT_EQ(ended.size(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("=== a.png ===\nhello fake\n\n=== b.png ===\nhello fake"));
    EXPECT_EQ(controller->results().statusText(), QStringLiteral("批量处理完成，共 2 个文件"));
}

TEST_F(Controller, AppliedSettingsAskForTheFolderAndSteerTheService)
{
    // Auto-save switched on in the settings asks for its folder; cancelled, it stays off.
    SettingsValues values = controller->settingsValues();
    values.options.auto_save = true;
    values.options.auto_save_path = home().root + QStringLiteral("/results");
    controller->applySettings(values);
    // The folder is not there yet: the question starts at home.
    EXPECT_EQ(prompts.folderQuestions, QStringList{QStringLiteral("选择自动保存目录|") + QDir::homePath()});
    EXPECT_FALSE(controller->settings().options().auto_save);
    EXPECT_FALSE(QSettings(home().settingsFile(), QSettings::IniFormat).value(QStringLiteral("auto_save")).toBool());

    // The service starts on the chosen port and says so.
    QSignalSpy serviceChanges(&controller->http(), &HttpServiceControl::changed);
    values = controller->settingsValues();
    values.httpRunning = true;
    values.httpPort = 0;  // any free port
    controller->applySettings(values);
    QPointer<OcrHttpServer> server = controller->http().server();
    ASSERT_FALSE(server.isNull());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("网络服务|HTTP 服务已启动")));
    EXPECT_EQ(controller->http().portSetting(), server->port());
    EXPECT_GE(serviceChanges.size(), 1);

    // Applying what the dialog showed keeps the running service as it is.
    controller->applySettings(controller->settingsValues());
    EXPECT_EQ(controller->http().server(), server.data());

    values = controller->settingsValues();
    values.httpRunning = false;
    controller->applySettings(values);
    EXPECT_EQ(controller->http().server(), nullptr);
    EXPECT_TRUE(server.isNull());
}

TEST_F(Controller, AutoSaveSwitchedOnInTheSettingsAsksAfterTheOtherChangesAreSaved)
{
    const QString chosen = home().root + QStringLiteral("/chosen");
    const QString there = home().root + QStringLiteral("/there");
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_TRUE(QDir().mkpath(there));
    struct Case {
        const char *name;
        QString savePath;  // the dialog's 保存目录
        QString start;     // where the folder question starts
        QString answer;    // empty: cancelled
    };
    const Case cases[] = {
        {"folder that is there", there, there, chosen},
        {"folder not made yet", home().root + QStringLiteral("/not/yet"), QDir::homePath(), chosen},
        {"no folder", QString(), QDir::homePath(), chosen},
        {"cancelled", there, there, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsValues off = controller->settingsValues();
        off.options.auto_save = false;
        off.options.auto_copy = false;
        controller->applySettings(off);
        prompts.folderQuestions.clear();
        prompts.folderAnswer = c.answer;
        QByteArray fileWhileAsked;
        prompts.whileFolderAsked = [&] {
            QFile file(home().settingsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            fileWhileAsked = file.readAll();
        };

        SettingsValues values = controller->settingsValues();
        values.options.auto_save = true;
        values.options.auto_save_path = c.savePath;
        values.options.auto_copy = true;
        controller->applySettings(values);
        prompts.whileFolderAsked = nullptr;

        EXPECT_EQ(prompts.folderQuestions, QStringList{QStringLiteral("选择自动保存目录|") + c.start});
        // The rest of what the user confirmed was on disk before the question, auto-save
        // still off until a folder is chosen.
        EXPECT_TRUE(fileWhileAsked.contains("auto_copy=true")) << fileWhileAsked.toStdString();
        EXPECT_TRUE(fileWhileAsked.contains("auto_save=false")) << fileWhileAsked.toStdString();
        const QSettings stored(home().settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(stored.value(QStringLiteral("auto_save")).toBool(), !c.answer.isEmpty());
        EXPECT_EQ(controller->settings().options().auto_save, !c.answer.isEmpty());
        EXPECT_EQ(controller->settings().options().auto_save_path, c.answer.isEmpty() ? c.savePath : c.answer);
        EXPECT_TRUE(controller->settings().options().auto_copy);
    }
}

TEST_F(Controller, AppliedSettingsReachTheFileBeforeAnyBox)
{
    // A box waits for the user, who may never answer it (a crash, a power cut, a kill): what
    // was confirmed must be on disk by then, as any other reader of the file sees it.
    QByteArray fileWhileBoxShown;
    prompts.whileBoxShown = [&](const QString &) {
        QFile file(home().settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        fileWhileBoxShown = file.readAll();
    };
    SettingsValues values = controller->settingsValues();
    values.options.auto_copy = true;
    values.options.http_api_key = QStringLiteral("key-before-box");
    values.httpRunning = true;
    values.httpPort = 0;
    controller->applySettings(values);
    ASSERT_TRUE(prompts.messages.last().startsWith(QStringLiteral("网络服务|HTTP 服务已启动")));
    EXPECT_TRUE(fileWhileBoxShown.contains("auto_copy=true")) << fileWhileBoxShown.toStdString();
    EXPECT_TRUE(fileWhileBoxShown.contains("http_api_key=key-before-box")) << fileWhileBoxShown.toStdString();
    EXPECT_TRUE(fileWhileBoxShown.contains("http_port=0")) << fileWhileBoxShown.toStdString();
}

TEST_F(Controller, WhileThePageQuestionIsOpenTheWindowIsIdleAndTheServiceAnswers)
{
    // The question is modal, and modal dialogs keep the service answering: nothing holds the
    // engine before the user has chosen pages.
    SettingsValues values = controller->settingsValues();
    values.httpRunning = true;
    values.httpPort = 0;
    controller->applySettings(values);
    ASSERT_NE(controller->http().server(), nullptr);
    const QString pdf = home().root + QStringLiteral("/three.pdf");
    makePdf(pdf, 3);
    QSignalSpy busy(&controller->job(), &JobGate::busyChanged);
    bool busyWhileAsked = true;
    int busyChangesWhenAsked = -1;
    QByteArray replyWhileAsked;
    QString statusWhileAsked;
    prompts.pdfAnswer = [&](int) {
        busyWhileAsked = controller->job().busy();
        busyChangesWhenAsked = busy.size();
        statusWhileAsked = controller->results().statusText();
        replyWhileAsked = post(controller->http().server()->port(), "/ocr-raw", pngBytes());
        return WindowPrompts::PageChoice{true, QStringLiteral("all"), false};
    };
    controller->flows().processPdf(pdf);
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy(); }));
    EXPECT_FALSE(busyWhileAsked);
    EXPECT_FALSE(statusWhileAsked.startsWith(QStringLiteral("正在识别"))) << qPrintable(statusWhileAsked);
    EXPECT_TRUE(replyWhileAsked.startsWith("HTTP/1.1 200")) << replyWhileAsked.left(200).toStdString();
    // Then the pages were read: the request's one recognition and the three pages.
    EXPECT_EQ(log.calls.load(), 4);
    // Busy while the document was opened (off the GUI thread), idle while asked, busy again
    // while its pages were read.
    EXPECT_EQ(busyChangesWhenAsked, 2);
    ASSERT_EQ(busy.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(busy.at(i).at(0).toBool(), i % 2 == 0) << i;
}

// A page text that names no page of the document is said, and the flow ends there: nothing
// is read, and the window is free again.
TEST_F(Controller, APageTextThatNamesNoPageEndsTheFlow)
{
    const QString pdf = home().root + QStringLiteral("/eight.pdf");
    makePdf(pdf, 8);
    int asked = 0;
    prompts.pdfAnswer = [&](int) {
        ++asked;
        return WindowPrompts::PageChoice{true, QStringLiteral("9-12"), false};
    };
    controller->flows().processPdf(pdf);
    ASSERT_TRUE(waitFor([&] { return !controller->job().busy() && !prompts.messages.isEmpty(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("警告|无效的页码输入")});
    EXPECT_EQ(log.calls.load(), 0);
}

TEST_F(Controller, ServiceRecognisesWithTheSharedEngineAndTeardownReleasesItOnce)
{
    QSignalSpy shown(&controller->results(), &ResultPresenter::resultShown);
    SettingsValues values = controller->settingsValues();
    values.httpRunning = true;
    values.httpPort = 0;
    controller->applySettings(values);
    ASSERT_NE(controller->http().server(), nullptr);
    const QByteArray reply = post(controller->http().server()->port(), "/ocr-raw", pngBytes());
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200")) << reply.left(200).toStdString();
    EXPECT_TRUE(reply.contains("hello fake")) << reply.toStdString();
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(shown.size(), 0);  // the service's results never reach the window's editor

    controller.reset();
    EXPECT_EQ(log.destroyed.load(), 1);
}

TEST(ServiceEngine, TheServiceKeepsItsEngineAliveWhileItRuns)
{
    FakeEngineLog log;
    auto engine = std::make_shared<FakeEngine>(log);
    auto server = std::make_unique<OcrHttpServer>(0, engine);
    ASSERT_TRUE(server->start());
    // The owner lets go first: the service still recognises with the engine.
    engine.reset();
    EXPECT_EQ(log.destroyed.load(), 0);
    const QByteArray reply = post(server->port(), "/ocr-raw", pngBytes());
    EXPECT_TRUE(reply.contains("hello fake")) << reply.toStdString();
    server.reset();
    EXPECT_EQ(log.destroyed.load(), 1);
}

}  // namespace

int main(int argc, char **argv)
{
    // A QGuiApplication, not a QApplication: creating any widget here would abort the test.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
