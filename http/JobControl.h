#pragma once
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Thrown out of a request's work when the service stops while the work runs. Deliberately
// not a std::exception: the per-file and per-page handlers that turn failures into error
// documents must let it pass.
struct WorkCancelled : PipelineInterrupt {};

// The link between one request's work, running on a worker thread, and the server that waits
// for it on the thread that serves the connections: cancellation, the temporary files the work
// writes, and the news that it has ended. Shared by both, so either may outlive the other.
class JobControl {
public:
    static std::shared_ptr<JobControl> create();

    // The server's side.
    void cancel();
    // Waits up to ms for the work to call finish(); true when it has.
    bool waitFinished(int ms);
    bool finished();
    // The server stops waiting for a work that does not end (a page that will not stop
    // drawing): its temporary files are removed now, it may write no more, and its news
    // will not be delivered.
    void abandon();

    // The work's side.
    bool cancelled() const { return cancelled_.load(); }
    void throwIfCancelled() const;
    // The work has ended: news runs now (it posts to the server) unless the server has
    // abandoned the work. Called once, last.
    void finish(const std::function<void()> &news);

private:
    friend class WorkFile;
    JobControl() = default;
    // False, and nothing kept, once the work is abandoned.
    bool keep(const QString &path);
    void forget(const QString &path);

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool abandoned_ = false;
    QSet<QString> files_;
};

// A private temporary file written for the work (the PDF renderer reads files only), in the
// temporary folder under an unpredictable name, so other local users can neither read nor
// replace the upload. Removed when the object goes, or by JobControl::abandon() when the
// work never gets that far. Throws WorkCancelled when the work has been abandoned.
class WorkFile {
public:
    WorkFile(JobControl &control, const QByteArray &data);
    ~WorkFile();
    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    // Empty when the file could not be written.
    const QString &path() const { return path_; }

private:
    JobControl &control_;
    QString path_;
};
