#pragma once
#include <QIODevice>

#include <memory>

class QFileDevice;

// A reader of its own over a file that several replies send at once (the history download
// made once for many clients): each keeps its own position, and the file stays open as long
// as one of them does. Used on one thread only, the one that serves the connections.
class SharedFileReader : public QIODevice {
public:
    explicit SharedFileReader(std::shared_ptr<QFileDevice> file);
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<QFileDevice> file_;
};
