#pragma once
#include "engine/JpegScans.h"

#include <QByteArray>
#include <QSize>

#include <string>

class QIODevice;

// What a picture file's own structure says, read without decoding a pixel. Qt's readers
// answer the size from the outer header, which for some formats is not the picture they go on
// to decode: an icon's directory names 256 x 256 around an embedded PNG of any size, and a GIF
// is decoded onto its whole logical screen while the reader reports its first frame. And a
// few of them decode a file whose data stops early as if the rest were there (BMP, GIF, the
// colour data of an icon). (A JPEG is read by the program itself, documents/JpegReader.h,
// which tells a cut scan as it decodes.)
//
// Each function reads the device from wherever it needs and leaves it where it was; a device
// that cannot seek is not looked into (an empty size, no problem found).

// The size of the picture the reader of format (Qt's name for it) will decode, where that is
// larger than what its header reports: the picture inside an icon or cursor ("ico"); the
// logical screen or the first frame's extent of a GIF, whichever is larger. Empty for the
// other formats, or when the structure does not tell.
QSize innerPictureSize(const QByteArray &format, QIODevice *device);

// Whether the device holds an icon or cursor directory whose first entry leads to a picture
// (a PNG, or a BMP header): what tells an icon from other data that begins as one does.
bool iconDirectoryHoldsPicture(QIODevice *device);

// Why the data of the picture the reader will decode ends before that picture does ("the BMP
// data ends before the picture does"), or empty when it is all there or the format is not
// looked into. Looked into: BMP (its rows, or its run-length codes up to the end-of-picture
// code), GIF (the blocks up to the end of its first frame), icons (the colour data of the
// picture inside, and the mask that is its only transparency).
std::string pictureEndsEarly(const QByteArray &format, QIODevice *device);

// The scans of the JPEG on the device (engine/JpegScans.h), counted over its bytes read from its
// start a piece at a time, without decoding them; the device's position is kept.
JpegScanCount jpegScans(QIODevice *device);
