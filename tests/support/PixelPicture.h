#pragma once
// What a fake engine was given to read, as a picture of its own.
#include "engine/PixelView.h"

#include <QImage>

inline QImage pictureOf(const PixelView &pixels)
{
    if (!pixels.valid())
        return QImage();
    return QImage(pixels.bgrx, pixels.width, pixels.height, int(pixels.bytesPerLine), QImage::Format_RGB32).copy();
}
