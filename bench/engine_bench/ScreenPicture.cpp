// Puts a picture at the top-left corner of an otherwise white screen, for the benchmarks of the
// commands that read the screen (bench/engine_bench/one_picture_bench.sh), and writes that screen
// as a PNG file for the recogniser they are compared with:
//
//   screen_picture PICTURE SCREEN_PNG
//
// Prints "ready" on standard output once the screen shows it (a grab of the screen equals the
// file), and ends when standard input is closed.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTURE SCREEN_PNG\n", argv[0]);
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    QScreen *screen = QGuiApplication::primaryScreen();
    if (picture.isNull() || !screen) {
        std::fprintf(stderr, "%s: no picture or no screen\n", argv[0]);
        return 1;
    }
    QImage shown(screen->geometry().size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(0, 0, picture);
    if (!shown.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }

    QLabel window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    window.setPixmap(QPixmap::fromImage(shown));
    window.setGeometry(screen->geometry());
    window.show();

    // Colours only: a grab may carry another alpha than the picture drawn.
    auto showing = [&] {
        const QImage grab = screen->grabWindow(0).toImage();
        if (grab.size() != shown.size())
            return false;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qRgb(qRed(grab.pixel(x, y)), qGreen(grab.pixel(x, y)), qBlue(grab.pixel(x, y))) !=
                    qRgb(qRed(shown.pixel(x, y)), qGreen(shown.pixel(x, y)), qBlue(shown.pixel(x, y))))
                    return false;
        return true;
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!showing())
            return;
        poll.stop();
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
