#pragma once
#include "http/HttpResponse.h"
#include "http/ReplyDiskBudget.h"
#include "http/SharedFileReader.h"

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
//
// The file's bytes are claimed from the service's reply disk budget as they are written
// (claim): a body that does not fit throws ReplyRefused, and the file it had is let go.
class ReplyBody {
public:
    static constexpr qint64 kInMemoryBytes = 1024 * 1024;

    explicit ReplyBody(ReplyDiskBudget::Claim claim = {});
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
    // Claims room for more bytes still to come (a document to be written at the end), so that
    // a body that would not fit is refused early; throws ReplyRefused as append() does.
    void reserve(qint64 more);

    qint64 size() const { return size_; }
    bool containsNewline() const { return firstNewline_ >= 0; }
    bool endsWithNewline() const;

    // The reply that carries this body, which is spent. A body in a file is sent through a
    // reader of its own (SharedFileReader) that holds the file's claim.
    HttpReply takeReply(int status, const QByteArray &contentType);

    // The body in its temporary file (moved there if it is still in memory), with its claim,
    // which is spent; a failure to write it throws as append() does.
    StoredFile takeFile();

    // bytes in an unnamed temporary file under claim, ready to be read from its start; null
    // when it cannot be made or does not fit.
    static std::shared_ptr<QIODevice> inTemporaryFile(const QByteArray &bytes, ReplyDiskBudget::Claim claim);

private:
    void spill();
    void writeToFile(const char *data, qint64 size);

    ReplyDiskBudget::Claim claim_;
    QByteArray memory_;
    std::shared_ptr<QTemporaryFile> file_;
    qint64 size_ = 0;
    qint64 firstNewline_ = -1;
    bool lastIsNewline_ = false;
};
