/*
 * Draws the sticker's annotation marks straight into the pixels the caller supplies, keeping no
 * state between calls. An arrow is a shaft drawn with the caller's pen plus a filled triangular
 * head, whose two back corners come from stickerArrowHead. A mosaic divides an area into square
 * cells and fills each cell with one colour sampled from that cell.
 */
#include "capture/StickerDrawing.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {
constexpr double kHeadLength = 14.0;
constexpr double kHeadAngle = M_PI / 6.0;
}  // namespace

QColor stickerAnnotationColor()
{
    return QColor(220, 40, 40);
}

QPair<QPointF, QPointF> stickerArrowHead(const QPointF &from, const QPointF &to)
{
    // a is the shaft's direction from `from` to `to`, and each corner lies 14 px back from the tip
    // along a minus or plus 30 degrees. Example: from (0,0) to (100,0) gives a = 0 and corners at
    // about (87.9, 7) and (87.9, -7).
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    return {QPointF(to.x() - kHeadLength * std::cos(a - kHeadAngle), to.y() - kHeadLength * std::sin(a - kHeadAngle)),
            QPointF(to.x() - kHeadLength * std::cos(a + kHeadAngle), to.y() - kHeadLength * std::sin(a + kHeadAngle))};
}

void stickerDrawArrow(QPainter &painter, const QPoint &from, const QPoint &to)
{
    painter.drawLine(from, to);
    const QPair<QPointF, QPointF> head = stickerArrowHead(from, to);
    const QBrush previous = painter.brush();
    painter.setBrush(stickerAnnotationColor());
    // Only the brush is swapped for the head, and it is put back afterwards. The pen stays the
    // caller's, so the head's outline has the shaft's width.
    painter.drawPolygon(QPolygonF({QPointF(to), head.first, head.second}), Qt::OddEvenFill);
    painter.setBrush(previous);
}

int stickerMosaicBlockSize(const QRect &area)
{
    // Example: a 200 x 90 area gives 90 / 10 = 9 px cells, while a 60 x 60 area gives 6, which is
    // raised to 8.
    return qMax(8, qMin(area.width(), area.height()) / 10);
}

void stickerApplyMosaic(QImage &image, const QRect &area)
{
    // The area is clipped first so that every pixel read and filled lies inside the image. An area
    // wholly outside the image does nothing.
    const QRect c = area & image.rect();
    if (c.isEmpty())
        return;
    const int b = stickerMosaicBlockSize(c);
    QPainter painter(&image);
    // Source mode writes the sampled colour, alpha included, as it is instead of blending it over
    // the cell.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int y = c.top(); y <= c.bottom(); y += b) {
        for (int x = c.left(); x <= c.right(); x += b) {
            // Example: a clipped area from x = 0 to 19 with b = 8 gives cells at 0, 8 and 16, with
            // widths 8, 8 and 4.
            const QRect cell(x, y, qMin(b, c.right() - x + 1), qMin(b, c.bottom() - y + 1));
            // Cells never overlap, so a centre pixel is still the original when it is read.
            const QRgb colour = image.pixel((cell.left() + cell.right()) / 2, (cell.top() + cell.bottom()) / 2);
            painter.fillRect(cell, QColor::fromRgba(colour));
        }
    }
}
