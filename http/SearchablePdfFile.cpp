/*
 * Writes the searchable PDF lazily: the temporary file and its writer are made at the first page,
 * and every later page goes to the same writer. Any failure is logged once and latched in
 * `failed_`; later pages are then counted but not written, and `finish` says false. After a
 * successful `finish`, `appendDocumentWithPdf` streams the file's Base64 into a JSON document in
 * place of the placeholder.
 */
#include "http/SearchablePdfFile.h"

#include "documents/SearchablePdfWriter.h"
#include "http/ReplyBody.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryFile>

#include <exception>
#include <stdexcept>

const char kPdfPlaceholder[] = "@PDF@";

SearchablePdfFile::SearchablePdfFile() = default;

SearchablePdfFile::~SearchablePdfFile()
{
    // The writer ends its document on the file: it goes first.
    writer_.reset();
}

void SearchablePdfFile::fail(const std::string &why)
{
    // Only the first failure is logged; later calls just keep the flag set.
    if (!failed_)
        qDebug().noquote() << "[http] PDF generation failed:" << QString::fromStdString(why);
    failed_ = true;
}

void SearchablePdfFile::addPage(const QImage &image, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize)
{
    // Counted before the failure check, so `pageCount` includes pages that were skipped.
    ++pages_;
    if (failed_)
        return;
    try {
        if (!writer_) {
            // Unnamed where the system allows it: nothing is left behind, whatever ends the process.
            auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/karvo_pdf_XXXXXX"));
            // On failure here, `file_` and `writer_` stay empty, and `finish` returns false.
            if (!file->open())
                return fail("cannot create a temporary file: " + file->errorString().toStdString());
            file_ = std::move(file);
            writer_ = std::make_unique<SearchablePdfWriter>(file_.get());
        }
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
    // With no page ever added, no writer exists and there is no document to end.
    if (!writer_)
        return false;
    const bool ended = writer_->finish();
    writer_.reset();
    if (!ended || !file_->flush() || file_->error() != QFileDevice::NoError) {
        fail(ended ? "cannot write the document: " + file_->errorString().toStdString() : "cannot build the document");
        return false;
    }
    return true;
}

std::shared_ptr<QIODevice> SearchablePdfFile::file() const
{
    return file_;
}

void appendDocumentWithPdf(ReplyBody &out, const std::string &document, const SearchablePdfFile &pdf)
{
    // Inside a JSON string every quote is escaped, so the member with its quotes can only be
    // the document's own "pdf" member.
    const std::string member = std::string("\"pdf\":\"") + kPdfPlaceholder + "\"";
    const std::size_t at = document.find(member);
    const std::shared_ptr<QIODevice> file = pdf.file();
    if (at == std::string::npos || !file)
        throw std::logic_error("no PDF to put into the reply");
    // With the member `"pdf":"@PDF@"` (13 characters) found at offset `at`, this is `at` + 13 - 1
    // - 5 = `at` + 7, just after the value's opening quote.
    const std::size_t placeholder = at + member.size() - 1 - (sizeof kPdfPlaceholder - 1);
    out.append(document.substr(0, placeholder));
    out.appendBase64(*file);
    // This resumes 5 characters later, at the value's closing quote, so the quotes and the rest of
    // the document are kept.
    out.append(document.substr(placeholder + sizeof kPdfPlaceholder - 1));
}
