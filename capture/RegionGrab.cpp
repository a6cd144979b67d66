/*
 * Turns a requested rectangle into a picture of part of the screen. grabRegion grabs the whole
 * primary screen, and cutRegion clips the rectangle to it and copies it out. grabRegion then moves
 * the origin from picture pixels to the X screen's device pixels. A failure comes back as an error
 * string and a null picture.
 */
#include "capture/RegionGrab.h"

#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <algorithm>

ScreenPicture cutRegion(const QPixmap &screen, qint64 x, qint64 y, qint64 w, qint64 h)
{
    ScreenPicture out;
    qint64 left = 0, top = 0, right = screen.width(), bottom = screen.height();
    // Clipping example: x=-10 and w=50 on a screen 100 wide give left 0 and right 40.
    if (w > 0 && h > 0) {
        left = std::max<qint64>(x, 0);
        top = std::max<qint64>(y, 0);
        right = std::min<qint64>(x + w, screen.width());
        bottom = std::min<qint64>(y + h, screen.height());
    }
    if (right <= left || bottom <= top) {
        // An empty cut would otherwise come back as the whole screen.
        out.error = "the region lies outside the screen";
        return out;
    }
    const QRect part(int(left), int(top), int(right - left), int(bottom - top));
    // A rectangle that covers the whole picture reuses the screen pixmap instead of copying it.
    const QPixmap picture = part == screen.rect() ? screen : screen.copy(part);
    if (picture.isNull()) {
        out.error = "the region cannot be cut out of the screen picture";
        return out;
    }
    out.picture = picture.toImage();
    out.originX = part.x();
    out.originY = part.y();
    return out;
}

ScreenPicture grabRegion(int x, int y, int w, int h)
{
    ScreenPicture out;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) {
        out.error = "there is no primary screen";
        return out;
    }
    QString why;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&why);
    if (screen.isNull()) {
        out.error = why.toStdString();
        return out;
    }
    out = cutRegion(screen, x, y, w, h);
    // Device pixels of the X screen, where XTest places the pointer.
    const QPoint screenOrigin = ScreenGrab::primaryMapping().device().topLeft();
    // cutRegion's origin is relative to the grabbed picture, and adding the screen's device
    // top-left gives X screen coordinates.
    out.originX += screenOrigin.x();
    out.originY += screenOrigin.y();
    return out;
}
