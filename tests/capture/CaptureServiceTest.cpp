// The capture service without a display: the region cut every front end uses, and the screen
// held by one capture at a time, whoever asks.
#include "capture/CaptureService.h"
#include "capture/KeptOverlay.h"
#include "capture/OverlaySelection.h"
#include "capture/ScreenClaim.h"
#include "capture/ScreenshotDialog.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Each pixel tells where it was: red is x, green is y.
QPixmap positionScreen()
{
    QImage image(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, 7));
    return QPixmap::fromImage(image);
}

TEST(CaptureService, RegionsAreCutOutOfTheScreenClipped)
{
    const QPixmap screen = positionScreen();
    struct Row {
        const char *what;
        qint64 x, y, w, h;
        QRect part;  // null: nothing on the screen
    } const rows[] = {
        {"inside", 10, 20, 30, 40, QRect(10, 20, 30, 40)},
        {"past the right and bottom edges", 190, 90, 50, 50, QRect(190, 90, 10, 10)},
        {"before the left and top edges", -5, -8, 20, 20, QRect(0, 0, 15, 12)},
        {"no width: the whole screen", 30, 30, 0, 10, QRect(0, 0, 200, 100)},
        {"negative height: the whole screen", 30, 30, 10, -1, QRect(0, 0, 200, 100)},
        {"a width near the int limit does not wrap", 50, 0, INT_MAX, INT_MAX, QRect(50, 0, 150, 100)},
        {"right of the screen", 200, 0, 10, 10, QRect()},
        {"below the screen", 0, 100, 10, 10, QRect()},
        {"ending before the screen starts", -30, 0, 30, 10, QRect()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ScreenPicture cut = cutRegion(screen, row.x, row.y, row.w, row.h);
        if (row.part.isNull()) {
            EXPECT_TRUE(cut.picture.isNull());
            EXPECT_EQ(cut.error, "the region lies outside the screen");
            continue;
        }
        ASSERT_FALSE(cut.picture.isNull()) << cut.error;
        EXPECT_EQ(QRect(cut.originX, cut.originY, cut.picture.width(), cut.picture.height()), row.part);
        EXPECT_EQ(cut.picture.pixel(0, 0), qRgb(row.part.x(), row.part.y(), 7));
        EXPECT_EQ(cut.picture.pixel(cut.picture.width() - 1, cut.picture.height() - 1),
                  qRgb(row.part.right(), row.part.bottom(), 7));
    }
}

TEST(CaptureService, OneCaptureHoldsTheScreenAtATime)
{
    CaptureService capture;
    EXPECT_FALSE(capture.screenTaken());

    // A capture that shows its windows later holds the screen from its request on: the
    // overlay of another front end is refused without being shown.
    ASSERT_TRUE(capture.claimScreen());
    EXPECT_FALSE(capture.claimScreen());
    bool refused = false;
    EXPECT_TRUE(capture.selectRegion(positionScreen(), &refused).isNull());
    EXPECT_TRUE(refused);
    EXPECT_EQ(capture.overlay(), nullptr);
    capture.releaseScreen();
    EXPECT_FALSE(capture.screenTaken());

    // While an overlay runs, the screen is taken: no claim, no second overlay.
    bool checked = false;
    QTimer::singleShot(0, [&] {
        ScreenshotDialog *open = capture.overlay();
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isVisible());
        EXPECT_TRUE(capture.screenTaken());
        EXPECT_FALSE(capture.claimScreen());
        bool second = false;
        EXPECT_TRUE(capture.selectRegion(positionScreen(), &second).isNull());
        EXPECT_TRUE(second);
        EXPECT_EQ(capture.overlay(), open);
        checked = true;
        open->cancelSelection();
    });
    refused = true;
    EXPECT_TRUE(capture.selectRegion(positionScreen(), &refused).isNull());
    EXPECT_FALSE(refused);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(capture.screenTaken());
    EXPECT_EQ(capture.overlay(), nullptr);
    EXPECT_TRUE(capture.claimScreen());
}

// The window's kept overlay speaks for a capture only while it is the overlay open on the
// screen: it holds the screen meanwhile, its answer lets the screen go, and the same window
// hidden between captures says nothing.
TEST(KeptOverlay, AnswersOnlyWhileItIsTheOpenOverlay)
{
    ScreenClaim claim;
    KeptOverlay kept(claim);
    QList<QPixmap> answers;
    QObject::connect(&kept, &KeptOverlay::closed, [&](const QPixmap &image) { answers << image; });
    ASSERT_TRUE(claim.claim());
    kept.open(positionScreen(), false);
    ScreenshotDialog *window = claim.overlay();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }));
    bool refused = false;
    EXPECT_TRUE(selectInOverlay(positionScreen(), claim, &refused).isNull());
    EXPECT_TRUE(refused);

    window->cancelSelection();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].isNull());
    EXPECT_EQ(claim.overlay(), nullptr);
    EXPECT_TRUE(claim.taken()) << "the capture holds the screen until it lets it go";
    claim.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isHidden(); }));

    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 1) << "a kept overlay between captures ended a capture";
    EXPECT_FALSE(claim.taken());
    // The next capture opens the same window again.
    ASSERT_TRUE(claim.claim());
    kept.open(positionScreen(), true);
    EXPECT_EQ(claim.overlay(), window);
    window->cancelSelection();
    EXPECT_EQ(answers.size(), 2);
}

// Where the screen cannot be grabbed, nothing is made ahead for a capture that cannot come.
TEST(CaptureService, KeepingReadyWithoutADisplayMakesNothing)
{
    CaptureService capture;
    capture.keepReady();
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<ScreenshotDialog *>(widget), nullptr);
}

}  // namespace
