/*
 * Implements the HTTP test helpers: a fake engine, a blocking loopback socket client, a raw reply
 * parser, request builders, and PNG and PDF fixture generators. httpGet and httpPost build the
 * request text, and exchange opens one RawClient, sends the request, reads until the server
 * closes, and hands the bytes to parseResponse. The RawClient read methods share one shape: a
 * single deadline, then poll and recv in turns. Fixture builders render into a QBuffer in memory,
 * so no files are written.
 */
#include "HttpTestSupport.h"

#include "tests/support/PdfObjects.h"
#include "tests/support/PixelPicture.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::vector<OcrBlock> FakeEngine::recognizeLocked(const PixelView &pixels)
{
    // Counted before the picture is checked, so a call that throws still counts.
    ++calls;
    if (duringRecognition)
        duringRecognition();
    const QImage image = pictureOf(pixels);
    if (image.isNull())
        throw std::runtime_error("fake engine: no picture");
    // Only the RGB bits are compared with white, so alpha is ignored; the scan stops at the first
    // non-white pixel.
    bool blank = true;
    for (int y = 0; y < image.height() && blank; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) != 0xffffff) {
                blank = false;
                break;
            }
        }
    }
    if (blank)
        return {};
    OcrBlock b;
    b.text = "fake " + std::to_string(image.width()) + "x" + std::to_string(image.height());
    b.score = 0.9f;
    // A line-sized box: the text layer sizes its font by the box height.
    const int w = image.width() - 1, h = qMin(image.height() - 1, 24);
    // Corners run clockwise from the top-left. A 640x480 picture gives w=639, h=24; a 10x10
    // picture gives a 9x9 box.
    b.box = {0, 0, w, 0, w, h, 0, h};
    b.angleScore = 1.0f;
    return {b};
}

RawClient::RawClient(quint16 port, int timeoutMs, int receiveBuffer) : timeoutMs_(timeoutMs)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, so the smaller buffer is in effect from the first byte the server sends.
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure fd_ stays -1, so connected() reports false and send and the read methods return
    // at once.
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient()
{
    close();
}

void RawClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void RawClient::send(const QByteArray &bytes)
{
    qint64 done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of SIGPIPE, and any failure silently ends the send.
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

void RawClient::shutdownWrite()
{
    ::shutdown(fd_, SHUT_WR);
}

bool RawClient::readWhile(int ms, QByteArray &out, const std::function<bool(const QByteArray &)> &more)
{
    // One deadline covers the whole read, not each recv, so a server that trickles bytes still
    // ends within ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (fd_ >= 0 && more(out)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // A time-out or poll error counts as still open, so the result is false.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A return of 0 is the server's orderly close; an error is treated the same way.
        if (n <= 0)
            return true;
        out.append(buf, int(n));
    }
    return false;
}

QByteArray RawClient::readFor(int ms)
{
    QByteArray out;
    // The predicate never says enough, so this reads until close or time-out and ignores which one
    // ended it.
    readWhile(ms, out, [](const QByteArray &) { return true; });
    return out;
}

QByteArray RawClient::readUpTo(int maxBytes, int ms)
{
    QByteArray out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (fd_ >= 0 && out.size() < maxBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Looked at once more when the time is up: what has arrived by then counts.
        pollfd p{fd_, POLLIN, 0};
        // Even with no time left, poll with 0 still checks once, so bytes already queued are
        // taken.
        if (::poll(&p, 1, int(qMax<qint64>(0, left))) <= 0)
            break;
        char buf[65536];
        // Each recv is capped at what is still allowed, so the result never exceeds maxBytes.
        const ssize_t n = ::recv(fd_, buf, size_t(qMin<qint64>(sizeof buf, maxBytes - out.size())), 0);
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

QByteArray RawClient::readAll()
{
    return readFor(timeoutMs_);
}

QByteArray RawClient::readUntil(const QByteArray &marker)
{
    QByteArray out;
    // The whole buffer is searched each round, so a marker split across two recvs is still found.
    readWhile(timeoutMs_, out, [&](const QByteArray &got) { return !got.contains(marker); });
    return out;
}

bool RawClient::waitForClose()
{
    QByteArray dropped;
    // The buffer is emptied each round so a long reply does not pile up in memory; only a close
    // yields true.
    return readWhile(timeoutMs_, dropped, [&](const QByteArray &) {
        dropped.clear();
        return true;
    });
}

HttpResponse parseResponse(const QByteArray &raw)
{
    HttpResponse r;
    r.raw = raw;
    QByteArray rest = raw;
    // Skip interim 1xx replies.
    for (;;) {
        const int end = rest.indexOf("\r\n\r\n");
        // Without a complete head, the result has status 0 and only raw filled.
        if (end < 0)
            return r;
        const QByteArray head = rest.left(end);
        const QList<QByteArray> lines = head.split('\n');
        // The status is the second space-separated word of the first line. For "HTTP/1.1 100
        // Continue" it is 100, so that head is dropped and parsing starts over on what follows.
        const int status = lines.value(0).split(' ').value(1).toInt();
        if (status >= 100 && status < 200) {
            rest = rest.mid(end + 4);
            continue;
        }
        r.status = status;
        for (int i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            r.headerLines << line;
            const int colon = line.indexOf(':');
            // Lines with no name before the colon are skipped. For a repeated name, headers keeps
            // the last value while headerLines keeps every line.
            if (colon > 0)
                r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // The body is everything after the head; it is not cut to Content-Length.
        r.body = rest.mid(end + 4);
        return r;
    }
}

HttpResponse exchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    RawClient client(port, timeoutMs);
    client.send(request);
    return parseResponse(client.readAll());
}

HttpResponse httpGet(quint16 port, const QByteArray &target, const QByteArray &extraHeaders)
{
    // extraHeaders must end each of its lines with \r\n itself; the final \r\n closes the head.
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" +
                              extraHeaders + "\r\n");
}

HttpResponse httpPost(quint16 port, const QByteArray &target, const QByteArray &body, const QByteArray &contentType,
                      const QByteArray &extraHeaders, int timeoutMs)
{
    return exchange(port,
                    "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                        "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n" + extraHeaders + "\r\n" + body,
                    timeoutMs);
}

QByteArray multipartBody(const QList<UploadPart> &parts, const QByteArray &boundary)
{
    QByteArray body;
    for (const UploadPart &p : parts) {
        body += "--" + boundary + "\r\n";
        // Each part is named "field" or "file"; a part with an empty filename becomes a plain form
        // field.
        if (p.filename.isEmpty())
            body += "Content-Disposition: form-data; name=\"field\"\r\n\r\n";
        else
            body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + p.filename +
                    "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        body += p.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

QByteArray multipartType(const QByteArray &boundary)
{
    return "multipart/form-data; boundary=" + boundary;
}

QByteArray pngImage(int width, int height, bool blank)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!blank) {
        QPainter p(&image);
        // A bar starting a quarter across and a third down, half as wide. qMax keeps it at least
        // one row high, so a picture 2 rows tall still has one.
        p.fillRect(width / 4, height / 3, width / 2, qMax(1, height / 3), Qt::black);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

QByteArray drawnLetterPdf(int pages, const std::function<void(QPainter &, int)> &drawPage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dpi, painter units are PDF points, so the letter page is 612x792 and the drawing
    // coordinates are in points.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        drawPage(painter, i);
    }
    // Ending the painter finishes the PDF, which must happen before the bytes are returned.
    painter.end();
    return bytes;
}

}  // namespace

QByteArray letterPdf(int pages)
{
    return drawnLetterPdf(pages, [](QPainter &painter, int) { painter.fillRect(100, 100, 300, 40, Qt::black); });
}

QByteArray textLetterPdf(int pages)
{
    return drawnLetterPdf(pages, [](QPainter &painter, int page) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        for (int line = 0; line < 28; ++line)
            painter.drawText(60, 60 + line * 18,
                             QStringLiteral("Invoice %1 line %2: delivery of %3 boxes to Karvo street %4")
                                 .arg(4711 + page)
                                 .arg(line + 1)
                                 .arg(line * 7 + page)
                                 .arg(page + line));
    });
}

QByteArray bareLetterPdf(int pages)
{
    QList<QByteArray> objects;
    // The empty entry holds the place of object 2, the Pages object, until the kids are known.
    objects << "<< /Type /Catalog /Pages 2 0 R >>" << QByteArray();
    QByteArray kids;
    for (int i = 0; i < pages; ++i) {
        // Objects are numbered from 1, so the first page becomes "3 0 R" when two objects precede
        // it.
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pdfOfObjects(objects);
}
