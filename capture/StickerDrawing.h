#pragma once
#include <QColor>
#include <QImage>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QRect>

class QPainter;

// The sticker's annotation marks, drawn straight into its image.

// The one colour of every annotation and preview.
QColor stickerAnnotationColor();
// The two back corners of an arrow head at `to`: 14 px back from the tip, 30 degrees to each
// side of the shaft.
QPair<QPointF, QPointF> stickerArrowHead(const QPointF &from, const QPointF &to);
// The shaft with the painter's pen, then a filled head in the annotation colour.
void stickerDrawArrow(QPainter &painter, const QPoint &from, const QPoint &to);
// Side of the mosaic's square cells: a tenth of the shorter side, at least 8 px.
int stickerMosaicBlockSize(const QRect &area);
// Pixelates the area (clipped to the image): each cell takes its centre pixel's colour; the last
// row and column of cells are cut to the area.
void stickerApplyMosaic(QImage &image, const QRect &area);
