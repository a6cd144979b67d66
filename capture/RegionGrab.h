#pragma once
#include <QImage>
#include <QPixmap>

#include <string>

// A region of the primary screen as grabbed, before it is recognised.
struct ScreenPicture {
    QImage picture;   // null when the grab failed
    int originX = 0;  // where the picture's top-left corner lies on the screen
    int originY = 0;
    std::string error;  // why the grab failed
};

// The part of screen that the rectangle x, y, w, h (in the picture's pixels) covers, clipped
// to it; w or h of 0 or less mean all of it. A rectangle with no pixel on the picture gives a
// null picture and a reason. The origin is the part's top-left corner in the picture.
// Computed in 64 bits: a width near INT_MAX must not wrap around.
ScreenPicture cutRegion(const QPixmap &screen, qint64 x, qint64 y, qint64 w, qint64 h);

// The region x, y, w, h of the primary screen, as cutRegion reads it, counted from the
// screen's top-left corner in device pixels (the screen's own, whatever scaling Qt applies);
// the origin is where the region lies on the X screen, where XTest places the pointer. GUI
// thread only.
ScreenPicture grabRegion(int x, int y, int w, int h);
