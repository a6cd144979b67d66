// Pellmor under Qt's scaling, as a user with a HiDPI screen runs it: "--shot --region", a drag
// in the overlay and text-click automation from the command line and over HTTP, each run unscaled, with QT_SCALE_FACTOR=2, with
// QT_SCREEN_SCALE_FACTORS=2 and with scaling from Xft.dpi 192. The text is shown by this
// (unscaled) test process in the right half or the bottom-right quarter of the 1280 x 800
// screen, where a capture limited to the logical size of a scaled screen never reaches.
// Regions, drags and pointer positions are the X server's device pixels.
#include "PellmorProcess.h"
#include "XInput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace xinput;

namespace {

struct Scaling {
    const char *name;
    QStringList environment;  // VAR=value for Pellmor
    const char *xftDpi;       // the desktop's font resolution, or nullptr
};

void PrintTo(const Scaling &s, std::ostream *out)
{
    *out << s.name;
}

const Scaling kScalings[] = {
    {"unscaled", {}, nullptr},
    {"QT_SCALE_FACTOR", {"QT_SCALE_FACTOR=2"}, nullptr},
    {"QT_SCREEN_SCALE_FACTORS", {"QT_SCREEN_SCALE_FACTORS=2"}, nullptr},
    {"Xft_dpi_192", {"QT_AUTO_SCREEN_SCALE_FACTOR=1"}, "192"},
};

bool setXftDpi(const char *dpi)
{
    QProcess xprop;
    if (dpi)
        xprop.start("xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                              QStringLiteral("Xft.dpi:\t%1").arg(QLatin1String(dpi))});
    else
        xprop.start("xprop", {"-root", "-remove", "RESOURCE_MANAGER"});
    return xprop.waitForFinished(60000) && xprop.exitCode() == 0;
}

bool pointerAt(QPoint &at)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"getmouselocation"});
    xdotool.waitForFinished(60000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"))
                                          .match(QString::fromUtf8(xdotool.readAllStandardOutput()));
    if (!m.hasMatch())
        return false;
    at = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    return true;
}

class ScaledPellmor : public ::testing::TestWithParam<Scaling> {
protected:
    void SetUp() override
    {
        if (!QFile::exists(kPellmor))
            GTEST_SKIP() << "Pellmor is not built";
        ASSERT_TRUE(setXftDpi(GetParam().xftDpi));
        run({"mousemove", "6", "6"});
    }
    void TearDown() override { setXftDpi(nullptr); }

    void show(const QRect &geometry)
    {
        window = std::make_unique<TextWindow>(geometry);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 60000));
        // Pellmor reads the screen: the text must be on it.
        ASSERT_TRUE(waitFor([&] { return showsOnScreen(window.get()); }))
            << "the window's text never reached the screen";
        ASSERT_EQ(shownRect(window.get()), geometry);
    }

    void start(QProcess &process, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &setting : GetParam().environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        process.setProcessEnvironment(env);
        process.start(kPellmor, args);
        ASSERT_TRUE(process.waitForStarted(60000));
    }

    // The HTTP service on a free port of the loopback interface, ready for requests.
    quint16 startService(QProcess &process)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        const quint16 port = probe.serverPort();
        probe.close();
        start(process, {"--port", QString::number(port)});
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
            if (seen.contains("[http] started: "))
                return port;
        }
        return 0;
    }

    // Where the pointer went: the reply's point, the pointer as the server has it, and that this
    // is on the word "Hello" as the server shows it (a few pixels of slack for the box's margin
    // and the characters taken as equally wide).
    void expectPointerOnHello(const QString &json)
    {
        const QRegularExpressionMatch data =
            QRegularExpression(QStringLiteral(R"re("data":"(\d+),(\d+)")re")).match(json);
        ASSERT_TRUE(data.hasMatch()) << json.toStdString();
        QPoint pointer;
        ASSERT_TRUE(pointerAt(pointer));
        EXPECT_EQ(pointer, QPoint(data.captured(1).toInt(), data.captured(2).toInt()));
        const QRect word = window->textRect(0, 5).translated(shownAt(window.get())).adjusted(-6, -4, 6, 4);
        EXPECT_TRUE(word.contains(pointer)) << pointer.x() << "," << pointer.y() << " not on " << word.x() << ","
                                            << word.y() << " " << word.width() << "x" << word.height();
    }

    std::unique_ptr<TextWindow> window;
};

TEST_P(ScaledPellmor, ShotRegionOnTheRightHalf)
{
    show(QRect(800, 300, 400, 100));
    QProcess pellmor;
    start(pellmor, {"--shot", "--region", "800,300,400,100"});
    const ProcessResult r = finish(pellmor);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] captured region: 400x100\n")) << r.err.toStdString();
    EXPECT_TRUE(r.json().contains("Hello")) << r.json().toStdString();
    EXPECT_TRUE(r.json().contains("42")) << r.json().toStdString();
}

TEST_P(ScaledPellmor, OverlayDragGivesTheDevicePixelsAndTheirText)
{
    show(QRect(800, 300, 400, 100));
    QProcess pellmor;
    start(pellmor, {"--shot", "--coords"});
    ASSERT_TRUE(waitFor(overlayReady)) << "no overlay; stderr so far: " << pellmor.readAllStandardError().toStdString();
    // Multiples of 6: whole logical pixels at any scale the runs use.
    drag({804, 306}, {1194, 396});
    doubleClick({1000, 350});
    const ProcessResult r = finish(pellmor);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] captured region: 390x90\n")) << r.err.toStdString();
    EXPECT_TRUE(r.json().contains("Hello")) << r.json().toStdString();
    // The boxes are in the picture's pixels: the text's width at device size, not half of it.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral(R"("box":\[(-?\d+),-?\d+,(-?\d+),)")).match(r.json());
    ASSERT_TRUE(box.hasMatch()) << r.json().toStdString();
    const int boxWidth = box.captured(2).toInt() - box.captured(1).toInt();
    EXPECT_GE(boxWidth, window->textRect(0, 8).width() - 10) << r.json().toStdString();
}

TEST_P(ScaledPellmor, MoveFindsTextInTheBottomRightQuarter)
{
    show(QRect(840, 560, 360, 120));
    QProcess pellmor;
    start(pellmor, {"--tt", "-move", "Hello"});
    const ProcessResult r = finish(pellmor);
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    expectPointerOnHello(r.json());
}

TEST_P(ScaledPellmor, TiptraceRouteMovesToTextInARegion)
{
    show(QRect(840, 560, 360, 120));
    QProcess service;
    const quint16 port = startService(service);
    ASSERT_NE(port, 0) << "the service did not start";
    // The bottom-right quarter: the region's corner is added to the points found in it.
    QProcess curl;
    curl.start("curl", {"-s", "--max-time", "120", "-X", "POST", "--data-binary",
                        R"({"action":"move","text":"Hello","region":"640,400,640,400"})",
                        QStringLiteral("http://127.0.0.1:%1/tiptrace").arg(port)});
    ASSERT_TRUE(waitFor([&] { return curl.state() == QProcess::NotRunning; }, 130000));
    const QString reply = QString::fromUtf8(curl.readAllStandardOutput());
    EXPECT_TRUE(reply.startsWith(R"({"success":true)")) << reply.toStdString();
    expectPointerOnHello(reply);
    service.kill();
    service.waitForFinished(60000);
}

INSTANTIATE_TEST_SUITE_P(Scalings, ScaledPellmor, ::testing::ValuesIn(kScalings),
                         [](const ::testing::TestParamInfo<Scaling> &info) { return std::string(info.param.name); });

}  // namespace
