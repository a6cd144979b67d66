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

ReplyBody::ReplyBody() = default;
ReplyBody::~ReplyBody() = default;

void ReplyBody::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (!file_ && memory_.size() + bytes.size() > kInMemoryBytes)
        spill();
    if (file_)
        writeToFile(bytes.constData(), bytes.size());
    else
        memory_ += bytes;
    const int newline = bytes.indexOf('\n');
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
        const QByteArray piece = source.read(kBase64Piece);
        if (piece.isEmpty())
            break;
        append(piece.toBase64());
        if (piece.size() < kBase64Piece)
            break;
    }
    if (!source.atEnd())
        throw std::runtime_error("cannot read back the document for the reply");
}

void ReplyBody::truncate(qint64 size)
{
    if (size >= size_)
        return;
    if (file_) {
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
            if (!file_->seek(size_ - 1) || file_->read(&last, 1) != 1)
                throw writeFailure(*file_);
            lastIsNewline_ = last == '\n';
        } else {
            lastIsNewline_ = memory_.endsWith('\n');
        }
    }
}

bool ReplyBody::endsWithNewline() const
{
    return lastIsNewline_;
}


std::shared_ptr<QFileDevice> ReplyBody::takeFile()
{
    if (!file_)
        spill();
    if (!file_->flush())
        throw writeFailure(*file_);
    std::shared_ptr<QFileDevice> file = std::move(file_);
    memory_ = QByteArray();
    size_ = 0;
    firstNewline_ = -1;
    lastIsNewline_ = false;
    return file;
}

std::shared_ptr<QIODevice> ReplyBody::inTemporaryFile(const QByteArray &bytes)
{
    auto file = newReplyFile();
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush() || !file->seek(0))
        return nullptr;
    return file;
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
    if (file_->write(data, size) != size)
        throw writeFailure(*file_);
}

HttpReply ReplyBody::takeReply(int status, const QByteArray &contentType)
{
    HttpReply reply(status, contentType, QByteArray());
    if (file_) {
        if (!file_->flush())
            throw writeFailure(*file_);
        reply.bodyFile = std::move(file_);
    } else {
        reply.body = std::move(memory_);
    }
    memory_ = QByteArray();
    size_ = 0;
    firstNewline_ = -1;
    lastIsNewline_ = false;
    return reply;
}
