// A program that stays on to capture readies its first capture long before it, under Xvfb: the
// grab reads into the memory readied for it, and the overlay shows through the window and
// backing store made for it, as every later capture does.
#include "capture/CaptureService.h"
#include "capture/ScreenshotDialog.h"
#include "platform/ScreenGrab.h"
#include "tests/support/AttachedSegments.h"
#include "XInput.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace xinput;

namespace {

// The overlay a service keeps between captures: a hidden top-level overlay.
ScreenshotDialog *hiddenOverlay()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<ScreenshotDialog *>(widget))
            if (!overlay->isVisible())
                return overlay;
    return nullptr;
}

// The memory the backing store paints into.
const uchar *storeBits(QWidget *window)
{
    QBackingStore *store = window->backingStore();
    if (!store || store->size() != window->size())
        return nullptr;
    return static_cast<QImage *>(store->paintDevice())->constBits();
}

}  // namespace

TEST(CaptureService, TheFirstCaptureTakesWhatWasReadied)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const size_t screenBytes = size_t(screen.width()) * 4 * size_t(screen.height());
    const SegmentMap before = attachedSegments();
    CaptureService service;
    service.keepReady();
    // The grab's memory, readied off the GUI thread; the overlay's window and backing store,
    // made and hidden on it. The segment is there from the readying's start, but it is the
    // next grab's only once the readying is done: a grab before takes memory of its own.
    ASSERT_TRUE(service.readyingGrab());
    ASSERT_TRUE(waitFor([&] { return !service.readyingGrab(); }));
    const SegmentMap readied = addedSegments(before, attachedSegments());
    ASSERT_EQ(readied.size(), 1u);
    ASSERT_GE(readied.begin()->second, screenBytes);
    ScreenshotDialog *kept = nullptr;
    const uchar *keptBits = nullptr;
    ASSERT_TRUE(waitFor([&] { return (kept = hiddenOverlay()) && (keptBits = storeBits(kept)); }));
    EXPECT_EQ(kept->size(), screen);

    // The first capture: the grab lands in the readied memory...
    const ScreenPicture grab = grabRegion(0, 0, 0, 0);
    ASSERT_FALSE(grab.picture.isNull()) << grab.error;
    EXPECT_EQ(quintptr(grab.picture.constBits()), readied.begin()->first) << "the grab took other memory";
    EXPECT_TRUE(addedSegments(before, attachedSegments()) == readied);

    // ...and the overlay that shows it is the one made ahead, painting where it was readied.
    ASSERT_TRUE(service.claimScreen());
    service.openOverlay(QPixmap::fromImage(grab.picture), false);
    ASSERT_TRUE(waitFor([&] {
        return service.overlay() && service.overlay()->isVisible() && service.overlay()->windowHandle()->isExposed();
    }));
    EXPECT_EQ(service.overlay(), kept);
    EXPECT_EQ(storeBits(kept), keptBits) << "the overlay painted into a new backing store";
    service.overlay()->cancelSelection();
    ASSERT_TRUE(waitFor([&] { return service.overlay() == nullptr; }));
    service.releaseScreen();
}
