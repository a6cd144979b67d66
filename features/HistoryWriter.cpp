#include "features/HistoryWriter.h"

#include <QFile>

#include <new>
#include <system_error>

namespace features {

using Change = HistoryStore::Change;

HistoryWriter::HistoryWriter(const QString &folder, QObject *parent) : QObject(parent), store_(folder)
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        // No thread to be had (a limit on threads or on memory): changes are written by the
        // thread that makes them, as after finish().
        finished_ = true;
    }
}

HistoryWriter::~HistoryWriter()
{
    finish();
}

void HistoryWriter::append(const QString &content, const QString &imagePath, const QString &textPath,
                           const QDateTime &now)
{
    queue({Change::Kind::Append, HistoryStore::makeEntry(content, imagePath, textPath, now), {}});
}

void HistoryWriter::toggleFavorite(const HistoryStore::EntryRef &entry)
{
    queue({Change::Kind::ToggleFavorite, QJsonObject(), entry});
}

void HistoryWriter::remove(const HistoryStore::EntryRef &entry)
{
    queue({Change::Kind::Remove, QJsonObject(), entry});
}

void HistoryWriter::clear()
{
    queue({Change::Kind::Clear, QJsonObject(), {}});
}

void HistoryWriter::queue(Change change)
{
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.append(std::move(change));
        ++queued_;
        now = finished_;
    }
    if (now)
        writeWaiting();
    else
        changed_.notify_all();
}

void HistoryWriter::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !waiting_.isEmpty() || finishing_; });
            if (waiting_.isEmpty()) {
                // Decided under the lock: a change queued from now on is written by its caller.
                finished_ = true;
                return;
            }
        }
        writeWaiting();
    }
}

void HistoryWriter::writeWaiting()
{
    std::lock_guard<std::mutex> oneAtATime(writingMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_.isEmpty())
        return;
    writing_.swap(waiting_);
    const quint64 upTo = queued_;
    const QVector<Change> batch = writing_;
    lock.unlock();
    // The long part, without the lock: reading, changing and writing the whole file.
    // A history too large for the memory left is a write that failed, as one that cannot be
    // read is: the file stays as it was.
    HistoryStore::Prepared prepared;
    try {
        prepared = store_.prepare(batch);
    } catch (const std::bad_alloc &) {
        prepared = HistoryStore::Prepared();
    }
    lock.lock();
    // The new file takes the name and the changes stop being pending in one step, so that a
    // reader finds them in the file or in writing_, never in both or neither.
    const int changed = prepared.commit();
    writing_.clear();
    lock.unlock();
    // Said before the changes count as done: whoever waits for them has the news with them.
    if (changed > 0)
        emit written(changed);
    else if (changed < 0)
        emit failed();
    lock.lock();
    done_ = upTo;
    lock.unlock();
    changed_.notify_all();
}

HistoryStore::ReadStatus HistoryWriter::read(QJsonArray &entries) const
{
    entries = QJsonArray();
    QFile file;
    QString reason;
    QVector<Change> pending;
    HistoryStore::ReadStatus status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = store_.open(file, &reason);
        pending = writing_ + waiting_;
    }
    if (status == HistoryStore::ReadStatus::Ok)
        status = HistoryStore::readOpened(file, entries, nullptr, &reason);
    // What cannot be read cannot be written either: its changes will fail.
    if (status != HistoryStore::ReadStatus::Unreadable)
        for (const Change &change : pending)
            HistoryStore::applyChange(entries, change);
    return status;
}

void HistoryWriter::waitUntilWritten() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const quint64 target = queued_;
    changed_.wait(lock, [&] { return done_ >= target; });
}

void HistoryWriter::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace features
