/*
 * Holds the sticker window's arithmetic; every function works only on its arguments and keeps no
 * state. It sizes the window for an image and places it near the cursor. It finds the rectangle
 * the image takes below the toolbar. It also maps points between widget and image pixels, in both
 * directions, for text boxes, drag previews and drawing tools.
 */
#include "capture/StickerGeometry.h"

#include <QtGlobal>

#include <cmath>

QSize stickerInitialSize(const QSize &image, int toolBarHeight)
{
    QSize s = image;
    // Example: a 1720 x 580 image shrinks to 860 x 290. It is not grown, because 860 is not below
    // 520, and with a 34 px toolbar the window is 860 x max(324, 340) = 860 x 340. A 200 x 100
    // image instead grows to 520 x 260.
    if (s.width() > 860 || s.height() > 580)
        s.scale(860, 580, Qt::KeepAspectRatio);
    if (s.width() < 520 && s.height() < 320)
        s.scale(520, 320, Qt::KeepAspectRatio);
    return QSize(qMax(s.width(), 520), qMax(s.height() + toolBarHeight, 340));
}

QPoint stickerPlacement(const QSize &window, const QPoint &cursor, const QRect &area)
{
    QPoint p = cursor + QPoint(20, 20);
    // The offset window has to fit wholly inside the area; when it does not, it is centred on the
    // area.
    if (!area.contains(QRect(p, window)))
        p = area.center() - QPoint(window.width() / 2, window.height() / 2);
    // Clamps each coordinate between the area's near edge and its far edge less the window's size.
    // When the window is larger than the area, the inner qMax pins it to the left or top edge.
    const int x = qMax(area.left(), qMin(p.x(), qMax(area.left(), area.right() - window.width())));
    const int y = qMax(area.top(), qMin(p.y(), qMax(area.top(), area.bottom() - window.height())));
    return QPoint(x, y);
}

QRect stickerImageRect(const QSize &widget, int toolBarHeight, const QSize &image)
{
    // At least 1 x 1, so the image is never scaled to an empty size, even when the widget is no
    // taller than the toolbar.
    const QSize available(qMax(widget.width(), 1), qMax(widget.height() - toolBarHeight, 1));
    const QSize s = image.scaled(available, Qt::KeepAspectRatio);
    // The image is centred in both directions in the space below the toolbar. Example: a 600 x 434
    // widget, a 34 px toolbar and an 800 x 400 image give 600 x 400 available, a 600 x 300 picture
    // and a top of 34 + 50 = 84.
    return QRect((widget.width() - s.width()) / 2, toolBarHeight + (available.height() - s.height()) / 2, s.width(),
                 s.height());
}

QPoint stickerMapToImage(const QRect &imageRect, const QSize &image, const QPoint &widgetPoint)
{
    if (imageRect.width() < 1 || imageRect.height() < 1 || image.isEmpty())
        return QPoint(0, 0);
    // The offset into the rectangle is scaled by image size over rectangle size and truncated
    // toward zero. Example: a rectangle 400 px wide at left 100 and an 800 px wide image map x =
    // 300 to 800 * 200 / 400 = 400.
    const int x = int(std::trunc(double(image.width()) * (widgetPoint.x() - imageRect.left()) / imageRect.width()));
    const int y = int(std::trunc(double(image.height()) * (widgetPoint.y() - imageRect.top()) / imageRect.height()));
    // Clamped, so a drag that runs past the picture still yields a pixel on its border.
    return QPoint(qBound(0, x, image.width() - 1), qBound(0, y, image.height() - 1));
}

QPoint stickerMapToWidget(const QRect &imageRect, const QSize &image, const QPoint &imagePoint)
{
    // The divisors are at least 1, so an empty image never divides by zero. Integer division then
    // truncates each mapped coordinate.
    const int w = qMax(image.width(), 1);
    const int h = qMax(image.height(), 1);
    return QPoint(imageRect.left() + imageRect.width() * imagePoint.x() / w,
                  imageRect.top() + imageRect.height() * imagePoint.y() / h);
}

QRect stickerTextItemRect(const QRect &imageRect, const QSize &image, const QRect &box)
{
    if (!imageRect.isValid() || image.isEmpty())
        return QRect();
    const double w = qMax(image.width(), 1);
    const double h = qMax(image.height(), 1);
    // Position and size are each scaled from image pixels by rectangle over image size. Only the
    // size gets the 20 px floor; the position is left where it maps.
    const int left = imageRect.left() + int(std::trunc(imageRect.width() * box.left() / w));
    const int top = imageRect.top() + int(std::trunc(imageRect.height() * box.top() / h));
    const int width = qMax(20, int(std::trunc(box.width() * imageRect.width() / w)));
    const int height = qMax(20, int(std::trunc(imageRect.height() * box.height() / h)));
    return QRect(left, top, width, height);
}

QRect stickerTextBox(const QSize &image, int textAdvance, int fontHeight)
{
    // Width is the text advance plus 28 px, capped at the image width less 20 but never capped
    // below 140, and at least 120. Example: a 500 px image with a 300 px text gives min(480, 328)
    // = 328, and a 50 px text gives 78, raised to 120.
    const int width = qMax(120, qMin(qMax(image.width() - 20, 140), textAdvance + 28));
    const int height = qMax(34, fontHeight + 12);
    // Centred, but no nearer than 8 px to the left or top. On an image narrower than the box, the
    // box runs past the right edge.
    const int left = qMax(8, (image.width() - width) / 2);
    const int top = qMax(8, (image.height() - height) / 2);
    return QRect(left, top, width, height);
}
