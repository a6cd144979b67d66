#include "http/SharedFileReader.h"

#include <QFileDevice>

SharedFileReader::SharedFileReader(std::shared_ptr<QFileDevice> file) : file_(std::move(file))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 SharedFileReader::size() const
{
    return file_->size();
}

qint64 SharedFileReader::readData(char *data, qint64 maxSize)
{
    // The others moved the file's own position: each read starts from this reader's.
    if (!file_->seek(pos()))
        return -1;
    return file_->read(data, maxSize);
}
