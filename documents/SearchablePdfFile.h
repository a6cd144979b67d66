#pragma once
#include "engine/OcrBlock.h"

#include <QImage>
#include <QSizeF>

#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QString;
class QTemporaryFile;
class SearchablePdfWriter;

// A searchable PDF written page by page into an unnamed temporary file as the pages are
// recognised: neither a reply of the service nor the window's PDF flow holds its pages in
// memory, however many there are. The finished document is sent from the file, or copied to
// where the user wants it.
//
// Building it never fails the recognition: a failure is logged ("<prefix> PDF generation
// failed: ...") and finish() then says false, so the result goes without its PDF.
class SearchablePdfFile {
public:
    // logPrefix: the subsystem's prefix of the failure line ("[http]").
    explicit SearchablePdfFile(const char *logPrefix);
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
    // Copies the finished document to path, replacing what is there only once every byte
    // got through; false with error set otherwise.
    bool saveAs(const QString &path, QString *error = nullptr) const;

private:
    void fail(const std::string &why);

    const char *logPrefix_;
    std::shared_ptr<QTemporaryFile> file_;
    std::unique_ptr<SearchablePdfWriter> writer_;
    int pages_ = 0;
    bool failed_ = false;
};
