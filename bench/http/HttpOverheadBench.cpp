// Measures what the HTTP service adds to recognition: the median time of recognising a
// small text image directly through EngineHolder, next to the median latency and the rate
// of "/ocr-raw" for the same image, sequentially over loopback (one client at a time, so
// no time is spent queueing).
//   karvo_http_bench [requests] [image-out.png]
// With an image path it also writes the image there (for wrk runs, see http_load.sh).
#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray smallTextPng()
{
    QImage image(160, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Karvo 42"));
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One blocking request; returns false when the reply is not a 200.
bool postOnce(quint16 port, const QByteArray &body)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray req = "POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
                           + "\r\n\r\n" + body;
    ::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, int(n));
    ::close(fd);
    return reply.startsWith("HTTP/1.1 200");
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(5, atoi(argv[1])) : 100;
    const QByteArray png = smallTextPng();
    if (argc > 2) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (out.open(QIODevice::WriteOnly))
            out.write(png);
    }
    EngineHolder engine;
    if (!engine.init())
        return 4;

    // Direct: the same steps the route takes before the engine (decode, BMP) are part of
    // the service's overhead, so the engine gets the BMP here.
    QImage image = QImage::fromData(png);
    QByteArray bmp;
    {
        QBuffer b(&bmp);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "BMP");
    }
    const std::vector<unsigned char> bytes(bmp.begin(), bmp.end());
    for (int i = 0; i < 5; ++i)
        engine.recognize(bytes);
    std::vector<double> direct;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer t;
        t.start();
        engine.recognize(bytes);
        direct.push_back(t.nsecsElapsed() / 1e6);
    }

    OcrHttpServer server(0, &engine);
    if (!server.start())
        return 3;
    const quint16 port = server.port();
    std::vector<double> viaHttp;
    int failures = 0;
    QElapsedTimer total;
    auto client = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5; ++i)
            postOnce(port, png);
        total.start();
        for (int i = 0; i < requests; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!postOnce(port, png))
                ++failures;
            viaHttp.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return total.nsecsElapsed() / 1e9;
    });
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double seconds = client.get();

    const double d = median(direct), h = median(viaHttp);
    std::printf("image: %d bytes PNG, %d requests\n", png.size(), requests);
    std::printf("direct recognition median: %.2f ms\n", d);
    std::printf("/ocr-raw median latency:   %.2f ms (sequential, %.1f requests/s, %d failures)\n", h,
                requests / seconds, failures);
    std::printf("service overhead:          %.2f ms (%.1f %%)\n", h - d, d > 0 ? 100.0 * (h - d) / d : 0.0);
    return failures ? 1 : 0;
}
