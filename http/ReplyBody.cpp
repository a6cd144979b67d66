/*
 * Holds a reply body in memory until it would pass kInMemoryBytes, then spill() moves it to an
 * unnamed temporary file, where every later write goes. writeToFile claims each write from the
 * disk budget before writing it. The body's size, first newline offset and whether it ends in a
 * newline are kept alongside, so routes can test or truncate it. takeReply or takeFile spends the
 * body.
 */
#include "http/ReplyBody.h"

#include <QDir>
#include <QTemporaryFile>

#include <stdexcept>

namespace {

// A multiple of 3, so that the Base64 of each piece joins the next without padding.
constexpr qint64 kBase64Piece = 3 * 64 * 1024;

std::runtime_error writeFailure(const QFileDevice &file)
{
    return std::runtime_error("cannot write the reply to a temporary file: " + file.errorString().toStdString());
}

// Unnamed where the system allows it: nothing is left behind, whatever ends the process.
std::shared_ptr<QTemporaryFile> newReplyFile()
{
    return std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/karvo_reply_XXXXXX"));
}

}  // namespace

ReplyBody::ReplyBody(ReplyDiskBudget::Claim claim) : claim_(std::move(claim)) {}
ReplyBody::~ReplyBody() = default;

void ReplyBody::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The spill comes before the write that would cross the limit: with 1 MiB minus 10 bytes held,
    // appending 20 moves all of it to the file.
    if (!file_ && memory_.size() + bytes.size() > kInMemoryBytes)
        spill();
    if (file_)
        writeToFile(bytes.constData(), bytes.size());
    else
        memory_ += bytes;
    const int newline = bytes.indexOf('\n');
    // An offset in the whole body (the size before this append plus the offset within bytes), set
    // only by the first newline ever written.
    if (firstNewline_ < 0 && newline >= 0)
        firstNewline_ = size_ + newline;
    lastIsNewline_ = bytes.endsWith('\n');
    size_ += bytes.size();
}

void ReplyBody::append(const std::string &bytes)
{
    append(QByteArray::fromRawData(bytes.data(), int(bytes.size())));
}

void ReplyBody::appendBase64(QIODevice &source)
{
    if (!source.seek(0))
        throw std::runtime_error("cannot read back the document for the reply");
    for (;;) {
        // A full piece of 196608 bytes gives exactly 262144 Base64 characters, so only the last,
        // short piece carries padding.
        const QByteArray piece = source.read(kBase64Piece);
        if (piece.isEmpty())
            break;
        append(piece.toBase64());
        if (piece.size() < kBase64Piece)
            break;
    }
    // A short or empty read also ends the loop; atEnd() tells a finished file from a read that
    // failed midway.
    if (!source.atEnd())
        throw std::runtime_error("cannot read back the document for the reply");
}

void ReplyBody::truncate(qint64 size)
{
    // A size at or past the current one leaves the body as it is.
    if (size >= size_)
        return;
    if (file_) {
        // The claim keeps what it has: the body usually grows again at once.
        if (!file_->resize(size) || !file_->seek(size))
            throw writeFailure(*file_);
    } else {
        memory_.truncate(int(size));
    }
    size_ = size;
    if (firstNewline_ >= size_)
        firstNewline_ = -1;
    lastIsNewline_ = false;
    if (size_ > 0) {
        if (file_) {
            char last = 0;
            // Reading the last byte leaves the file position at size_, so the next append
            // continues at the new end.
            if (!file_->seek(size_ - 1) || file_->read(&last, 1) != 1)
                throw writeFailure(*file_);
            lastIsNewline_ = last == '\n';
        } else {
            lastIsNewline_ = memory_.endsWith('\n');
        }
    }
}

void ReplyBody::reserve(qint64 more)
{
    // The claim covers the whole total, size_ plus more, not only the increase.
    claim_.cover(size_ + more);
}

bool ReplyBody::endsWithNewline() const
{
    return lastIsNewline_;
}

StoredFile ReplyBody::takeFile()
{
    // A body still in memory is spilled first, so the result always has a file.
    if (!file_)
        spill();
    if (!file_->flush())
        throw writeFailure(*file_);
    StoredFile stored;
    stored.size = size_;
    stored.file = std::move(file_);
    // The claim moves with the file, held by the reader for as long as the file is read.
    stored.claim = std::make_shared<ReplyDiskBudget::Claim>(std::move(claim_));
    memory_ = QByteArray();
    size_ = 0;
    firstNewline_ = -1;
    lastIsNewline_ = false;
    return stored;
}

std::shared_ptr<QIODevice> ReplyBody::inTemporaryFile(const QByteArray &bytes, ReplyDiskBudget::Claim claim)
{
    try {
        ReplyBody body(std::move(claim));
        // Spilling first puts even a few bytes in a file.
        body.spill();
        body.append(bytes);
        return body.takeFile().reader();
    } catch (...) {
        return nullptr;
    }
}

void ReplyBody::spill()
{
    auto file = newReplyFile();
    if (!file->open())
        throw std::runtime_error("cannot create a temporary file for the reply: " + file->errorString().toStdString());
    file_ = std::move(file);
    writeToFile(memory_.constData(), memory_.size());
    memory_ = QByteArray();
}

void ReplyBody::writeToFile(const char *data, qint64 size)
{
    // The claim covers the file's size after this write and is made before writing, so a refused
    // body throws before the file grows.
    claim_.cover(file_->pos() + size);
    if (file_->write(data, size) != size)
        throw writeFailure(*file_);
}

HttpReply ReplyBody::takeReply(int status, const QByteArray &contentType)
{
    HttpReply reply(status, contentType, QByteArray());
    if (file_) {
        reply.bodyFile = takeFile().reader();
        return reply;
    }
    // A body still in memory is sent as it is, with no claim held.
    reply.body = std::move(memory_);
    memory_ = QByteArray();
    size_ = 0;
    firstNewline_ = -1;
    lastIsNewline_ = false;
    return reply;
}
