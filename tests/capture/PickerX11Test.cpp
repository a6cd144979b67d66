// The window picker under a real X server and window manager, driven by XTest input: windows of
// this process with native child windows, and a foreign program (xmessage, whose Xt widgets are
// X windows of their own). Geometry is checked against xwininfo and against the pictures.
#include "capture/WidgetPicker.h"
#include "platform/ScreenGrab.h"
#include "platform/WindowPicking.h"
#include "XInput.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace xinput;

namespace {

const QColor kGreen(30, 140, 60), kBlue(40, 60, 200), kYellow(230, 180, 20), kPurple(150, 40, 150);

QWidget *colouredWidget(const QColor &colour, QWidget *parent = nullptr)
{
    auto *w = new QWidget(parent);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    return w;
}

QWidget *nativeChild(const QColor &colour, QWidget *parent, const QRect &geometry)
{
    QWidget *w = colouredWidget(colour, parent);
    w->setAttribute(Qt::WA_NativeWindow);
    w->setGeometry(geometry);
    return w;
}

bool near(QRgb a, const QColor &b)
{
    return qAbs(qRed(a) - b.red()) < 8 && qAbs(qGreen(a) - b.green()) < 8 && qAbs(qBlue(a) - b.blue()) < 8;
}

// Counts the presses a widget gets.
struct PressCounter : QObject {
    explicit PressCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MouseButtonPress ? 1 : 0;
        return false;
    }
    int count = 0;
};

// Where the server shows the widget (see shownAt).
QRect globalRect(QWidget *w)
{
    return screenRect(w);
}

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The rectangle of a window and of its descendants as xwininfo reports them (absolute, border
// excluded), keyed by window id.
QMap<quintptr, QRect> xwininfoTree(quintptr window)
{
    QMap<quintptr, QRect> result;
    const QString id = QString::number(window);
    const QRegularExpression line(R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    for (const QString &text : runTool("xwininfo", {"-tree", "-id", id}).split('\n')) {
        const auto m = line.match(text);
        if (m.hasMatch())
            result.insert(m.captured(1).toULongLong(nullptr, 16), QRect(m.captured(4).toInt(), m.captured(5).toInt(),
                                                                        m.captured(2).toInt(), m.captured(3).toInt()));
    }
    const QString info = runTool("xwininfo", {"-id", id});
    auto field = [&](const QString &name) {
        const auto m = QRegularExpression(name + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    result.insert(
        window, QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")));
    return result;
}

class PickerX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Windows of this process: a target with nested native children and a hidden one, and a
        // second plain window beside it.
        target = colouredWidget(kGreen);
        target->setWindowTitle(QStringLiteral("Picker Target 目标"));
        target->setGeometry(150, 150, 400, 300);
        childA = nativeChild(kBlue, target, QRect(20, 20, 200, 150));
        childB = nativeChild(kYellow, childA, QRect(30, 30, 60, 40));
        hidden = nativeChild(kGreen, target, QRect(300, 200, 40, 40));
        hidden->hide();
        other = colouredWidget(kPurple);
        other->setWindowTitle(QStringLiteral("Other Target"));
        other->setGeometry(700, 150, 300, 250);
        for (QWidget *w : {target, other})
            w->show();
        hidden->winId();  // a native window that is never mapped
        // Placed, framed and painted: the tests compare the screen's pixels and the frames.
        for (QWidget *w : {target, other}) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
            ASSERT_TRUE(waitFor([&] { return showsOnScreen(w); })) << w->windowTitle().toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        delete target;
        delete other;
    }

    void SetUp() override
    {
        // Start every test with the pointer on the bare desktop.
        run({"mousemove", "1200", "750"});
    }

    void openPicker(const QString &mode)
    {
        picker = std::make_unique<WidgetPicker>(mode);
        selected = std::make_unique<QSignalSpy>(picker.get(), &WidgetPicker::widgetSelected);
        cancelled = std::make_unique<QSignalSpy>(picker.get(), &WidgetPicker::cancelled);
        // It takes the keys once active; the pointer it reads at any time.
        ASSERT_TRUE(waitForFocus(picker.get()));
    }

    // Rests the pointer on a point and waits until the picker marks the expected window.
    bool hoverAndMark(QPoint at, quintptr expected)
    {
        run({"mousemove", QString::number(at.x()), QString::number(at.y())});
        return waitFor([&] { return picker->markedWindow() == expected; });
    }

    static QWidget *target, *childA, *childB, *hidden, *other;
    std::unique_ptr<WidgetPicker> picker;
    std::unique_ptr<QSignalSpy> selected, cancelled;
};

QWidget *PickerX11Test::target = nullptr;
QWidget *PickerX11Test::childA = nullptr;
QWidget *PickerX11Test::childB = nullptr;
QWidget *PickerX11Test::hidden = nullptr;
QWidget *PickerX11Test::other = nullptr;

}  // namespace

TEST_F(PickerX11Test, WindowQueriesAgreeWithTheServer)
{
    ASSERT_TRUE(WindowPicking::isAvailable());
    const quintptr top = target->winId();
    const QPoint inB = globalRect(childB).center();
    EXPECT_EQ(WindowPicking::windowAt(inB), quintptr(childB->winId()));
    EXPECT_EQ(WindowPicking::windowAt(inB, {top}), WindowPicking::windowAt(QPoint(1200, 750)))
        << "an ignored window is looked through";
    EXPECT_EQ(WindowPicking::parentOf(childB->winId()), quintptr(childA->winId()));
    EXPECT_EQ(WindowPicking::parentOf(childA->winId()), top);
    EXPECT_EQ(WindowPicking::parentOf(top), 0u);
    EXPECT_TRUE(WindowPicking::childrenOf(top).contains(hidden->winId()));
    EXPECT_EQ(WindowPicking::windowTitle(top), QStringLiteral("Picker Target 目标"));

    QRect rect;
    ASSERT_TRUE(WindowPicking::windowRect(childB->winId(), rect));
    EXPECT_EQ(rect, globalRect(childB));
    // A top-level window's rectangle takes its frame in.
    ASSERT_TRUE(WindowPicking::windowRect(top, rect));
    EXPECT_EQ(rect, shownFrame(target));
    EXPECT_TRUE(rect.contains(globalRect(target)));
    EXPECT_GT(globalRect(target).top(), rect.top()) << "title bar included";

    EXPECT_FALSE(WindowPicking::windowRect(0x7ffffff0, rect)) << "a window that does not exist";
    EXPECT_TRUE(WindowPicking::windowTitle(0x7ffffff0).isEmpty());
}

TEST_F(PickerX11Test, WindowModeMarksAndPicksTheApplicationWindow)
{
    openPicker(QStringLiteral("window"));
    EXPECT_EQ(screenRect(picker.get()), QGuiApplication::primaryScreen()->geometry());
    const quintptr top = target->winId();
    // Over a control deep inside: the whole application window is marked.
    ASSERT_TRUE(hoverAndMark(globalRect(childB).center(), top));
    const QRect frame = shownFrame(target);
    EXPECT_TRUE(picker->highlightLabel()->isVisible());
    EXPECT_EQ(picker->highlightLabel()->geometry(), frame);
    EXPECT_EQ(picker->hint()->text(),
              QStringLiteral("窗口: Picker Target 目标 | 句柄: 0x%1").arg(QString::number(top, 16)));
    EXPECT_GE(picker->hint()->width(), picker->hint()->sizeHint().width()) << "the hint grows with its text";

    // The picker shows the screen as it was under a translucent mark.
    const QImage shown = ScreenGrab::grabPrimaryScreen().toImage();
    EXPECT_TRUE(near(shown.pixel(globalRect(other).center()), kPurple)) << "unmarked windows look as before";
    const QRgb tinted = shown.pixel(globalRect(target).bottomRight() - QPoint(20, 20));
    EXPECT_FALSE(near(tinted, kGreen));
    EXPECT_GT(qBlue(tinted), kGreen.blue() + 30) << "bluish mark over the window";

    run({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return selected->count() == 1; }));
    EXPECT_EQ(selected->at(0).at(0).value<quintptr>(), top);
    EXPECT_EQ(selected->at(0).at(1).toString(), QStringLiteral("Picker Target 目标"));
    EXPECT_EQ(selected->at(0).at(2).toRect(), frame);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(cancelled->count(), 0);

    // The owner's capture of the rectangle shows the window, frame and all, once the picker's
    // picture of the screen has gone from over it.
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(target); }));
    const QImage picture = ScreenGrab::grabPrimaryScreen().copy(frame).toImage();
    ASSERT_EQ(picture.size(), frame.size());
    const QPoint client = globalRect(target).topLeft() - frame.topLeft();
    EXPECT_TRUE(near(picture.pixel(client + QPoint(390, 290)), kGreen));
    EXPECT_TRUE(near(picture.pixel(client + QPoint(25, 25)), kBlue));
    EXPECT_TRUE(near(picture.pixel(client + QPoint(80, 80)), kYellow));
    EXPECT_FALSE(near(picture.pixel(client.x() + 200, client.y() / 2), kGreen)) << "title bar";

    // Later presses in the application are not taken any more: the window under the pointer
    // gets this one.
    PressCounter pressed(other);
    run({"mousemove", QString::number(globalRect(other).center().x()), QString::number(globalRect(other).center().y()),
         "click", "1"});
    ASSERT_TRUE(waitFor([&] { return pressed.count == 1; }));
    EXPECT_EQ(selected->count(), 1);
}

TEST_F(PickerX11Test, ControlModeMarksTheSmallestWindowUnderThePointer)
{
    openPicker(QStringLiteral("widget"));
    ASSERT_TRUE(hoverAndMark(globalRect(childB).center(), childB->winId()));
    EXPECT_EQ(picker->highlightLabel()->geometry(), globalRect(childB));
    EXPECT_TRUE(picker->hint()->text().startsWith(QStringLiteral("控件: ")));
    EXPECT_TRUE(picker->hint()->text().endsWith(QString::number(childB->winId(), 16)));

    // Inside A but outside B: A.
    ASSERT_TRUE(hoverAndMark(globalRect(childA).topLeft() + QPoint(150, 120), childA->winId()));
    // Where the hidden child lies, it wins although it is not shown.
    ASSERT_TRUE(hoverAndMark(globalRect(hidden).center(), hidden->winId()));
    ASSERT_TRUE(hoverAndMark(globalRect(childB).center(), childB->winId()));
    // On the window itself (no child there): the window, frame included. (Straight from the
    // hidden child's place this would not be marked anew: the pointer would not have left the
    // window under it.)
    ASSERT_TRUE(hoverAndMark(globalRect(target).topLeft() + QPoint(380, 100), target->winId()));
    EXPECT_EQ(picker->highlightLabel()->geometry(), shownFrame(target));

    ASSERT_TRUE(hoverAndMark(globalRect(childB).center(), childB->winId()));
    run({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return selected->count() == 1; }));
    EXPECT_EQ(selected->at(0).at(0).value<quintptr>(), quintptr(childB->winId()));
    EXPECT_EQ(selected->at(0).at(2).toRect(), globalRect(childB));
}

TEST_F(PickerX11Test, ForeignProgramWindowAndItsControls)
{
    QProcess xmessage;
    xmessage.start("xmessage", {"-geometry", "320x120+760+480", "-title", "Foreign Note", "hello picker"});
    ASSERT_TRUE(xmessage.waitForStarted(60000));
    quintptr foreign = 0;
    ASSERT_TRUE(waitFor([&] {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Foreign Note$"});
        search.waitForFinished(60000);
        foreign = search.readAllStandardOutput().trimmed().split('\n').first().toULongLong();
        return foreign != 0;
    }));
    const QMap<quintptr, QRect> tree = xwininfoTree(foreign);
    ASSERT_TRUE(tree.contains(foreign));
    // xmessage's "okay" button: the smallest window of its tree near the bottom.
    quintptr buttonWindow = 0;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (it.key() != foreign && it.value().width() < 100 && it.value().height() < 40 &&
            it.value().top() > tree.value(foreign).top() + 60)
            buttonWindow = it.key();
    ASSERT_NE(buttonWindow, 0u);
    const QRect buttonRect = tree.value(buttonWindow);

    openPicker(QStringLiteral("widget"));
    ASSERT_TRUE(hoverAndMark(buttonRect.center(), buttonWindow));
    QRect rect;
    ASSERT_TRUE(WindowPicking::windowRect(buttonWindow, rect));
    // xwininfo gives the inside; the native rectangle includes the window's border.
    EXPECT_TRUE(rect.contains(buttonRect));
    EXPECT_LE(rect.width() - buttonRect.width(), 4);

    picker.reset();
    openPicker(QStringLiteral("window"));
    ASSERT_TRUE(hoverAndMark(buttonRect.center(), foreign));
    EXPECT_EQ(picker->hint()->text(),
              QStringLiteral("窗口: Foreign Note | 句柄: 0x%1").arg(QString::number(foreign, 16)));
    run({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return selected->count() == 1; }));
    EXPECT_EQ(selected->at(0).at(1).toString(), QStringLiteral("Foreign Note"));
    const QRect frame = selected->at(0).at(2).toRect();
    EXPECT_TRUE(frame.contains(tree.value(foreign))) << "the frame is taken in";
    EXPECT_GT(frame.height(), tree.value(foreign).height());
    // The click was the picker's (the server gives a press to one window only): xmessage's
    // button was not pressed.
    EXPECT_EQ(xmessage.state(), QProcess::Running);
    xmessage.kill();
    xmessage.waitForFinished(60000);
}

TEST_F(PickerX11Test, QuickMovesMarkNothingAndRestingMarksTheLast)
{
    openPicker(QStringLiteral("window"));
    // Rest on the second window first.
    ASSERT_TRUE(hoverAndMark(globalRect(other).center(), other->winId()));

    QVector<quintptr> marks;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (marks.isEmpty() || marks.last() != picker->markedWindow())
            marks << picker->markedWindow();
    });
    watch.start();
    const QPoint onTarget = globalRect(target).center(), onDesktop(1200, 750);
    // Each stop well under 200 ms: target, desktop, the second window again, then the target for good.
    run({"mousemove", QString::number(onTarget.x()), QString::number(onTarget.y()), "sleep", "0.04", "mousemove",
         QString::number(onDesktop.x()), QString::number(onDesktop.y()), "sleep", "0.04", "mousemove",
         QString::number(globalRect(other).left() + 10), QString::number(globalRect(other).top() + 10), "sleep", "0.04",
         "mousemove", QString::number(onTarget.x()), QString::number(onTarget.y())});
    ASSERT_TRUE(waitFor([&] { return picker->markedWindow() == quintptr(target->winId()); }));
    settle(300);
    watch.stop();
    EXPECT_EQ(marks, QVector<quintptr>({quintptr(other->winId()), quintptr(target->winId())}));
}

TEST_F(PickerX11Test, EscapeCancelsOnce)
{
    openPicker(QStringLiteral("window"));
    ASSERT_TRUE(hoverAndMark(globalRect(other).center(), other->winId()));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return cancelled->count() == 1; }));
    settle();
    EXPECT_EQ(cancelled->count(), 1);
    EXPECT_EQ(selected->count(), 0);
    EXPECT_FALSE(picker->isVisible());
}
