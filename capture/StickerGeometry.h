#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

// Sizes and coordinate mappings of the sticker window. The image is shown scaled to fit the
// area below the toolbar; annotations are kept in image pixels and mapped to the screen only
// for painting and hit tests.

// Window size for an image: large images shrink to fit 860 x 580, small ones grow to fit
// 520 x 320, and the window is never smaller than 520 x 340.
QSize stickerInitialSize(const QSize &image, int toolBarHeight);
// Where a new sticker goes: 20 px below and right of the cursor, or centred in the area when it
// would not fit there, and in any case kept inside the area where possible.
QPoint stickerPlacement(const QSize &window, const QPoint &cursor, const QRect &area);
// The rectangle of the widget into which the image is drawn.
QRect stickerImageRect(const QSize &widget, int toolBarHeight, const QSize &image);
// A widget point as an image pixel; points outside the image land on its border pixels.
QPoint stickerMapToImage(const QRect &imageRect, const QSize &image, const QPoint &widgetPoint);
// An image pixel as a widget point (integer arithmetic, for the drag preview).
QPoint stickerMapToWidget(const QRect &imageRect, const QSize &image, const QPoint &imagePoint);
// A text box (image pixels) on screen; at least 20 x 20 so that it can always be grabbed.
QRect stickerTextItemRect(const QRect &imageRect, const QSize &image, const QRect &box);
// The box of a new text: as wide as the text needs (within limits), centred, 8 px clear of the
// image's left and top edges.
QRect stickerTextBox(const QSize &image, int textAdvance, int fontHeight);
