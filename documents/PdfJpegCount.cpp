#include "documents/PdfJpegCount.h"

#include "documents/DeviceReading.h"

#include <QByteArray>

#include <algorithm>

namespace {

constexpr qint64 kPiece = qint64(64) << 10;
// How far before a stream's keyword its dictionary is looked for.
constexpr int kLookBack = 4096;

const char kEndStream[] = "endstream";

// Counts the JPEG whose data starts at start, reading the file a piece at a time from there;
// resume says where the look for streams goes on: after the bytes the count went through, or
// at its stream's end where that comes first (a JPEG whose data lacks its end marker is
// counted on into the streams after it, which are then looked at on their own).
JpegScanCount countAt(QIODevice *file, qint64 start, bool named, const std::function<bool()> &stop, qint64 &resume)
{
    qint64 at = start;
    qint64 streamEnd = -1;  // where the first "endstream" after the data stands
    QByteArray tail;
    bool stopped = false;
    JpegBytes bytes([&](unsigned char *to, size_t capacity) -> size_t {
        if (stop && stop()) {
            stopped = true;
            return 0;
        }
        if (!file->seek(at))
            return 0;
        const qint64 n = file->read(reinterpret_cast<char *>(to), qint64(capacity));
        if (n <= 0)
            return 0;
        if (streamEnd < 0) {
            const char *from = reinterpret_cast<const char *>(to);
            const int keep = int(sizeof kEndStream) - 2;
            // First where the piece before ends: a keyword the two pieces share.
            const QByteArray edge = tail + QByteArray(from, int(std::min<qint64>(n, keep)));
            const int across = edge.indexOf(kEndStream);
            const char *found = std::search(from, from + n, kEndStream, kEndStream + keep + 1);
            if (across >= 0)
                streamEnd = at - tail.size() + across;
            else if (found != from + n)
                streamEnd = at + (found - from);
            tail = QByteArray(from + n - std::min<qint64>(n, keep), int(std::min<qint64>(n, keep)));
        }
        at += n;
        return size_t(n);
    });
    JpegScanCount count = countJpegScans(bytes);
    const qint64 counted = at - qint64(bytes.buffered());
    resume = std::max(start + 2, streamEnd >= 0 ? std::min(counted, streamEnd) : counted);
    if (stopped)
        return JpegScanCount();
    // Bytes past the stream's end are none of the picture's own.
    if (count.unreadable && (!named || (streamEnd >= 0 && counted > streamEnd)))
        count.unreadable = false;
    return count;
}

}  // namespace

JpegScanCount firstRefusedPdfJpeg(QIODevice *file, const std::function<bool()> &stop)
{
    if (!file || !file->isOpen() || file->isSequential())
        return JpegScanCount();
    const PositionKept kept(file);
    QByteArray window;       // the bytes before the next read: the last kLookBack of them, then a piece
    qint64 windowStart = 0;  // where window starts in the file
    int searchFrom = 0;      // where in window the keyword is looked for next
    window.reserve(kLookBack + int(kPiece));
    for (;;) {
        if (stop && stop())
            return JpegScanCount();
        if (window.size() > kLookBack) {
            const int drop = window.size() - kLookBack;
            window.remove(0, drop);
            windowStart += drop;
            searchFrom = std::max(0, searchFrom - drop);
        }
        const qint64 next = windowStart + window.size();
        if (!file->seek(next))
            return JpegScanCount();
        // Read into the window itself, whose room is kept from piece to piece.
        const int kept = window.size();
        window.resize(kept + int(kPiece));
        const qint64 n = file->read(window.data() + kept, kPiece);
        window.resize(kept + int(std::max<qint64>(n, 0)));
        if (n <= 0)
            return JpegScanCount();
        int at = window.indexOf("stream", searchFrom);
        // Up to the last few bytes, which may start a keyword the next piece ends.
        searchFrom = std::max(searchFrom, window.size() - 7);
        for (; at >= 0; at = window.indexOf("stream", at + 6)) {
            // A stream's end names no data of its own.
            if (at >= 3 && window.at(at - 3) == 'e' && window.at(at - 2) == 'n' && window.at(at - 1) == 'd')
                continue;
            int data = at + 6;
            if (data < window.size() && window[data] == '\r')
                ++data;
            if (data < window.size() && window[data] == '\n')
                ++data;
            if (data + 2 > window.size()) {  // the line's end or the data's start is in the next piece
                searchFrom = at;
                break;
            }
            if (data == at + 6)
                continue;
            // The stream's dictionary stands after the previous stream's end.
            const int previous = at > 0 ? window.lastIndexOf("stream", at - 1) : -1;
            const bool named =
                window.mid(previous < 0 ? 0 : previous, at - std::max(previous, 0)).contains("DCTDecode");
            int jpeg = data;
            if (uchar(window[data]) != 0xFF || uchar(window[data + 1]) != 0xD8) {
                // The PDF library's JPEG decoder looks for the start marker past bytes before it.
                const int end = window.indexOf(kEndStream, data);
                jpeg = named ? window.indexOf("\xFF\xD8\xFF", data) : -1;
                if (jpeg < 0 || (end >= 0 && jpeg > end))
                    continue;
            }
            const qint64 start = windowStart + jpeg;
            qint64 resume = 0;
            const JpegScanCount count = countAt(file, start, named, stop, resume);
            if (count.refused())
                return count;
            // On after the picture, whose bytes need not be looked through again.
            window.resize(0);
            windowStart = resume;
            searchFrom = 0;
            break;
        }
    }
}
