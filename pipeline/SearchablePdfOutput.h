#pragma once
#include <QString>

#include <memory>
#include <string>

class FdWriteDevice;
class FreshFile;
class QIODevice;
class QTemporaryFile;
class PdfTextLayer;
struct RecognisedPage;

// The searchable PDF of a run, written page by page as the pages are recognised: a document
// of any length holds one page in memory, whoever asked for it. The front end says where it
// goes:
// - temporary(): an unnamed temporary file, sent from there (the service) or copied where the
//   user wants it (the window);
// - beside(folder, stem): folder/stem.pdf, or the first free name after it (a file already
//   there is never replaced), named only once the document is complete (the command line).
//
// Making it never fails the recognition: the first failure ends the writing and is kept, and
// finish() says false.
class SearchablePdfOutput {
public:
    struct Failure {
        enum Kind {
            None,
            CannotCreate,  // the file could not be made
            CannotWrite,   // the file did not take the document (detail: the system's reason)
            CannotBuild,   // a page could not be drawn into the document
            Broke,         // drawing threw (detail: what it said)
        };
        Kind kind = None;
        std::string detail;
    };

    // logPrefix: where given, the first failure is logged as "<prefix> PDF generation failed: ...".
    static std::unique_ptr<SearchablePdfOutput> temporary(const char *logPrefix);
    static std::unique_ptr<SearchablePdfOutput> beside(const QString &folder, const QString &stem);
    ~SearchablePdfOutput();
    SearchablePdfOutput(const SearchablePdfOutput &) = delete;
    SearchablePdfOutput &operator=(const SearchablePdfOutput &) = delete;

    // The document starts: pages is how many are to come. Without it the first page starts
    // it, with the count told at the end.
    void start(int pages);
    // A recognised page: its picture, its blocks, and the size of the PDF page it came from.
    void addPage(const RecognisedPage &page);
    // The pages handed to addPage, whether or not they could be written.
    int pageCount() const { return pages_; }

    // Ends the document (a beside() one then gets its name); true when every page went into
    // it. No page: nothing is written, false.
    bool finish();
    const Failure &failure() const { return failure_; }

    // beside(): the name the document would get if nothing were in its way, and the one it got.
    QString wantedPath() const;
    QString writtenPath() const { return written_; }
    // temporary(): the finished document.
    std::shared_ptr<QIODevice> file() const;
    // temporary(): copies the finished document to path, replacing what is there only once
    // every byte got through; false with error set otherwise.
    bool saveAs(const QString &path, QString *error = nullptr) const;

private:
    SearchablePdfOutput() = default;
    void fail(Failure::Kind kind, const std::string &detail, const std::string &logged);
    // The system's reason when the file did not take every byte; empty otherwise.
    QString deviceFailure() const;

    const char *logPrefix_ = nullptr;
    std::shared_ptr<QTemporaryFile> temporary_;
    std::unique_ptr<FreshFile> beside_;
    std::unique_ptr<PdfTextLayer> writer_;
    bool started_ = false;
    int pages_ = 0;
    Failure failure_;
    QString written_;
};
