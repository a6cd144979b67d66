#pragma once
#include "engine/OcrBlock.h"

#include <QImage>
#include <QSizeF>

#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QTemporaryFile;
class ReplyBody;
class SearchablePdfWriter;

// The searchable PDF of a reply, written page by page into an unnamed temporary file as the
// pages are recognised: no reply holds its pages in memory, however many there are.
//
// Building it never fails a request: a failure is logged ("[http] PDF generation failed: ")
// and finish() then says false, so the reply goes without its PDF.
class SearchablePdfFile {
public:
    SearchablePdfFile();
    ~SearchablePdfFile();
    SearchablePdfFile(const SearchablePdfFile &) = delete;
    SearchablePdfFile &operator=(const SearchablePdfFile &) = delete;

    // pageSize: the size in points of the PDF page the image was rendered from, or empty.
    void addPage(const QImage &image, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize = QSizeF());
    // The pages handed to addPage, whether or not they could be written.
    int pageCount() const { return pages_; }

    // Ends the document; true when every page went into the file.
    bool finish();
    // The finished document.
    std::shared_ptr<QIODevice> file() const;

private:
    void fail(const std::string &why);

    std::shared_ptr<QTemporaryFile> file_;
    std::unique_ptr<SearchablePdfWriter> writer_;
    int pages_ = 0;
    bool failed_ = false;
};

// What a result document is written with in place of its PDF text, for appendDocumentWithPdf
// to replace: it is no Base64, so it cannot be mistaken for a document's own.
extern const char kPdfPlaceholder[];

// Appends document, written with kPdfPlaceholder as its PDF text, with the placeholder
// replaced by the Base64 of the finished pdf, streamed from its file.
void appendDocumentWithPdf(ReplyBody &out, const std::string &document, const SearchablePdfFile &pdf);
