// Logical and device pixels of a screen: rectangles by their edges, both ways.
#include "platform/ScreenMapping.h"

#include <QPainterPath>

#include <gtest/gtest.h>

inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

struct Case {
    const char *name;
    QRect logical, device;      // the screen
    QRect inLogical, inDevice;  // one rectangle on it
};

TEST(ScreenMapping, RectanglesMapByTheirEdges)
{
    const Case cases[] = {
        {"one to one", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {290, 230, 550, 110}, {290, 230, 550, 110}},
        {"scale 2", {0, 0, 640, 400}, {0, 0, 1280, 800}, {145, 115, 275, 55}, {290, 230, 550, 110}},
        {"scale 2, the whole screen", {0, 0, 640, 400}, {0, 0, 1280, 800}, {0, 0, 640, 400}, {0, 0, 1280, 800}},
        // Qt keeps a scaled screen's corner in device pixels: a second monitor at 1920.
        {"scale 2, screen at 1920",
         {1920, 0, 960, 540},
         {1920, 0, 1920, 1080},
         {2000, 100, 50, 20},
         {2080, 200, 100, 40}},
        // Edges on half pixels round the same way, so neighbours stay neighbours.
        {"scale 1.5, left half", {0, 0, 854, 534}, {0, 0, 1281, 801}, {0, 0, 427, 267}, {0, 0, 641, 401}},
        {"scale 1.5, right half", {0, 0, 854, 534}, {0, 0, 1281, 801}, {427, 267, 427, 267}, {641, 401, 640, 400}},
        // An overlay that shows a picture fitted to it: its own origin against the picture's.
        {"fitted window", {0, 0, 640, 400}, {0, 0, 1280, 800}, {10, 20, 11, 11}, {20, 40, 22, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenMapping m(c.logical, c.device);
        EXPECT_EQ(m.toDevice(c.inLogical), c.inDevice);
        EXPECT_EQ(m.toLogical(c.inDevice), c.inLogical);
        EXPECT_EQ(m.toDevice(c.logical), c.device);
        EXPECT_EQ(m.toLogical(c.device), c.logical);
    }
}

TEST(ScreenMapping, SizesTransformsAndTheOneToOneMapping)
{
    const ScreenMapping twice(QRect(0, 0, 640, 400), QRect(0, 0, 1280, 800));
    EXPECT_DOUBLE_EQ(twice.scaleX(), 2.0);
    EXPECT_DOUBLE_EQ(twice.scaleY(), 2.0);
    EXPECT_EQ(twice.toLogical(QSize(1200, 800)), QSize(600, 400));
    EXPECT_EQ(twice.toLogical(QSize(3, 3)), QSize(2, 2));  // halves round up

    // A free-hand outline lands where its rectangle would.
    QPainterPath path;
    path.moveTo(100, 100);
    path.lineTo(300, 100);
    path.lineTo(200, 250);
    path.closeSubpath();
    EXPECT_EQ(twice.toDeviceTransform().map(path).boundingRect().toAlignedRect(), QRect(200, 200, 400, 300));
    const ScreenMapping shifted(QRect(1920, 0, 960, 540), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(shifted.toDeviceTransform().map(QPointF(2000, 100)), QPointF(2080, 200));

    // Without a screen (no GUI, no primary screen) nothing moves or grows.
    for (const ScreenMapping &same : {ScreenMapping(), ScreenMapping(QRect(), QRect(0, 0, 10, 10))}) {
        EXPECT_EQ(same.toDevice(QRect(5, 6, 7, 8)), QRect(5, 6, 7, 8));
        EXPECT_EQ(same.toLogical(QRect(5, 6, 7, 8)), QRect(5, 6, 7, 8));
        EXPECT_EQ(same.toLogical(QSize(7, 8)), QSize(7, 8));
        EXPECT_TRUE(same.toDeviceTransform().isIdentity());
    }
}

}  // namespace
