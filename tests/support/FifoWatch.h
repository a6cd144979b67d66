#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Watches a FIFO that the code under test is handed in place of a file, for the two things the
// program promises about it: it is never read, and no thread of this process ever waits on
// it. Both are told by state that lasts, never by catching a moment: opening the FIFO without
// blocking, seeing it is no file and closing it again is allowed and leaves no trace.
// - Read: the watch keeps a byte in the FIFO (its own reading end holds the buffer while no
//   writer is open); whoever reads takes it, and it stays gone.
// - Waited: a thread blocked opening the FIFO for reading stays blocked until a writer comes,
//   and the kernel names where it waits. The watch notes it and lets it go by opening the
//   writing end once, so that the test ends instead of hanging; the freed reader finds the
//   byte, and then the end of the FIFO.
class FifoWatch {
public:
    explicit FifoWatch(const QString &path) : path_(QFile::encodeName(path))
    {
        reader_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ < 0 || writer < 0 || ::write(writer, "x", 1) != 1)
            broken_ = true;
        if (writer >= 0)
            ::close(writer);
        thread_ = std::thread([this] {
            while (!stop_) {
                if (aThreadWaitsOnAFifo()) {
                    waited_ = true;
                    const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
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
        if (reader_ >= 0)
            ::close(reader_);
    }
    // Whether the watch could not set itself up (a test asserts this false first).
    bool broken() const { return broken_; }
    // Whether someone read the FIFO.
    bool read() const
    {
        int left = 0;
        return !broken_ && ::ioctl(reader_, FIONREAD, &left) == 0 && left == 0;
    }
    // Whether a thread of this process waited on opening it.
    bool waited() const { return waited_; }

private:
    static bool aThreadWaitsOnAFifo()
    {
        DIR *tasks = ::opendir("/proc/self/task");
        if (!tasks)
            return false;
        bool found = false;
        while (const dirent *task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream wchan(std::string("/proc/self/task/") + task->d_name + "/wchan");
            std::string where;
            std::getline(wchan, where);
            found = found || where == "wait_for_partner" || where == "fifo_open";
        }
        ::closedir(tasks);
        return found;
    }

    QByteArray path_;
    int reader_ = -1;
    bool broken_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> waited_{false};
    std::thread thread_;
};
