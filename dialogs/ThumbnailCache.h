#pragma once
#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QRunnable;

// Small pictures of picture files, made off the GUI thread and kept for the next time they
// are asked for. A thumbnail fits thumbnailSize (aspect ratio kept, smooth scaling).
//
// Decoding a screenshot takes tens of milliseconds; a history of a few hundred of them decoded
// on the GUI thread stops the window for seconds. Here the GUI thread only looks the file up:
// a thumbnail already made for the file as it is now (same size, same time of change) is
// handed back at once, anything else is made on the cache's own threads and announced with
// ready().
//
// Files are opened as the program opens pictures: only regular files (a FIFO would keep a
// thread waiting for good), only the picture formats it reads, within its pixel limit. A file
// that cannot be read gets a null thumbnail, kept as well, so it is not tried again until it
// changes.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 54;
    static constexpr int kHeight = 42;
    static QSize thumbnailSize() { return QSize(kWidth, kHeight); }

    explicit ThumbnailCache(QObject *parent = nullptr);
    // Work not yet started is dropped; work under way is stopped (a picture being decoded
    // ends within a read) and waited for.
    ~ThumbnailCache() override;

    enum class Priority { Later, Soon };
    // The thumbnail of the file if it is made: true, and *thumbnail set (null when the file
    // cannot be read as a picture). Otherwise false, and it is being made: ready() follows.
    // Asking again with Priority::Soon puts a file still waiting ahead of the rest.
    bool lookup(const QString &path, QImage *thumbnail, Priority priority = Priority::Later);

    // The thumbnail of one file, made on the calling thread: what the cache's threads run.
    // stop, when given, ends the decoding of the file's picture (a null thumbnail).
    static QImage makeThumbnail(const QString &path, std::function<bool()> stop = {});

signals:
    // The thumbnail of path is made (null when the file cannot be read as a picture).
    void ready(const QString &path, const QImage &thumbnail);

private:
    class Job;
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp &other) const { return size == other.size && modified == other.modified; }
    };
    struct Made {
        Stamp stamp;
        QImage thumbnail;
    };
    static Stamp stampOf(const QString &path);
    void made(const QString &path, const Stamp &stamp, const QImage &thumbnail);

    // Set when the cache goes: its running work stops decoding.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool pool_;
    QCache<QString, Made> made_;
    // Work queued or under way, by path; a queued one may be taken back to queue it sooner.
    QHash<QString, QRunnable *> pending_;
};
