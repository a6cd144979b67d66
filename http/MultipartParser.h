#pragma once
#include <QByteArray>
#include <QVector>

#include <string>

// One uploaded part of a multipart/form-data body.
struct MultipartPart {
    QByteArray name;  // filename="..." as sent, else "file" + 1-based position
    QByteArray data;
};

// Most parts one upload may carry; the routes refuse more, with tooManyPartsMessage():
// "too many files in one upload (limit 64)".
constexpr int kMaxMultipartParts = 64;
std::string tooManyPartsMessage();

// Splits a multipart body by the boundary of its content type. Every complete part
// counts, file or plain field; a part without its closing separator is dropped. Stops
// after maxParts + 1 parts so an oversized upload can be refused without splitting all of
// it (a negative maxParts means no bound).
QVector<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentType,
                                      int maxParts = kMaxMultipartParts);
