/*
 * Wraps SearchablePdfWriter around an unnamed temporary file that is created on the first page.
 * Pages go to the writer as they arrive; the first failure is logged and then every later page is
 * only counted. finish() ends the writer and checks the file. After that, the file is handed out
 * as a device or copied to a path.
 */
#include "documents/SearchablePdfFile.h"

#include "documents/SearchablePdfWriter.h"
#include "platform/FileWriting.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryFile>

#include <exception>

SearchablePdfFile::SearchablePdfFile(const char *logPrefix) : logPrefix_(logPrefix) {}

SearchablePdfFile::~SearchablePdfFile()
{
    // The writer ends its document on the file: it goes first.
    writer_.reset();
}

// Only the first failure is logged; later ones only keep the flag set.
void SearchablePdfFile::fail(const std::string &why)
{
    if (!failed_)
        qDebug().noquote() << logPrefix_ << "PDF generation failed:" << QString::fromStdString(why);
    failed_ = true;
}

void SearchablePdfFile::addPage(const QImage &image, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize)
{
    // Counted before the failure check, so pageCount includes pages that were never written.
    ++pages_;
    if (failed_)
        return;
    try {
        // The file and writer exist only once a page has arrived; with no pages finish() returns
        // false and file() is null.
        if (!writer_) {
            // Unnamed where the system allows it: nothing is left behind, whatever ends the process.
            auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/karvo_pdf_XXXXXX"));
            if (!file->open())
                return fail("cannot create a temporary file: " + file->errorString().toStdString());
            file_ = std::move(file);
            writer_ = std::make_unique<SearchablePdfWriter>(file_.get());
        }
        // Any false from the writer marks the whole document failed, including the white page
        // written for a null image.
        if (!writer_->addPage(image, blocks, pageSize))
            fail("cannot build the document");
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        fail("unknown error");
    }
}

bool SearchablePdfFile::finish()
{
    if (failed_)
        return false;
    if (!writer_)
        return false;
    const bool ended = writer_->finish();
    // The writer is released before the file is checked, so all it wrote on ending has reached the
    // file when flush and error are examined.
    writer_.reset();
    if (!file_->flush() || file_->error() != QFileDevice::NoError) {
        fail("cannot write the document: " + file_->errorString().toStdString());
        return false;
    }
    if (!ended) {
        fail("cannot build the document");
        return false;
    }
    return true;
}

std::shared_ptr<QIODevice> SearchablePdfFile::file() const
{
    return file_;
}

bool SearchablePdfFile::saveAs(const QString &path, QString *error) const
{
    if (!file_)
        return false;
    ReplacingFile target(path);
    if (!target.open(error))
        return false;
    if (!file_->seek(0)) {
        if (error)
            *error = file_->errorString();
        return false;
    }
    // A piece at a time: the document may be larger than memory would like to hold.
    QByteArray piece;
    // Reads 1 MiB at a time. An empty read ends the loop at the end of the file and on a read
    // error alike; the error check below tells the two apart.
    while (!(piece = file_->read(1 << 20)).isEmpty())
        if (!target.write(piece))
            return target.commit(error);
    if (file_->error() != QFileDevice::NoError) {
        if (error)
            *error = file_->errorString();
        return false;
    }
    return target.commit(error);
}
