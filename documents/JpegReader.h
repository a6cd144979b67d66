#pragma once
#include "documents/ImageRead.h"

#include <functional>

class QIODevice;

// JPEG pictures, read with libjpeg (the library Qt's own reader uses) by the program itself,
// for two things Qt's reader cannot do. Its decoding can be ended anywhere: libjpeg reports its
// progress every row of blocks of every scan, while a progressive JPEG's scans are a hundred
// bytes each that take a tenth of a second apiece over a large picture, so that reads of the
// data come too seldom to end it by. And a scan whose data ends early is told as it is decoded
// (Qt's reader fills the rest with grey): when the data ends, the decoder is handed an end
// marker, and one that still needs bits of the scan reports that it met a marker; so does one
// whose scan meets an end marker the file itself holds (a cut file closed with one). An
// arithmetic decoder says nothing, so its scan counts as cut when it meets a marker (the end
// of the data, or one the file holds) before its last row of blocks. A scan that is whole needs none, so a file that lacks only its two-byte
// end marker is read, as viewers read it. The pixels are those of Qt's reader: grey pictures as Format_Grayscale8, colour as
// Format_RGB32, CMYK turned into RGB as Qt turns it; no orientation tag is applied.

// Reads the JPEG from the device's start. spent is asked as the decoder goes: once true the
// decoding ends and gives no picture (the caller knows why). A picture whose data ends before
// it does is Undecodable with the problem "the JPEG data ends before the picture does".
ImageRead readJpegPicture(QIODevice *device, const std::function<bool()> &spent);
