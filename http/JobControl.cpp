#include "http/JobControl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

std::shared_ptr<JobControl> JobControl::create()
{
    return std::shared_ptr<JobControl>(new JobControl());
}

void JobControl::cancel()
{
    cancelled_ = true;
}

void JobControl::throwIfCancelled() const
{
    if (cancelled_)
        throw WorkCancelled();
}

bool JobControl::waitFinished(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

bool JobControl::finished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void JobControl::abandon()
{
    QSet<QString> files;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        files.swap(files_);
    }
    for (const QString &path : qAsConst(files))
        QFile::remove(path);
}

void JobControl::finish(const std::function<void()> &news)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
    // Under the lock: the server abandons the work before it goes away, so while the news
    // is posted the server is still there.
    if (!abandoned_ && news)
        news();
}

bool JobControl::keep(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_)
        return false;
    files_.insert(path);
    return true;
}

void JobControl::forget(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.remove(path);
}

WorkFile::WorkFile(JobControl &control, const QByteArray &data) : control_(control)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/ocr_pdf_XXXXXX.pdf"));
    if (!file.open())
        return;
    // The file is named to the control before it holds anything, so that an abandon from
    // now on removes it.
    if (!control_.keep(file.fileName()))
        throw WorkCancelled();
    file.setAutoRemove(false);
    path_ = file.fileName();
    if (file.write(data) != data.size() || !file.flush()) {
        file.close();
        control_.forget(path_);
        QFile::remove(path_);
        path_.clear();
    }
}

WorkFile::~WorkFile()
{
    if (path_.isEmpty())
        return;
    control_.forget(path_);
    QFile::remove(path_);
}
