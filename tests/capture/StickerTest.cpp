// The sticker window and its annotation tools, driven by mouse events under the offscreen
// platform. The test image is 600 x 300, which the window shows unscaled at (0, 37), so image
// pixels and widget points differ only by that offset.
#include "capture/StickerDrawing.h"
#include "capture/StickerGeometry.h"
#include "capture/StickerWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "StickerPixels.h"

#include <cmath>
#include <functional>

namespace {

// Top-left of the image area in the window under the offscreen platform. SetUp asserts it through
// imageRect, and every image point sent as a mouse event is shifted by it.
const QPoint kOffset(0, 37);

// Delivers a mouse event to the widget synchronously, with the global position mapped from the
// local one. button is the button that changed; held is the set of buttons down after the event.
void send(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A left drag through image points, with one move per point.
void dragImage(StickerWindow &s, const QVector<QPoint> &points, Qt::MouseButton button = Qt::LeftButton)
{
    // Sends a press at the first point, a move for each later point, and a release at the last.
    // points must not be empty, since first() needs an element; a single point presses and
    // releases in the same place.
    send(&s, QEvent::MouseButtonPress, points.first() + kOffset, button, button);
    for (int i = 1; i < points.size(); ++i)
        send(&s, QEvent::MouseMove, points.at(i) + kOffset, Qt::NoButton, button);
    send(&s, QEvent::MouseButtonRelease, points.last() + kOffset, button, Qt::NoButton);
}

// Returns the first toolbar button whose text equals text, or nullptr when none does.
QPushButton *button(StickerWindow &s, const QString &text)
{
    for (QPushButton *b : s.toolBarWidget()->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Answers the next modal dialog from inside its own event loop.
void answerNextModal(std::function<void(QWidget *)> answer)
{
    // A modal dialog's exec blocks the caller, so the answer has to come from a timer polling
    // inside that nested loop. The timer is parented to qApp, stops at the first modal it sees and
    // deletes itself, so it answers only once.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Fills in and accepts the next QInputDialog, or rejects it. The ASSERT_NE only returns from the
// lambda, so any other kind of modal is left unanswered.
void answerText(const QString &text, bool accept = true)
{
    answerNextModal([text, accept](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        if (!accept) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(text);
        dialog->accept();
    });
}

// Each test gets a 600 x 300 pattern image in a shown sticker window. The QPointer goes null if
// the window is deleted, so TearDown closes it only while it still exists.
class StickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = pattern(QSize(600, 300));
        sticker = new StickerWindow(original);
        sticker->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sticker, 60000));
        // Pins the offset that kOffset hardcodes; every coordinate sent by the tests relies on it.
        ASSERT_EQ(sticker->imageRect(), QRect(kOffset, QSize(600, 300)));
    }
    void TearDown() override
    {
        if (sticker)
            sticker->close();
    }

    // The window's image converted to RGB32, so comparisons with rgb(original) are pixel by pixel.
    QImage current() const { return rgb(sticker->image()); }

    QPixmap original;
    QPointer<StickerWindow> sticker;
};

}  // namespace

// Each case pairs an image with the window expected for a 34-pixel bar. 520 x 340 is the smallest
// window, as the 100 x 50 and 600 x 300 cases show. A 2000 x 1000 image is shown at 860 x 430 plus
// 34 for the bar.
TEST(StickerGeometry, InitialWindowSizes)
{
    struct Case {
        QSize image, window;
    };
    for (const Case &c : {Case{{2000, 1000}, {860, 464}}, Case{{100, 50}, {520, 340}}, Case{{600, 300}, {600, 340}},
                          Case{{1000, 2000}, {520, 614}}, Case{{400, 300}, {520, 354}}}) {
        SCOPED_TRACE(QString("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString());
        EXPECT_EQ(stickerInitialSize(c.image, 34), c.window);
    }

    // The window itself, and the image area inside it.
    StickerWindow big(pattern(QSize(2000, 1000)));
    EXPECT_EQ(big.size(), QSize(860, 464));
    // The image area keeps the 2:1 ratio below the 34-pixel bar and fills the width.
    EXPECT_EQ(big.imageRect(), QRect(0, 34, 860, 430));
    StickerWindow small(pattern(QSize(100, 50)));
    EXPECT_EQ(small.size(), QSize(520, 340));
    // The 100 x 50 image gets a 520 x 260 area, keeping 2:1 within the 520 x 306 left below the
    // bar.
    EXPECT_EQ(small.imageRect().size(), QSize(520, 260));
}

TEST(StickerGeometry, PlacementNearTheCursorInsideTheArea)
{
    // When the window does not fit beside the cursor, it is centred on the area's integer centre.
    // For 1280 x 800 that centre is (639, 399), and subtracting half of 600 x 340 gives (339,
    // 229). For the area at (1280, 30) the centre is (1779, 379), giving (1479, 209).
    const QRect area(0, 0, 1280, 800);
    // When it fits, the window is placed 20 px right of and below the cursor.
    EXPECT_EQ(stickerPlacement({600, 340}, {100, 100}, area), QPoint(120, 120));
    // Too close to the bottom right: centred in the area.
    EXPECT_EQ(stickerPlacement({600, 340}, {1200, 700}, area), QPoint(339, 229));
    // Bigger than the area: pinned to its top-left corner.
    EXPECT_EQ(stickerPlacement({1500, 900}, {10, 10}, area), QPoint(0, 0));
    // An area that does not start at the origin.
    EXPECT_EQ(stickerPlacement({600, 340}, {2000, 50}, QRect(1280, 30, 1000, 700)), QPoint(1479, 209));
}

TEST(StickerGeometry, MappingsBetweenWidgetAndImage)
{
    // Image 300 x 150 shown twice as large at (10, 40).
    const QRect shown(10, 40, 600, 300);
    // The scale is 2, so a widget point maps to ((x - 10) / 2, (y - 40) / 2) rounded down: (211,
    // 141) gives (100.5, 50.5), which becomes (100, 50).
    const QSize image(300, 150);
    EXPECT_EQ(stickerMapToImage(shown, image, {10, 40}), QPoint(0, 0));
    EXPECT_EQ(stickerMapToImage(shown, image, {211, 141}), QPoint(100, 50));
    // Outside the image: clamped onto its border pixels.
    EXPECT_EQ(stickerMapToImage(shown, image, {-50, 2000}), QPoint(0, 149));
    EXPECT_EQ(stickerMapToImage(shown, image, {900, 0}), QPoint(299, 0));
    // With an empty shown rectangle, the point (50, 50) maps to the origin.
    EXPECT_EQ(stickerMapToImage(QRect(), image, {50, 50}), QPoint(0, 0));

    EXPECT_EQ(stickerMapToWidget(shown, image, {100, 50}), QPoint(210, 140));
    // A text box scales with the image: 60 x 20 at (100, 50) becomes 120 x 40 at (210, 140).
    EXPECT_EQ(stickerTextItemRect(shown, image, QRect(100, 50, 60, 20)), QRect(210, 140, 120, 40));
    // Shown smaller, a box never gets below 20 x 20 on screen.
    EXPECT_EQ(stickerTextItemRect(QRect(0, 0, 30, 15), image, QRect(100, 50, 60, 20)).size(), QSize(20, 20));
}

// Boxes are centred on the image, with x = (image width - box width) / 2 and y = (image height -
// 34) / 2. For example, (300 - 120) / 2 = 90 and (200 - 34) / 2 = 83. An advance of 100 gives a
// 128-wide box.
TEST(StickerGeometry, TextBoxSizes)
{
    struct Case {
        QSize image;
        int advance;
        QRect box;
    };
    for (const Case &c : {
             Case{{300, 200}, 500, QRect(10, 83, 280, 34)},  // wide text, cut to the image less 20
             Case{{300, 200}, 10, QRect(90, 83, 120, 34)},   // one character: the minimum width
             Case{{100, 60}, 500, QRect(8, 13, 140, 34)},    // narrow image: at most 140, at left 8
             Case{{600, 300}, 100, QRect(236, 133, 128, 34)},
         }) {
        SCOPED_TRACE(c.advance);
        EXPECT_EQ(stickerTextBox(c.image, c.advance, 22), c.box);
    }
    // Height follows the last argument: 22 gives 34 and 30 gives 42, twelve more each time.
    EXPECT_EQ(stickerTextBox({600, 300}, 100, 30).height(), 42);
}

TEST(StickerDrawing, ArrowHeadCorners)
{
    // The corners lie 14 px from the tip at 30 degrees either side of the shaft. For a horizontal
    // shaft, 14 · sin 30° = 7 gives y values of 57 and 43.
    const auto head = stickerArrowHead(QPointF(0, 50), QPointF(100, 50));
    const double back = 100 - 14 * std::cos(M_PI / 6);  // about 12.1 px left of the tip
    EXPECT_NEAR(head.first.x(), back, 1e-9);
    EXPECT_NEAR(head.first.y(), 57, 1e-9);
    EXPECT_NEAR(head.second.x(), back, 1e-9);
    EXPECT_NEAR(head.second.y(), 43, 1e-9);
    // Pointing up: the corners lie below the tip.
    const auto up = stickerArrowHead(QPointF(50, 100), QPointF(50, 0));
    // Pointing up from (50, 100) to (50, 0), both corners lie 14 · cos 30°, about 12.12, below the
    // tip.
    EXPECT_NEAR(up.first.y(), 14 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(up.second.y(), 14 * std::cos(M_PI / 6), 1e-9);
}

TEST(StickerDrawing, MosaicCellsTakeTheirCentreColour)
{
    // The cell size depends on the area: 8 for 100 x 60 and 20 for 300 x 200.
    EXPECT_EQ(stickerMosaicBlockSize(QRect(0, 0, 100, 60)), 8);
    EXPECT_EQ(stickerMosaicBlockSize(QRect(0, 0, 300, 200)), 20);

    const QImage before = rgb(pattern(QSize(200, 120)));
    QImage image = before;
    const QRect area(10, 20, 100, 60);
    stickerApplyMosaic(image, area);

    // 8 px cells from (10, 20); the last column starts at x 106 and is cut to 4 px.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Cells start at the area's top-left and step by 8. The expected colour is the
            // original pixel at the middle of the cell as clipped to the area; the last column
            // spans x 106 to 109 and takes x (106 + 109) / 2 = 107.
            const int cellX = 10 + (x - 10) / 8 * 8, cellY = 20 + (y - 20) / 8 * 8;
            const int cellRight = qMin(cellX + 7, area.right()), cellBottom = qMin(cellY + 7, area.bottom());
            // ASSERT stops the test at the first wrong pixel instead of reporting thousands of
            // them.
            ASSERT_EQ(image.pixel(x, y), before.pixel((cellX + cellRight) / 2, (cellY + cellBottom) / 2))
                << x << "," << y;
        }
    }
    // Outside the area nothing changes.
    EXPECT_EQ(image.copy(0, 0, 200, 20), before.copy(0, 0, 200, 20));
    // The area ends at x 109 and y 79, so columns from 110 and rows above 20 must be untouched.
    EXPECT_EQ(image.copy(110, 0, 90, 120), before.copy(110, 0, 90, 120));

    // An area reaching past the image is clipped to it.
    QImage edge = before;
    // Clipped to x 150..199 and y 100..119. Pixel (199, 119) takes the colour at (198, 117), the
    // middle of its clipped cell.
    stickerApplyMosaic(edge, QRect(150, 100, 100, 100));
    EXPECT_EQ(edge.pixel(199, 119), before.pixel(198, 117));
}

TEST(StickerOpen, NullImageMakesNoWindowAndOthersOpenNearTheCursor)
{
    // A null pixmap produces no window. Otherwise open returns a shown, stay-on-top window that
    // deletes itself on close and lies within the primary screen's available area.
    EXPECT_EQ(StickerWindow::open(QPixmap()), nullptr);
    QPointer<StickerWindow> s = StickerWindow::open(pattern(QSize(600, 300)));
    ASSERT_FALSE(s.isNull());
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(s->windowTitle(), QStringLiteral("贴图"));
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(QRect(s->pos(), s->size()))) << s->pos().x() << "," << s->pos().y();
    s->close();
    // Deleting on close goes through a deferred delete, which must be processed before the
    // QPointer turns null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull()) << "a closed sticker deletes itself";
}

TEST_F(StickerTest, ToolbarButtons)
{
    QStringList texts, tips;
    for (QPushButton *b : sticker->toolBarWidget()->findChildren<QPushButton *>()) {
        texts << b->text();
        tips << b->toolTip();
    }
    // Eleven buttons in a fixed order. The pin button starts checked, and the bar spans the window
    // width at 34 px, following resizes.
    EXPECT_EQ(texts,
              QStringList({"画笔", "矩形", "箭头", "马赛克", "文本", "标题", "撤销", "复制", "保存", "置顶", "关闭"}));
    EXPECT_EQ(tips.first(), QStringLiteral("自由画线"));
    EXPECT_TRUE(button(*sticker, "置顶")->isChecked());
    EXPECT_EQ(sticker->toolBarWidget()->geometry(), QRect(0, 0, 600, 34));
    sticker->resize(700, 400);
    EXPECT_EQ(sticker->toolBarWidget()->geometry(), QRect(0, 0, 700, 34));
}

TEST_F(StickerTest, RectangleToolActsOnceThenFallsBack)
{
    QPushButton *rect = button(*sticker, "矩形");
    rect->click();
    EXPECT_EQ(sticker->currentTool(), StickerTool::Rectangle);
    EXPECT_TRUE(rect->isChecked());

    // A tool acts on one drag and then falls back to None, unchecking its button. Only the press
    // and release points matter, so the outline runs from (100, 50) to (300, 150) and the middle
    // point is ignored.
    dragImage(*sticker, {{100, 50}, {200, 120}, {300, 150}});
    const QImage after = current();
    EXPECT_TRUE(isRed(after.pixel(100, 100))) << "left edge";
    EXPECT_TRUE(isRed(after.pixel(200, 150))) << "bottom edge";
    EXPECT_TRUE(isRed(after.pixel(300, 75))) << "right edge";
    // The interior 105..294 by 55..144 holds no red, so the outline is not filled.
    EXPECT_EQ(redCount(after, QRect(105, 55, 190, 90)), 0) << "no fill";
    EXPECT_EQ(redCount(after, QRect(0, 0, 90, 300)), 0);
    EXPECT_EQ(sticker->currentTool(), StickerTool::None);
    EXPECT_FALSE(rect->isChecked());
    // Each completed tool drag pushes one undo state.
    EXPECT_EQ(sticker->undoDepth(), 1);

    // Without a tool a drag changes nothing and records nothing.
    dragImage(*sticker, {{350, 50}, {500, 200}});
    EXPECT_EQ(current(), after);
    EXPECT_EQ(sticker->undoDepth(), 1);

    // A second click on the selected tool deselects it.
    rect->click();
    // The first click selects the tool, and a second click on the checked button returns to None.
    rect->click();
    EXPECT_EQ(sticker->currentTool(), StickerTool::None);

    // One undo restores the picture from before the rectangle.
    sticker->undo();
    EXPECT_EQ(current(), rgb(original));
}

TEST_F(StickerTest, TinyRectanglesDrawNothingButKeepTheirUndoState)
{
    struct Case {
        QPoint to;
        bool draws;
    };
    // End points one pixel from the start on either axis draw nothing, yet still push an undo
    // state. (102, 102), two pixels along both axes, draws.
    for (const Case &c : {Case{{101, 160}, false}, Case{{160, 101}, false}, Case{{102, 102}, true}}) {
        SCOPED_TRACE(c.to.x());
        // setTool selects without the button. Each case needs it again because the tool falls back
        // after one drag.
        sticker->setTool(StickerTool::Rectangle);
        const int before = sticker->undoDepth();
        dragImage(*sticker, {{100, 100}, c.to});
        EXPECT_EQ(sticker->undoDepth(), before + 1);
        EXPECT_EQ(redCount(current(), QRect(90, 90, 80, 80)) > 0, c.draws);
    }
}

TEST_F(StickerTest, PenStrokeGoesIntoTheImageAndUndoRestoresIt)
{
    button(*sticker, "画笔")->click();
    // The pen follows every move point: (100, 50) lies on the first leg and (150, 100) on the
    // second. (100, 100), on the straight line from press to release, stays untouched.
    dragImage(*sticker, {{50, 50}, {150, 50}, {150, 150}});
    const QImage after = current();
    EXPECT_TRUE(isRed(after.pixel(100, 50)));
    EXPECT_TRUE(isRed(after.pixel(150, 100)));
    EXPECT_FALSE(isRed(after.pixel(100, 100)));
    EXPECT_EQ(sticker->currentTool(), StickerTool::None);
    sticker->undo();
    EXPECT_EQ(current(), rgb(original));
}

TEST_F(StickerTest, ArrowAndMosaic)
{
    button(*sticker, "箭头")->click();
    dragImage(*sticker, {{50, 150}, {250, 150}});
    QImage after = current();
    EXPECT_TRUE(isRed(after.pixel(150, 150)));
    EXPECT_TRUE(isRed(after.pixel(241, 154))) << "head below the shaft";
    EXPECT_TRUE(isRed(after.pixel(241, 146))) << "head above the shaft";
    // (150, 160) is 10 px below the shaft and must stay clear.
    EXPECT_FALSE(isRed(after.pixel(150, 160)));

    button(*sticker, "马赛克")->click();
    dragImage(*sticker, {{400, 100}, {500, 160}});
    after = current();
    // QRect(start, end) spans 101 x 61 pixels: cells of 8.
    const QImage expected = [&] {
        QImage image = rgb(original);
        stickerApplyMosaic(image, QRect(QPoint(400, 100), QPoint(500, 160)));
        return image;
    }();
    // The comparison includes a 10-pixel margin around the area, so changes spilling outside it
    // would also fail.
    EXPECT_EQ(after.copy(390, 90, 120, 80), expected.copy(390, 90, 120, 80));
    // (400, 100) and (407, 107) lie in the same 8-pixel cell.
    EXPECT_EQ(after.pixel(400, 100), after.pixel(407, 107));
    // The arrow and the mosaic push one undo state each.
    EXPECT_EQ(sticker->undoDepth(), 2);
}

TEST_F(StickerTest, DragsLeavingTheImageDrawAtItsBorder)
{
    sticker->setTool(StickerTool::Rectangle);
    // A drag past the image is clamped to its last pixel (599, 299). The rectangle's right and
    // bottom edges therefore fall in the last three columns and rows.
    dragImage(*sticker, {{500, 200}, {900, 600}});
    const QImage after = current();
    EXPECT_GT(redCount(after, QRect(597, 200, 3, 100)), 50) << "right border";
    EXPECT_GT(redCount(after, QRect(500, 297, 100, 3)), 50) << "bottom border";
}

TEST_F(StickerTest, PreviewIsAnOutlineOnly)
{
    // The mosaic tool's drag is held without a release so that the in-progress preview can be
    // inspected, with a text item present.
    sticker->addTextItem(QStringLiteral("note"));
    sticker->setTool(StickerTool::Mosaic);
    send(sticker, QEvent::MouseButtonPress, QPoint(50, 50) + kOffset, Qt::LeftButton, Qt::LeftButton);
    send(sticker, QEvent::MouseMove, QPoint(550, 250) + kOffset, Qt::NoButton, Qt::LeftButton);
    // grab() paints the widget including the preview, which image() does not contain.
    const QImage screen = sticker->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Strips across the top edge at y 50 and the right edge at x 550 contain red; the interior
    // band does not.
    EXPECT_GT(redCount(screen, QRect(QPoint(290, 47) + kOffset, QSize(20, 6))), 0);
    EXPECT_GT(redCount(screen, QRect(QPoint(547, 140) + kOffset, QSize(6, 20))), 0);
    EXPECT_EQ(redCount(screen, QRect(QPoint(60, 60) + kOffset, QSize(480, 180))), 0);
    // Nothing is in the image until the release.
    EXPECT_EQ(current(), rgb(original));
    send(sticker, QEvent::MouseButtonRelease, QPoint(550, 250) + kOffset, Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(current(), rgb(original));
}

TEST_F(StickerTest, OnlyTheLastTwentyStatesCanBeRestored)
{
    QVector<QImage> states{current()};
    for (int i = 0; i < 25; ++i) {
        sticker->setTool(StickerTool::Rectangle);
        // Twenty-five drags, each 15 px wide and 20 px apart, push 25 states but only 20 are kept.
        // Undoing twenty lands on the state after the fifth drag, which is states[5].
        dragImage(*sticker, {{10 + i * 20, 10}, {25 + i * 20, 280}});
        states << current();
    }
    EXPECT_EQ(sticker->undoDepth(), 20);
    for (int i = 0; i < 20; ++i)
        sticker->undo();
    EXPECT_EQ(current(), states.at(5));
    // A 21st undo has nothing left and leaves the image as it is.
    sticker->undo();
    EXPECT_EQ(current(), states.at(5)) << "older states are gone";
}

TEST_F(StickerTest, TextItemsDragPickAndUndo)
{
    sticker->addTextItem(QStringLiteral("first"));
    sticker->addTextItem(QStringLiteral("first"));  // the same box, drawn on top
    ASSERT_EQ(sticker->texts().size(), 2);
    // The second item is the topmost. Its rect is in image coordinates, as the clamp to 600 -
    // width below shows.
    const QRect box = sticker->texts().at(1).rect;
    EXPECT_EQ(sticker->undoDepth(), 0) << "texts record no undo state";

    // The press picks the topmost box; dragging far right stops at the image's right edge.
    const QPoint grip = box.center();
    sticker->setTool(StickerTool::Rectangle);
    // The move is 1000 right and 40 up: x stops where the box's right edge meets the image width
    // of 600, while y moves by the full 40.
    dragImage(*sticker, {grip, grip + QPoint(1000, -40)});
    EXPECT_EQ(sticker->texts().at(0).rect, box);
    EXPECT_EQ(sticker->texts().at(1).rect, QRect(QPoint(600 - box.width(), box.top() - 40), box.size()));
    EXPECT_EQ(current(), rgb(original)) << "the text drag took the press, the tool did not act";
    EXPECT_EQ(sticker->currentTool(), StickerTool::Rectangle);

    // Copies and saves get the texts drawn in; the image itself does not.
    const QImage rendered = rgb(sticker->renderedImage());
    EXPECT_NE(rendered, rgb(original));
    // The top 80 rows match the original, so the moved box lies below them.
    EXPECT_EQ(rendered.copy(0, 0, 600, 80), rgb(original).copy(0, 0, 600, 80));
    // The box background is light: a point 3 px below the moved box's top, at x 485, has a grey
    // value above 200.
    EXPECT_GT(qGray(rendered.pixel(485, box.top() - 40 + 3)), 200) << "inside the moved box";

    // Undo removes texts first, newest first, and only then restores the image.
    dragImage(*sticker, {{20, 250}, {100, 290}});
    ASSERT_EQ(sticker->undoDepth(), 1);
    sticker->undo();
    ASSERT_EQ(sticker->texts().size(), 1);
    EXPECT_EQ(sticker->texts().at(0).rect, box);
    sticker->undo();
    EXPECT_TRUE(sticker->texts().isEmpty());
    // After both texts are gone, the rectangle remains in the image until the third undo.
    EXPECT_NE(current(), rgb(original));
    sticker->undo();
    EXPECT_EQ(current(), rgb(original));
}

TEST(StickerText, BoxWiderThanTheImageStaysAtTheLeft)
{
    StickerWindow narrow(pattern(QSize(100, 400)));
    narrow.show();
    // In a 100-wide image the box is 140 wide at x 8, wider than the image.
    narrow.addTextItem(QStringLiteral("a rather long annotation text"));
    const QRect box = narrow.texts().at(0).rect;
    EXPECT_EQ(box.left(), 8);
    EXPECT_EQ(box.width(), 140);
    // textItemRect maps the item into widget coordinates, so the press lands on the box.
    const QPoint at = narrow.textItemRect(narrow.texts().at(0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&narrow, &press);
    QMouseEvent move(QEvent::MouseMove, at + QPoint(200, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&narrow, &move);
    // Dragging right pins the box's left edge at 0 rather than moving it further.
    EXPECT_EQ(narrow.texts().at(0).rect.left(), 0);
}

TEST_F(StickerTest, TitleBarAboveTheImage)
{
    struct Case {
        int height, bar;
    };
    // The bar height depends on the image height: 42 for 300 and 515, and 50 for 600. The image
    // moves down by the bar and keeps its width.
    for (const Case &c : {Case{600, 50}, Case{515, 42}, Case{300, 42}}) {
        SCOPED_TRACE(c.height);
        StickerWindow s(pattern(QSize(400, c.height)));
        s.addTextItem(QStringLiteral("merged"));
        s.applyTitle(QStringLiteral("Quarterly figures"));
        const QImage titled = rgb(s.image());
        ASSERT_EQ(titled.size(), QSize(400, c.height + c.bar));
        // The bar's corners are the flat background colour (248, 251, 255).
        EXPECT_EQ(titled.pixel(2, 2), qRgb(248, 251, 255));
        EXPECT_EQ(titled.pixel(399, c.bar - 1), qRgb(248, 251, 255));
        EXPECT_EQ(titled.copy(0, c.bar, 60, 20), rgb(pattern(QSize(400, c.height))).copy(0, 0, 60, 20));
        // Some dark title text in the bar, starting 14 px in.
        int dark = 0;
        // Columns 0..13 hold no dark pixel, so the title text starts at x 14 or later. More than
        // 20 dark pixels must follow in x 14..199.
        for (int x = 0; x < 14; ++x)
            for (int y = 0; y < c.bar; ++y)
                dark += qGray(titled.pixel(x, y)) < 100;
        EXPECT_EQ(dark, 0);
        for (int x = 14; x < 200; ++x)
            for (int y = 0; y < c.bar; ++y)
                dark += qGray(titled.pixel(x, y)) < 100;
        EXPECT_GT(dark, 20);
        EXPECT_TRUE(s.texts().isEmpty()) << "texts are part of the image now";

        // Undo gives the image back without the bar, and without the merged text.
        s.undo();
        // Undo restores the exact original pixels and height.
        EXPECT_EQ(rgb(s.image()), rgb(pattern(QSize(400, c.height))));
        EXPECT_TRUE(s.texts().isEmpty());
    }
}

TEST_F(StickerTest, TitleAndTextDialogs)
{
    // The answer must be armed before the call that opens the dialog, because addTitle blocks
    // inside it.
    answerText(QStringLiteral("  Title  "));
    sticker->addTitle();
    // A 300-high image gets a 42-px bar, making 342.
    EXPECT_EQ(sticker->image().height(), 342);

    // Cancelled or blank input changes nothing, not even the text button's state.
    for (bool accept : {false, true}) {
        // Input of spaces only, whether accepted or cancelled.
        answerText(QStringLiteral("   "), accept);
        button(*sticker, "文本")->click();
        EXPECT_TRUE(sticker->texts().isEmpty());
        EXPECT_FALSE(button(*sticker, "文本")->isChecked());
    }
    answerText(QStringLiteral("  hello "));
    button(*sticker, "文本")->click();
    ASSERT_EQ(sticker->texts().size(), 1);
    // Surrounding spaces are trimmed from the text.
    EXPECT_EQ(sticker->texts().at(0).text, QStringLiteral("hello"));
    EXPECT_FALSE(button(*sticker, "文本")->isChecked());
}

TEST_F(StickerTest, SaveAlwaysWritesPngAndCopyCarriesTheTexts)
{
    QTemporaryDir dir;
    sticker->addTextItem(QStringLiteral("saved"));
    const QString jpg = dir.filePath("annotated.jpg");
    ASSERT_TRUE(sticker->saveImageTo(jpg));
    QFile file(jpg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file name ends in .jpg, yet the file starts with the 8-byte PNG signature.
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    file.close();
    // The file is loaded with an explicit PNG format because its suffix suggests JPEG.
    const QImage written(jpg, "PNG");
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), rgb(sticker->renderedImage()));

    // A file that cannot be written is reported, not passed over.
    answerNextModal([](QWidget *modal) { modal->close(); });
    // The failure shows a modal message. It is closed from inside its own loop so that saveImageTo
    // can return false.
    EXPECT_FALSE(sticker->saveImageTo(dir.filePath("missing/folder/x.png")));

    sticker->copyImage();
    // The clipboard gets the rendered image, which has the text item drawn in.
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              rgb(sticker->renderedImage()));
}

TEST_F(StickerTest, CtrlWheelZoomsTheWindow)
{
    sticker->resize(600, 400);
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 100), sticker->mapToGlobal(QPoint(100, 100)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(sticker, &event);
    };
    wheel(120, Qt::ControlModifier);
    // One notch of 120 scales the window by 8 %: 600 x 400 becomes 648 x 432, or 552 x 368 when
    // shrinking.
    EXPECT_EQ(sticker->size(), QSize(648, 432));
    sticker->resize(600, 400);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(sticker->size(), QSize(552, 368));
    wheel(120, Qt::NoModifier);
    // Without Ctrl the wheel leaves the size unchanged.
    EXPECT_EQ(sticker->size(), QSize(552, 368));
    // The minimum size bounds shrinking.
    for (int i = 0; i < 10; ++i)
        wheel(-120, Qt::ControlModifier);
    // Shrinking stops at 520 x 340, the same minimum seen in the initial sizes.
    EXPECT_EQ(sticker->size(), QSize(520, 340));
}

TEST_F(StickerTest, PinToggle)
{
    QPushButton *pin = button(*sticker, "置顶");
    pin->click();
    EXPECT_FALSE(sticker->isPinned());
    // Changing window flags hides a widget in Qt, so the test also checks that the window is shown
    // again.
    EXPECT_FALSE(sticker->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(sticker->isVisible());
    pin->click();
    EXPECT_TRUE(sticker->isPinned());
    EXPECT_TRUE(sticker->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(StickerTest, ContextMenuEntries)
{
    sticker->addTextItem(QStringLiteral("menu"));
    QStringList seen;
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    // The menu's exec blocks, so the timer inspects the popup from inside its loop. It records the
    // six entries, selects the fifth and presses Return.
    QObject::connect(timer, &QTimer::timeout, [&seen, timer] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *a : menu->actions())
            seen << a->text();
        // "撤销" is the fifth entry.
        menu->setActiveAction(menu->actions().at(4));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), sticker->mapToGlobal(QPoint(100, 100)));
    // sendEvent returns only once the menu has closed and the chosen entry has removed the only
    // text item.
    QApplication::sendEvent(sticker, &event);
    EXPECT_EQ(seen, QStringList({"添加文本", "复制图片", "保存图片", "添加标题", "撤销", "关闭贴图"}));
    EXPECT_TRUE(sticker->texts().isEmpty()) << "the chosen entry ran";
}
