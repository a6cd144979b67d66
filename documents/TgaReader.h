#pragma once
#include "documents/ImageRead.h"

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Truevision TGA pictures. The format has no signature in front, and Qt's detection takes
// most of them for a cursor (a TGA begins 00 00 02 00 when it has no identification text);
// Qt's own TGA reader, moreover, reads only uncompressed colour pictures that end in the
// format's later footer. These read every kind the format has: colour-mapped, true-colour and
// grey pictures, each as they are or run-length coded, with or without the footer.

// Whether the device, from its start, holds a TGA picture: a header that makes sense as one
// and that is not an icon's directory (qtFormat: what Qt's detection made of the content).
bool isTgaPicture(QIODevice *device, const QByteArray &qtFormat);

// Reads the TGA picture from the device's start, refused from its header over maxPixels and
// refused (Undecodable, with the problem) when its data ends before the picture does.
ImageRead readTgaPicture(QIODevice *device, qint64 maxPixels);
