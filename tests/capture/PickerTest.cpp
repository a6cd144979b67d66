// The control search over a fake window tree, and the picker's own behaviour without a display
// (offscreen): texts, the press that picks, Escape and other ways out.
#include "capture/ControlSearch.h"
#include "capture/WidgetPicker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window tree: each window's rectangle (native style, compared with inclusive right and bottom
// edges) and its children, topmost first.
struct FakeTree {
    QMap<quintptr, QRect> rects;
    QMap<quintptr, QVector<quintptr>> children;

    quintptr find(quintptr window, QPoint p) const
    {
        return findControlAt(
            window, p, [this](quintptr w) { return children.value(w); },
            [this](quintptr w, QRect &r) {
                if (!rects.contains(w))
                    return false;
                r = rects.value(w);
                return true;
            });
    }
};

// These tests are about the picker without a display; a DISPLAY inherited from the caller's
// desktop must not bring real windows in.
const bool kNoDisplay = [] {
    qunsetenv("DISPLAY");
    return true;
}();

}  // namespace

TEST(ControlSearch, SmallestWindowContainingThePoint)
{
    FakeTree tree;
    tree.rects = {{1, QRect(0, 0, 400, 300)},  {2, QRect(10, 10, 200, 100)}, {3, QRect(20, 20, 50, 40)},
                  {4, QRect(15, 15, 100, 60)}, {5, QRect(300, 200, 0, 0)},   {6, QRect(250, 150, 100, 100)}};
    tree.children = {{1, {2, 6, 5}}, {2, {4}}, {4, {3}}};

    struct Case {
        QPoint point;
        quintptr expected;
        const char *why;
    };
    for (const Case &c : {
             Case{{5, 5}, 1, "no child there: the window itself"},
             Case{{30, 30}, 3, "the deepest, smallest window"},
             Case{{150, 90}, 2, "only the outer child reaches"},
             Case{{210, 110}, 2, "right and bottom edges count as inside"},
             Case{{211, 50}, 1, "one further is outside"},
             Case{{300, 200}, 5, "an empty child at the point wins"},
             Case{{260, 160}, 6, ""},
         }) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(tree.find(1, c.point), c.expected);
    }

    // Equal areas: the one met first (topmost) wins.
    FakeTree twins;
    twins.rects = {{1, QRect(0, 0, 100, 100)}, {7, QRect(10, 10, 20, 20)}, {8, QRect(10, 10, 20, 20)}};
    twins.children = {{1, {8, 7}}};
    EXPECT_EQ(twins.find(1, {15, 15}), 8u);

    // A child whose rectangle cannot be read (gone meanwhile) is skipped.
    FakeTree gone;
    gone.rects = {{1, QRect(0, 0, 100, 100)}};
    gone.children = {{1, {9}}};
    EXPECT_EQ(gone.find(1, {15, 15}), 1u);
}

TEST(WidgetPickerOffscreen, TextsOfTheTwoModes)
{
    WidgetPicker window(QStringLiteral("window"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("窗口截图 - 点击选择窗口，ESC退出"));
    EXPECT_EQ(window.hint()->text(), QStringLiteral("点击选择窗口"));
    EXPECT_EQ(window.hint()->pos(), QPoint(20, 20));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.highlightLabel()->isVisible());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);

    WidgetPicker control(QStringLiteral("widget"));
    EXPECT_EQ(control.windowTitle(), QStringLiteral("控件截图 - 点击选择控件，ESC退出"));
    EXPECT_EQ(control.hint()->text(), QStringLiteral("点击选择控件"));
}

TEST(WidgetPickerOffscreen, PressBeforeAnyMarkReportsNothingOnce)
{
    WidgetPicker picker(QStringLiteral("window"));
    QSignalSpy selected(&picker, &WidgetPicker::widgetSelected);
    QSignalSpy cancelled(&picker, &WidgetPicker::cancelled);
    // Without a display nothing is ever under the pointer: the picker looks at it, and again
    // once the rest that marks a window (200 ms) is over, and still marks nothing.
    QElapsedTimer rest;
    rest.start();
    picker.checkMousePosition();
    while (!rest.hasExpired(200))
        QTest::qWait(10);
    picker.checkMousePosition();
    EXPECT_EQ(picker.markedWindow(), 0u);

    // A right press does not pick.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(50, 50), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &right);
    EXPECT_EQ(selected.count(), 0);

    QMouseEvent left(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &left);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<quintptr>(), 0u);
    EXPECT_TRUE(selected.at(0).at(1).toString().isEmpty());
    EXPECT_TRUE(selected.at(0).at(2).toRect().isNull());
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(cancelled.count(), 0);

    // Once done, the picker leaves the application's other presses alone.
    QWidget other;
    other.show();
    QMouseEvent again(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&other, &again);
    EXPECT_EQ(selected.count(), 1);
}

TEST(WidgetPickerOffscreen, EscapeAndOtherClosesCancelOnce)
{
    {
        WidgetPicker picker(QStringLiteral("widget"));
        QSignalSpy selected(&picker, &WidgetPicker::widgetSelected);
        QSignalSpy cancelled(&picker, &WidgetPicker::cancelled);
        QTest::keyClick(&picker, Qt::Key_Escape);
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_FALSE(picker.isVisible());
        QTest::keyClick(&picker, Qt::Key_Escape);
        picker.close();
        EXPECT_EQ(cancelled.count(), 1);
        // A press after the cancel picks nothing.
        QMouseEvent left(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&picker, &left);
        EXPECT_EQ(selected.count(), 0);
    }
    {
        // Closed from outside (window manager, system): the owner still hears that it is over.
        WidgetPicker picker(QStringLiteral("window"));
        QSignalSpy cancelled(&picker, &WidgetPicker::cancelled);
        picker.close();
        EXPECT_EQ(cancelled.count(), 1);
    }
}
