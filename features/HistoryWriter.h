#pragma once
#include "features/HistoryStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace features {

// The window's way to change the history: off the GUI thread, in order, none lost.
//
// Each change is one read-modify-write of the whole file (HistoryStore), which for a history
// near its limit (64 MB) takes seconds: on the GUI thread it would freeze the window and the
// HTTP service it runs. So changes are queued here and written by a thread of the writer's
// own, in the order they came. Changes that come while a write is under way go together into
// the next one: a batch of results costs a few writes, not one each. Nothing queued is lost
// at exit: the writer's end waits for what is queued to be written.
//
// Readers see the file consistent (it is only ever replaced whole, by a rename) and the latest
// changes: read() gives the history as it will be once the changes queued are written, and
// waitUntilWritten() lets a reader that needs the file itself (the service's /history, which
// sends its bytes) wait for them.
//
// The calls are thread-safe; the signals come from the writer's thread.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    explicit HistoryWriter(const QString &folder = historyDir(), QObject *parent = nullptr);
    // finish()
    ~HistoryWriter() override;

    QString folder() const { return store_.folder(); }

    // Queue a change; they return at once.
    void append(const QString &content, const QString &imagePath, const QString &textPath,
                const QDateTime &now = QDateTime::currentDateTime());
    void toggleFavorite(const HistoryStore::EntryRef &entry);
    void remove(const HistoryStore::EntryRef &entry);
    void clear();

    // The history as it will be once every change queued so far is written: the file read as
    // it stands, with the changes not yet in it made on what was read. The status is the
    // file's (HistoryStore::read).
    HistoryStore::ReadStatus read(QJsonArray &entries) const;

    // Returns once every change queued before the call is in the file, or has failed (and
    // the signals that say so have been sent).
    void waitUntilWritten() const;

    // Writes what is queued and ends the writer's thread; changes queued after it are
    // written at once, on the caller's thread.
    void finish();

signals:
    // From the writer's thread. One write of the file: changes is how many changes took
    // effect in it (those that came while the write before was under way go together).
    void written(int changes);
    // Changes could not be written (the history could not be read or written); they are lost,
    // and the file is as it was.
    void failed();

private:
    void queue(HistoryStore::Change change);
    void run();
    // Writes what is waiting as one batch; mutex_ is held only while the new file takes its
    // name.
    void writeWaiting();

    HistoryStore store_;
    // One batch at a time: the writer's thread's, or after finish() its callers'.
    std::mutex writingMutex_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Under mutex_: the changes waiting, those being written, and how many have been queued
    // and are done with (written or failed).
    QVector<HistoryStore::Change> waiting_;
    QVector<HistoryStore::Change> writing_;
    quint64 queued_ = 0;
    quint64 done_ = 0;
    bool finishing_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace features
