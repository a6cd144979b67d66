#include "http/ReplyBuilder.h"

#include <QMetaObject>

namespace {

// Two builds at once: a second reader is not held up behind a large history being read, and
// requests beyond that queue (each holds only its own connection) rather than add threads.
constexpr int kBuilderThreads = 2;

}  // namespace

ReplyBuilder::ReplyBuilder(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(kBuilderThreads);
}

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
    waiting_.emplace(id, std::move(exchange));
    // The builder never touches this object's state but done_ (under its lock); the news is
    // posted to this object, which waits for every builder before it goes (stop()).
    pool_.start([this, id, build = std::move(build)] {
        HttpReply reply;
        try {
            reply = build();
        } catch (...) {
            reply = serverErrorReply();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace(id, std::move(reply));
        }
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    });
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
    pool_.clear();
    pool_.waitForDone();
    deliver();
    std::map<quint64, Exchange> left;
    left.swap(waiting_);
    for (auto &entry : left)
        entry.second.answer(jsonError(503, "service stopping"));
}
