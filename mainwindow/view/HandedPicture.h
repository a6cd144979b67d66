#pragma once
#include <QImage>

class QMimeData;

// A picture handed to the window by a drop or a paste is decoded as every other picture is
// (documents/ImageInput.h), from its bytes, and never by Qt's own conversion of clipboard and
// drag data: that one decodes whatever format the other program offers, an SVG among them,
// whose drawing may name the user's own files (a web page dragged or copied from could read
// them back through the recognised text). Files named by a drop or a paste go through the
// pipeline, which reads them the same way.

// The data offers a picture: one decoded already, or the bytes of one in some image format.
bool offersPicture(const QMimeData *data);

// The first picture among the data's image formats that decodes (PNG first); a null image
// when none does. Data made in this process (our own clipboard, a drag from one of our
// windows) holds an already decoded picture and no bytes: that picture is taken as it is.
QImage pictureFromMime(const QMimeData *data);
