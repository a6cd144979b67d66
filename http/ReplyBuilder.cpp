#include "http/ReplyBuilder.h"

#include <QDebug>
#include <QMetaObject>

#include <system_error>

namespace {

// Two builds at once: a second reader is not held up behind a large history being read, and
// requests beyond that queue (each holds only its own connection) rather than add threads.
constexpr int kBuilderThreads = 2;

}  // namespace

ReplyBuilder::ReplyBuilder(QObject *parent) : QObject(parent) {}

ReplyBuilder::~ReplyBuilder()
{
    stop();
}

void ReplyBuilder::start(Exchange exchange, Build build)
{
    if (stopped_) {
        exchange.answer(jsonError(503, "service stopping"));
        return;
    }
    const quint64 id = nextId_++;
    bool needThread = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.emplace_back(id, std::move(build));
        needThread = idleThreads_ < int(queued_.size()) && int(threads_.size()) < kBuilderThreads;
    }
    if (needThread) {
        try {
            threads_.emplace_back([this] { runBuilds(); });
        } catch (const std::system_error &e) {
            // Out of threads: with none at all the build cannot run, and its request is
            // refused; otherwise it waits for one of those there are.
            qWarning().noquote() << "[http] cannot start a reply thread:" << e.what();
            if (threads_.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                queued_.pop_back();
                exchange.answer(jsonError(503, "server out of resources, try again later"));
                return;
            }
        }
    }
    waiting_.emplace(id, std::move(exchange));
    wake_.notify_one();
}

void ReplyBuilder::runBuilds()
{
    // A builder never touches this object's state but what mutex_ guards; the news is posted
    // to this object, which joins every builder before it goes (stop()).
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleThreads_;
        wake_.wait(lock, [this] { return quitting_ || !queued_.empty(); });
        --idleThreads_;
        if (queued_.empty())
            return;
        auto [id, build] = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        HttpReply reply;
        try {
            reply = build();
        } catch (...) {
            reply = serverErrorReply();
        }
        build = nullptr;
        lock.lock();
        done_.emplace(id, std::move(reply));
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
}

void ReplyBuilder::deliver()
{
    std::map<quint64, HttpReply> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done.swap(done_);
    }
    for (auto &entry : done) {
        const auto it = waiting_.find(entry.first);
        if (it == waiting_.end())
            continue;
        Exchange exchange = std::move(it->second);
        waiting_.erase(it);
        exchange.answer(entry.second);
    }
}

void ReplyBuilder::stop()
{
    stopped_ = true;
    {
        // Builds not begun are dropped; those under way end before the threads are joined.
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.clear();
        quitting_ = true;
    }
    wake_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
    threads_.clear();
    deliver();
    std::map<quint64, Exchange> left;
    left.swap(waiting_);
    for (auto &entry : left)
        entry.second.answer(jsonError(503, "service stopping"));
}
