/*
 * Writes a searchable PDF page by page, either into a temporary file or into a fresh file beside
 * the input that is named only on completion. The factories choose the destination, and start()
 * opens it and creates the PdfTextLayer writer; addPage() starts it itself when the front end did
 * not. finish() ends the writer, checks that the device took every byte and commits a beside()
 * file. Afterwards file(), saveAs() or writtenPath() give the result. Every failure goes through
 * fail(), which keeps the first and makes later calls do nothing.
 */
#include "pipeline/SearchablePdfOutput.h"

#include "documents/PdfTextLayer.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/ConsoleLines.h"
#include "platform/FileWriting.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryFile>

std::unique_ptr<SearchablePdfOutput> SearchablePdfOutput::temporary(const char *logPrefix)
{
    std::unique_ptr<SearchablePdfOutput> output(new SearchablePdfOutput());
    // Only the pointer is stored, so the prefix text must outlive this object.
    output->logPrefix_ = logPrefix;
    return output;
}

std::unique_ptr<SearchablePdfOutput> SearchablePdfOutput::beside(const QString &folder, const QString &stem)
{
    std::unique_ptr<SearchablePdfOutput> output(new SearchablePdfOutput());
    // The file is described here but opened only in start(); a beside() output has no log prefix,
    // so its failures are kept but not logged.
    output->beside_ = std::make_unique<FreshFile>(folder, stem, QStringLiteral(".pdf"));
    return output;
}

SearchablePdfOutput::~SearchablePdfOutput()
{
    // The writer ends its document on the file: it goes first.
    writer_.reset();
}

void SearchablePdfOutput::fail(Failure::Kind kind, const std::string &detail, const std::string &logged)
{
    // Only the first failure is kept, so failure() reports what ended the writing, not a
    // consequence of it.
    if (failure_.kind != Failure::None)
        return;
    failure_ = {kind, detail};
    if (logPrefix_)
        qDebug().noquote() << logPrefix_ << "PDF generation failed:" << QString::fromStdString(logged);
}

void SearchablePdfOutput::start(int pages)
{
    if (started_)
        return;
    // Set before anything can fail, so a start that failed is not retried by each later addPage();
    // those return on the kept failure instead.
    started_ = true;
    try {
        QIODevice *device = nullptr;
        if (beside_) {
            QString error;
            if (!beside_->open(&error))
                return fail(Failure::CannotCreate, error.toStdString(),
                            "cannot create the file: " + error.toStdString());
            device = beside_->device();
        } else {
            // Unnamed where the system allows it: nothing is left behind, whatever ends the process.
            auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/karvo_pdf_XXXXXX"));
            if (!file->open()) {
                const std::string error = file->errorString().toStdString();
                return fail(Failure::CannotCreate, error, "cannot create a temporary file: " + error);
            }
            temporary_ = std::move(file);
            device = temporary_.get();
        }
        // The writer exists only when a device was opened; addPage() and finish() check for it.
        writer_ = std::make_unique<PdfTextLayer>(device, pages);
    } catch (...) {
        // An exception from making the file or the writer becomes a Broke failure carrying its
        // text.
        const std::string text = currentExceptionText();
        fail(Failure::Broke, text, text);
    }
}

void SearchablePdfOutput::addPage(const RecognisedPage &page)
{
    // Counted before any check, so pageCount() includes pages that could not be written.
    ++pages_;
    // Does nothing when the front end already started with a known page count.
    start(PdfTextLayer::kPagesUnknown);
    if (failure_.kind != Failure::None || !writer_)
        return;
    try {
        // A false from the writer has no system reason, so the detail stays empty.
        if (!writer_->addPage(page.image, page.blocks, page.pageSize))
            fail(Failure::CannotBuild, std::string(), "cannot build the document");
    } catch (...) {
        const std::string text = currentExceptionText();
        fail(Failure::Broke, text, text);
    }
}

QString SearchablePdfOutput::deviceFailure() const
{
    // A FreshFile whose device was never opened reports no failure.
    if (beside_)
        return beside_->device() ? beside_->device()->failure() : QString();
    // Flushing pushes buffered bytes out now, so a full disk shows up here rather than being lost
    // silently.
    if (temporary_ && (!temporary_->flush() || temporary_->error() != QFileDevice::NoError))
        return temporary_->errorString();
    return {};
}

bool SearchablePdfOutput::finish()
{
    // With zero pages and no earlier failure this returns false while failure() stays None.
    if (failure_.kind != Failure::None || !writer_ || pages_ == 0) {
        // A writer without pages says, as it goes, that no document was made.
        writer_.reset();
        return false;
    }
    const bool ended = writer_->finish();
    // The writer is destroyed before the device is checked, so whatever it writes on ending has
    // reached the device first.
    writer_.reset();
    const QString why = deviceFailure();
    // The device is checked before the writer's own result, so a write error is reported as
    // CannotWrite even if the writer also failed.
    if (!why.isEmpty()) {
        fail(Failure::CannotWrite, why.toStdString(), "cannot write the document: " + why.toStdString());
        return false;
    }
    if (!ended) {
        fail(Failure::CannotBuild, std::string(), "cannot build the document");
        return false;
    }
    if (beside_) {
        QString error;
        // commit() gives the name actually used, which may differ from wantedPath(), or empty on
        // failure.
        written_ = beside_->commit(&error);
        if (written_.isEmpty()) {
            fail(Failure::CannotWrite, error.toStdString(), "cannot write the document: " + error.toStdString());
            return false;
        }
    }
    return true;
}

QString SearchablePdfOutput::wantedPath() const
{
    return beside_ ? beside_->wantedPath() : QString();
}

std::shared_ptr<QIODevice> SearchablePdfOutput::file() const
{
    // Null for a beside() output or when the temporary file could not be made.
    return temporary_;
}

bool SearchablePdfOutput::saveAs(const QString &path, QString *error) const
{
    if (!temporary_)
        return false;
    ReplacingFile target(path);
    if (!target.open(error))
        return false;
    // Writing left the position at the end; the copy reads from the start.
    if (!temporary_->seek(0)) {
        if (error)
            *error = temporary_->errorString();
        return false;
    }
    // A piece at a time: the document may be larger than memory would like to hold.
    QByteArray piece;
    // Reads 1 MiB (1 << 20 bytes) at a time; an empty read ends the loop both at the end of the
    // file and on an error, told apart just below.
    while (!(piece = temporary_->read(1 << 20)).isEmpty())
        if (!target.write(piece))
            return target.commit(error);
    if (temporary_->error() != QFileDevice::NoError) {
        if (error)
            *error = temporary_->errorString();
        return false;
    }
    return target.commit(error);
}
