#include "dialogs/ThumbnailCache.h"

#include "documents/ImageInput.h"
#include "platform/InputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>

#include <algorithm>

namespace {

// Far more than the history holds; a thumbnail is a few kilobytes.
constexpr int kKeptThumbnails = 1000;

}  // namespace

class ThumbnailCache::Job : public QRunnable {
public:
    Job(ThumbnailCache *cache, const QString &path, const Stamp &stamp)
        : cache_(cache), closing_(cache->closing_), path_(path), stamp_(stamp)
    {}

    void run() override
    {
        const std::shared_ptr<const std::atomic<bool>> closing = closing_;
        const QImage thumbnail = makeThumbnail(path_, [closing] { return closing->load(); });
        // The cache waits for its running work before it goes, and what is posted to it then
        // goes with it.
        ThumbnailCache *cache = cache_;
        const QString path = path_;
        const Stamp stamp = stamp_;
        QMetaObject::invokeMethod(
            cache, [cache, path, stamp, thumbnail] { cache->made(path, stamp, thumbnail); }, Qt::QueuedConnection);
    }

private:
    ThumbnailCache *cache_;
    std::shared_ptr<const std::atomic<bool>> closing_;
    QString path_;
    Stamp stamp_;
};

ThumbnailCache::ThumbnailCache(QObject *parent) : QObject(parent)
{
    // A share of the machine: the window's recognition runs on the global pool meanwhile.
    pool_.setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount() / 2)));
    made_.setMaxCost(kKeptThumbnails);
}

ThumbnailCache::~ThumbnailCache()
{
    pool_.clear();
    closing_->store(true);
    pool_.waitForDone();
}

ThumbnailCache::Stamp ThumbnailCache::stampOf(const QString &path)
{
    // A look at the file's entry only: nothing is opened on the GUI thread.
    const QFileInfo info(path);
    Stamp stamp;
    if (info.exists()) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
    }
    return stamp;
}

bool ThumbnailCache::lookup(const QString &path, QImage *thumbnail, Priority priority)
{
    *thumbnail = QImage();
    if (path.isEmpty())
        return true;
    const Stamp stamp = stampOf(path);
    // Nothing there: nothing to show, and nothing to make.
    if (stamp.size < 0)
        return true;
    if (const Made *known = made_.object(path)) {
        if (known->stamp == stamp) {
            *thumbnail = known->thumbnail;
            return true;
        }
    }
    const int rank = priority == Priority::Soon ? 1 : 0;
    const auto waiting = pending_.constFind(path);
    if (waiting != pending_.constEnd()) {
        // Still queued: to the front of the queue. Already under way: it comes anyway.
        if (priority == Priority::Soon && pool_.tryTake(waiting.value()))
            pool_.start(waiting.value(), rank);
        return false;
    }
    auto *job = new Job(this, path, stamp);
    pending_.insert(path, job);
    pool_.start(job, rank);
    return false;
}

void ThumbnailCache::made(const QString &path, const Stamp &stamp, const QImage &thumbnail)
{
    pending_.remove(path);
    made_.insert(path, new Made{stamp, thumbnail});
    emit ready(path, thumbnail);
}

QImage ThumbnailCache::makeThumbnail(const QString &path, std::function<bool()> stop)
{
    QFile file;
    if (!openRegularFile(file, path))
        return QImage();
    DecodeBudget budget;
    budget.stop = std::move(stop);
    const ImageRead read = readImageWithin(&file, kMaxImagePixels, budget);
    if (read.status != ImageRead::Ok || read.image.isNull())
        return QImage();
    return read.image.scaled(thumbnailSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
