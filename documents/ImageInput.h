#pragma once
#include <QImage>
#include <QPixmap>
#include <vector>

// Pictures reach the engine as BMP bytes, and transparent areas count as white: the engine
// would otherwise see whatever colour the transparent pixels happen to hold.

std::vector<unsigned char> imageToBmpOnWhite(const QImage &image);
// The pixels that decoding imageToBmpOnWhite's bytes gives, as 32-bit pixels
// (QImage::Format_RGB32), for handing a picture to the engine without a file format between.
QImage imageOnWhite(const QImage &image);
std::vector<unsigned char> pixmapToBmpOnWhite(const QPixmap &pixmap);
// BMP bytes of a picture as it stands (for pages the renderer already painted on white).
std::vector<unsigned char> imageToBmp(const QImage &image);
QByteArray imageToPng(const QImage &image);
