#pragma once
#include "http/Exchange.h"
#include "http/HttpResponse.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Makes the replies that take a while but no engine (the history's, read and checked from
// its file) on threads of its own, so that the thread serving the connections (the window's
// GUI thread when the window runs the service) never waits for a file to be read, parsed or
// written: GET / is answered while a large history is made into its download. Each reply
// goes back to its exchange on the serving thread. Builds run side by side with a request's
// recognition, which has its own worker.
class ReplyBuilder : public QObject {
    Q_OBJECT
public:
    using Build = std::function<HttpReply()>;

    explicit ReplyBuilder(QObject *parent = nullptr);
    // stop()
    ~ReplyBuilder() override;

    // Runs build on a builder thread and answers exchange with its reply (500 "server error"
    // when it throws).
    void start(Exchange exchange, Build build);
    // Builds not begun are dropped and those under way waited for; every exchange is
    // answered, with 503 "service stopping" when its build never ran.
    void stop();

private slots:
    void deliver();

private:
    void runBuilds();

    quint64 nextId_ = 1;
    std::map<quint64, Exchange> waiting_;  // the serving thread's
    bool stopped_ = false;                 // the serving thread's
    // Threads started as builds come, up to a small number, and kept until stop().
    std::vector<std::thread> threads_;
    int idleThreads_ = 0;  // under mutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<quint64, Build>> queued_;  // under mutex_
    std::map<quint64, HttpReply> done_;             // filled by the builders, under mutex_
    bool quitting_ = false;                         // under mutex_
};
