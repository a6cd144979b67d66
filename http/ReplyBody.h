#pragma once
#include "http/HttpResponse.h"

#include <QByteArray>

#include <memory>
#include <string>

class QFileDevice;
class QIODevice;
class QTemporaryFile;

// A reply body as a route writes it, piece by piece: in memory while it is small, moved to
// an unnamed temporary file once it grows past kInMemoryBytes, so a reply that carries whole
// documents (a searchable PDF in Base64) never has to fit in memory. A write that fails (the
// disk is full, no temporary folder) throws std::runtime_error.
class ReplyBody {
public:
    static constexpr qint64 kInMemoryBytes = 1024 * 1024;

    ReplyBody();
    ~ReplyBody();
    ReplyBody(const ReplyBody &) = delete;
    ReplyBody &operator=(const ReplyBody &) = delete;

    void append(const QByteArray &bytes);
    void append(const std::string &bytes);
    // The whole content of source, from its start, in standard Base64 (RFC 4648 alphabet,
    // "=" padding, no line breaks), read and written a piece at a time.
    void appendBase64(QIODevice &source);
    // Drops what was written after the first size bytes.
    void truncate(qint64 size);

    qint64 size() const { return size_; }
    bool containsNewline() const { return firstNewline_ >= 0; }
    bool endsWithNewline() const;

    // The reply that carries this body, which is spent.
    HttpReply takeReply(int status, const QByteArray &contentType);

    // The body in its temporary file (moved there if it is still in memory), which is spent;
    // a failure to write it throws as append() does.
    std::shared_ptr<QFileDevice> takeFile();

    // bytes in an unnamed temporary file, read from its start; null when it cannot be made.
    static std::shared_ptr<QIODevice> inTemporaryFile(const QByteArray &bytes);

private:
    void spill();
    void writeToFile(const char *data, qint64 size);

    QByteArray memory_;
    std::shared_ptr<QTemporaryFile> file_;
    qint64 size_ = 0;
    qint64 firstNewline_ = -1;
    bool lastIsNewline_ = false;
};
