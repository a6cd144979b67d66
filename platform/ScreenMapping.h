#pragma once
#include <QRect>
#include <QSize>
#include <QTransform>

// How a rectangle of logical pixels lies on a rectangle of device pixels.
//
// Qt lays out widgets, paints and reports the pointer in logical pixels, which it scales from
// the screen's device pixels when QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or scaling from
// Xft.dpi is in effect. The screen grab, the X server's window queries and XTest input all
// count device pixels. Whatever crosses from one to the other goes through a mapping, so that
// the two sides agree to the pixel on where a rectangle begins and ends.
//
// Rectangles are mapped by their edges (left and right, top and bottom, the far edges
// exclusive), each rounded to the nearest pixel: rectangles that touch keep touching, and the
// whole logical rectangle maps onto the whole device rectangle.
class ScreenMapping {
public:
    // One to one.
    ScreenMapping() = default;
    // The logical rectangle shown on the device rectangle; an empty one maps one to one.
    ScreenMapping(const QRect &logical, const QRect &device);

    QRect logical() const { return logical_; }
    QRect device() const { return device_; }
    // Device pixels per logical pixel, across and down.
    qreal scaleX() const { return scaleX_; }
    qreal scaleY() const { return scaleY_; }

    QRect toDevice(const QRect &logical) const;
    QRect toLogical(const QRect &device) const;
    // A size, for a picture that has no place on the screen (yet).
    QSize toLogical(const QSize &device) const;
    // Logical coordinates to device ones, for outlines that are not rectangles.
    QTransform toDeviceTransform() const;

private:
    QRect logical_;
    QRect device_;
    qreal scaleX_ = 1.0;
    qreal scaleY_ = 1.0;
};
