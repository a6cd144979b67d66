#pragma once
#include "http/ReplyDiskBudget.h"

#include <QIODevice>

#include <memory>

// A reply's content kept in a temporary file: the file, its size when it was finished, and
// the disk it claims (given back when the file and every reader of it are gone).
struct StoredFile {
    std::shared_ptr<QIODevice> file;
    qint64 size = 0;
    std::shared_ptr<ReplyDiskBudget::Claim> claim;

    // A reader of its own, for one reply.
    std::shared_ptr<QIODevice> reader() const;
};

// A reader of its own over a file that several replies may send at once (a copy of the
// history made once for many clients): each keeps its own position, and the file stays open
// (and its disk claimed) as long as one of them does. It reads size bytes at most, the size
// the file had when it was finished: whatever happens to the file afterwards, the body never
// runs past the length its reply announced. Read on one thread only, the one that serves the
// connections.
class SharedFileReader : public QIODevice {
public:
    explicit SharedFileReader(StoredFile stored);
    qint64 size() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    StoredFile stored_;
};
