#include "http/SharedFileReader.h"

std::shared_ptr<QIODevice> StoredFile::reader() const
{
    return std::make_shared<SharedFileReader>(*this);
}

SharedFileReader::SharedFileReader(StoredFile stored) : stored_(std::move(stored))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 SharedFileReader::size() const
{
    return stored_.size;
}

bool SharedFileReader::atEnd() const
{
    return pos() >= stored_.size;
}

qint64 SharedFileReader::readData(char *data, qint64 maxSize)
{
    const qint64 left = stored_.size - pos();
    if (left <= 0)
        return 0;
    // The others moved the file's own position: each read starts from this reader's.
    if (!stored_.file->seek(pos()))
        return -1;
    return stored_.file->read(data, qMin(maxSize, left));
}
