#pragma once
#include <QByteArray>
#include <QImage>

class QMimeData;

// A picture handed to the window by a drop or a paste is decoded as every other picture is
// (documents/ImageInput.h), from its bytes, and never by Qt's own conversion of clipboard and
// drag data: that one decodes whatever format the other program offers, an SVG among them,
// whose drawing may name the user's own files (a web page dragged or copied from could read
// them back through the recognised text). Nor is it decoded here, on the GUI thread: a
// picture of a couple of megabytes can take minutes to decode, so its bytes go to the
// recognition, which decodes them on its worker within the decoding budget. Files named by a
// drop or a paste go through the pipeline, which reads them the same way.

// The data offers a picture: one decoded already, or the bytes of one in some image format.
bool offersPicture(const QMimeData *data);

// What the data hands over as its picture: the bytes of its first image format whose content
// is a picture in a format the program reads (PNG first; told from a few bytes, not decoded),
// or, for data made in this process (our own clipboard, a drag from one of our windows), the
// picture it holds already decoded. Both empty when there is neither.
struct HandedPicture {
    QByteArray bytes;
    QImage decoded;
    bool isEmpty() const { return bytes.isEmpty() && decoded.isNull(); }
};
HandedPicture pictureFromMime(const QMimeData *data);
