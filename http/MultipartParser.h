#pragma once
#include <QByteArray>
#include <QVector>

#include <string>

// One part of a multipart/form-data body: an uploaded file, or a plain field whose value is
// taken for one (a picture sent as a field's value).
struct MultipartPart {
    // The name as the client sent it, every byte of it (a zero byte too: the JSON writers
    // escape it): taken from filename*= (RFC 5987, percent-encoded in a named charset) when the
    // part has it, else from filename=; "file" + the part's position in the list when neither
    // names it. Text as sent (a backslash stays one); only a byte that is not part of valid
    // UTF-8 reads U+FFFD, since the name goes into JSON, which is UTF-8.
    QByteArray name;
    QByteArray data;
};

// Most parts one upload may carry; the routes refuse more, with tooManyPartsMessage():
// "too many files in one upload (limit 64)".
constexpr int kMaxMultipartParts = 64;
std::string tooManyPartsMessage();

// Splits a multipart body by the boundary of its content type (its parameters in any order
// and letter case, the boundary quoted or not) into its parts. Every complete part counts,
// whatever its field is named, file or plain field, empty or not; a part without its
// closing separator is dropped. Stops after
// maxParts + 1 parts so an oversized upload can be refused without splitting all of it (a
// negative maxParts means no bound).
QVector<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentType,
                                      int maxParts = kMaxMultipartParts);
