#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Notes when a reader waits on a FIFO (a writer can open it without blocking only then), and
// lets that reader go: a window that opened the FIFO on its GUI thread is freed, and found out.
class FifoWatch {
public:
    explicit FifoWatch(const QString &path) : path_(QFile::encodeName(path))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    readerWaited_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoWatch()
    {
        stop_ = true;
        thread_.join();
    }
    bool readerWaited() const { return readerWaited_; }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> readerWaited_{false};
    std::thread thread_;
};
