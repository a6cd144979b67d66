#pragma once
#include <QByteArray>

#include <string>
#include <vector>

// The parts of a request (and the pages of its PDFs) that could not be read, each with why.
// "/ocr-pdf" answers with a PDF, which has no room for them: they go into its reply's
// "X-Unread-Parts" header as a JSON array of {"file":...,"page":N,"msg":...} ("page" only for
// a page of a PDF), written in ASCII (other characters as \u escapes) so that it passes any
// client's header handling. Each is also logged ("[http] unread part ...").
//
// Clients refuse long header lines (Python's http.client at 64 KiB, curl at 100 KiB), and a
// refused line loses the whole reply: the array holds as many parts, in order, as fit in
// kMaxHeaderBytes, and "X-Unread-Parts-Omitted" counts those left out.
class UnreadParts {
public:
    static constexpr int kMaxHeaderBytes = 8 * 1024;

    // page: 1-based page of a PDF, 0 for the whole part.
    void add(const std::string &file, int page, const std::string &why);
    bool empty() const { return parts_.empty(); }
    // The header lines (with the CORS line that lets a web page read the header); empty when
    // every part was read.
    QByteArray headers() const;

private:
    struct Part {
        std::string file;
        int page;
        std::string why;
    };
    std::vector<Part> parts_;
};
