#pragma once
// Test helpers: a fake engine, a real loopback client and a way to serve on the GUI thread
// while a client talks from another thread.
#include "engine/EngineHolder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>

// Recognises nothing real: one block "fake WxH" covering a picture that has any non-white
// pixel, none for a blank (white) one. Enough to see decoding, flattening, rendering sizes
// and the result writers at work without the models.
class FakeEngine : public EngineHolder {
public:
    std::atomic<int> calls{0};
    // Runs inside the recognition (with the engine's lock held), e.g. to spin an event loop.
    std::function<void()> duringRecognition;

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override;
};

struct HttpResponse {
    int status = 0;
    QList<QByteArray> headerLines;          // as sent, without line ends
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    QByteArray raw;
    bool closedWithoutReply() const { return raw.isEmpty(); }
};

// One connection to 127.0.0.1:port; blocking, with a receive time-out. A receive buffer
// size (bytes, 0 for the system's) set before connecting makes a client that takes its
// reply in small steps.
class RawClient {
public:
    explicit RawClient(quint16 port, int timeoutMs = 60000, int receiveBuffer = 0);
    ~RawClient();
    bool connected() const { return fd_ >= 0; }
    void send(const QByteArray &bytes);
    void shutdownWrite();
    // Reads until the server closes (or the time-out).
    QByteArray readAll();
    // Reads what arrives within ms, without waiting for the close.
    QByteArray readFor(int ms);
    // Reads at most maxBytes of what arrives within ms (less when the server closes first).
    QByteArray readUpTo(int maxBytes, int ms);
    // Reads until what arrived contains marker, the server closes or the time-out.
    QByteArray readUntil(const QByteArray &marker);
    // True once the server has closed the connection (what it sent meanwhile is dropped);
    // false when it is still open after the time-out.
    bool waitForClose();
    void close();

private:
    // Reads into out while more(out) holds; true when the server closed the connection,
    // false when more said enough or the time ran out.
    bool readWhile(int ms, QByteArray &out, const std::function<bool(const QByteArray &)> &more);

    int fd_ = -1;
    int timeoutMs_;
};

HttpResponse parseResponse(const QByteArray &raw);
HttpResponse exchange(quint16 port, const QByteArray &request, int timeoutMs = 60000);
HttpResponse httpGet(quint16 port, const QByteArray &target, const QByteArray &extraHeaders = QByteArray());
// timeoutMs: how long the reply is waited for.
HttpResponse httpPost(quint16 port, const QByteArray &target, const QByteArray &body,
                      const QByteArray &contentType = "application/octet-stream",
                      const QByteArray &extraHeaders = QByteArray(), int timeoutMs = 60000);

struct UploadPart {
    QByteArray filename;  // empty: a plain form field
    QByteArray data;
};
QByteArray multipartBody(const QList<UploadPart> &parts, const QByteArray &boundary = "XyZkarvoBoundary");
QByteArray multipartType(const QByteArray &boundary = "XyZkarvoBoundary");

// A PNG of the given size: white, with a black bar unless blank.
QByteArray pngImage(int width, int height, bool blank = false);
// A PDF with pages of US-letter size, each with a black bar (built with QPdfWriter).
QByteArray letterPdf(int pages);
// The same with 28 lines of text on each page, as a scanned letter has them.
QByteArray textLetterPdf(int pages);

// The same, written by hand without page content: cheap even for hundreds of pages.
QByteArray bareLetterPdf(int pages);

// Runs fn on a worker thread while the calling (GUI) thread keeps its event loop going, as
// the server needs; returns fn's result.
template <class F>
auto whileServing(F &&fn) -> decltype(fn())
{
    auto future = std::async(std::launch::async, std::forward<F>(fn));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("client did not finish");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return future.get();
}
