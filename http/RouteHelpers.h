#pragma once
// Image and document steps shared by the recognition routes.
#include "engine/OcrBlock.h"
#include "http/HttpResponse.h"

#include <QByteArray>
#include <QImage>

#include <stdexcept>
#include <string>
#include <vector>


// A reply carrying the error document {"code":1,"msg":message}.
HttpReply jsonError(int status, const char *message);
// 503 with "OCR engine busy, try again later": the engine is in use (by another request or
// by the owner that lends it); the client may try again in a second.
HttpReply engineBusyReply();

// An input the routes refuse; its message goes into the file's error document.
struct InputRejected : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes up to the first zero byte, as the JSON writers take names.
std::string upToZero(const QByteArray &bytes);

// Decodes an encoded image, the format taken from the content. Throws InputRejected with
// "cannot decode image", or when the picture has more than kMaxImagePixels pixels (checked
// from the header before decoding where the format tells its size up front).
QImage decodeImage(const QByteArray &bytes);

// Layout never fails a request: a failure is logged under what and the blocks stay as the
// layout step left them.
void applyLayoutLogged(std::vector<OcrBlock> &blocks, const std::string &strategy, const QString &what);
