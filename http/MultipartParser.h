#pragma once
#include <QByteArray>
#include <QVector>

#include <string>

// One uploaded file of a multipart/form-data body.
struct MultipartPart {
    // The file's name as the command line writes names (platform/FileNames.h): UTF-8 text in
    // which a byte that is not UTF-8 reads \xNN and a backslash \\, up to a zero byte. Taken
    // from filename*= (RFC 5987, percent-encoded in a named charset) when the part has it,
    // else from filename=; "file" + the part's position among the files when neither names it.
    QByteArray name;
    QByteArray data;
};

// Most parts one upload may carry; the routes refuse more, with tooManyPartsMessage():
// "too many files in one upload (limit 64)".
constexpr int kMaxMultipartParts = 64;
std::string tooManyPartsMessage();

// Splits a multipart body by the boundary of its content type (its parameters in any order
// and letter case, the boundary quoted or not) into the files it carries: the parts that
// have a file name, or whose field is named "file". Other form fields are left out. A part
// without its closing separator is dropped. Stops after maxParts + 1 files so an oversized
// upload can be refused without splitting all of it (a negative maxParts means no bound).
QVector<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentType,
                                      int maxParts = kMaxMultipartParts);
