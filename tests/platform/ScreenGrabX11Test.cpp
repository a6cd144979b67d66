// Reading the screen on a connection of our own, under Xvfb: through shared memory and through
// the connection alike, the picture is what the X server shows, pixel for pixel, as Qt's own
// grab reads it too.
#include "../capture/XInput.h"
#include "tests/support/AttachedSegments.h"

#include "platform/RootWindowReader.h"
#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>

using namespace xinput;

namespace {

using Route = RootWindowReader::Route;

// Every pixel unlike its neighbours in each channel: rows, columns or channels mixed up show.
QImage pattern(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, ((x * 13) ^ (y * 5)) & 255, (x + y * 11) & 255));
    return image;
}

class Painted : public QWidget {
public:
    explicit Painted(const QImage &picture) : picture_(picture)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setFixedSize(picture.size());
    }
    void setPicture(const QImage &picture)
    {
        picture_ = picture;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

QImage filled(QColor colour)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Shown where asked and drawn by the server.
void showAt(Painted &window, QPoint at)
{
    window.move(at);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(&window); }));
}

void repaintTo(Painted &window, QColor colour)
{
    window.setPicture(filled(colour));
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(&window); }));
}

// Format_RGB32 promises 0xff in the byte the server leaves undefined; QImage's comparison
// does not look at it, so it is looked at here.
bool opaque(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] >> 24) != 0xff)
                return false;
    }
    return true;
}

QRect rootRect(RootWindowReader &reader)
{
    return QRect(QPoint(0, 0), reader.rootSize());
}

QImage qtGrab()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(RootWindowReader, SharedMemoryAndPlainReadWhatTheServerShows)
{
    const QImage picture = pattern(QSize(301, 157));
    Painted window(picture);
    showAt(window, QPoint(123, 77));
    if (HasFatalFailure())
        return;

    RootWindowReader sharedMemory(Route::SharedMemory), plain(Route::Plain);
    Route viaSharedMemory = Route::Plain, viaPlain = Route::SharedMemory;
    QString error;
    const QImage first = sharedMemory.read(rootRect(sharedMemory), &error, &viaSharedMemory);
    ASSERT_FALSE(first.isNull()) << error.toStdString();
    const QImage second = plain.read(rootRect(plain), &error, &viaPlain);
    ASSERT_FALSE(second.isNull()) << error.toStdString();
    // Xvfb offers shared memory to a client on its own machine.
    EXPECT_EQ(viaSharedMemory, Route::SharedMemory);
    EXPECT_EQ(viaPlain, Route::Plain);

    for (const QImage *image : {&first, &second}) {
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(image->size(), QGuiApplication::primaryScreen()->size());
        EXPECT_TRUE(opaque(*image));
        EXPECT_TRUE(image->copy(screenRect(&window)) == picture);
    }
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == qtGrab());
}

TEST(RootWindowReader, AnAreaIsReadWhereItLies)
{
    const QImage picture = pattern(QSize(200, 100));
    Painted window(picture);
    showAt(window, QPoint(40, 30));
    if (HasFatalFailure())
        return;
    const QRect where = screenRect(&window);
    const QSize root = QGuiApplication::primaryScreen()->size();
    for (Route route : {Route::SharedMemory, Route::Plain}) {
        RootWindowReader reader(route);
        const QImage whole = reader.read(QRect(QPoint(0, 0), root));
        struct Case {
            QRect area;
            QRect expected;  // what of the screen comes back
        };
        const Case cases[] = {
            {where, where},
            {where.adjusted(17, 9, -31, -5), where.adjusted(17, 9, -31, -5)},
            // Only the part on the screen.
            {QRect(root.width() - 50, root.height() - 40, 200, 100),
             QRect(root.width() - 50, root.height() - 40, 50, 40)},
            {QRect(-30, -20, 100, 60), QRect(0, 0, 70, 40)},
        };
        for (const Case &c : cases) {
            const QImage part = reader.read(c.area);
            EXPECT_TRUE(part == whole.copy(c.expected)) << int(route) << " " << c.area.x() << "," << c.area.y();
            EXPECT_TRUE(opaque(part));
        }
        EXPECT_TRUE(reader.read(where).copy(QRect(QPoint(0, 0), picture.size())) == picture);

        QString error;
        EXPECT_TRUE(reader.read(QRect(root.width() + 10, 0, 20, 20), &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

// The memory of a picture that is gone carries the next one; a picture still held is never
// written over.
TEST(RootWindowReader, PicturesKeepTheirPixelsWhileTheNextAreRead)
{
    Painted window(filled(Qt::red));
    showAt(window, QPoint(300, 200));
    if (HasFatalFailure())
        return;
    const QRect where = screenRect(&window);
    RootWindowReader reader(Route::SharedMemory);

    const QImage red = reader.read(rootRect(reader));
    repaintTo(window, Qt::blue);
    if (HasFatalFailure())
        return;
    QImage blue = reader.read(rootRect(reader));
    EXPECT_TRUE(red.copy(where) == filled(Qt::red));
    EXPECT_TRUE(blue.copy(where) == filled(Qt::blue));

    const uchar *blueBits = blue.constBits();
    blue = QImage();
    repaintTo(window, Qt::green);
    if (HasFatalFailure())
        return;
    Route route = Route::Plain;
    const QImage green = reader.read(rootRect(reader), nullptr, &route);
    EXPECT_EQ(route, Route::SharedMemory);
    EXPECT_EQ(green.constBits(), blueBits) << "the memory of the picture let go was not used again";
    EXPECT_TRUE(green.copy(where) == filled(Qt::green));
    EXPECT_TRUE(red.copy(where) == filled(Qt::red));
    EXPECT_TRUE(green == qtGrab());
}

// The memory made ready while the window leaves the screen holds no picture of its own: the
// grab after it reads the screen as it is then, and a picture still held stays as it was.
TEST(RootWindowReader, APreparedReadReadsTheScreenAsItIsThen)
{
    Painted window(filled(Qt::red));
    showAt(window, QPoint(250, 150));
    if (HasFatalFailure())
        return;
    const QRect where = screenRect(&window);
    RootWindowReader reader(Route::SharedMemory);
    reader.prepare(rootRect(reader));
    repaintTo(window, Qt::blue);
    if (HasFatalFailure())
        return;
    const QImage blue = reader.read(rootRect(reader));
    EXPECT_TRUE(blue.copy(where) == filled(Qt::blue));

    // Held while the next is prepared and read.
    reader.prepare(rootRect(reader));
    repaintTo(window, Qt::yellow);
    if (HasFatalFailure())
        return;
    const QImage yellow = reader.read(rootRect(reader));
    EXPECT_TRUE(yellow.copy(where) == filled(Qt::yellow));
    EXPECT_TRUE(blue.copy(where) == filled(Qt::blue));
    EXPECT_TRUE(yellow == qtGrab());
}

// Memory readied long before a capture (at the lowest priority, on another thread) is the
// memory the first read takes: it adds none of its own. Readied for another size (the screen
// changed size), the old memory is given back; a readying stopped leaves nothing behind.
TEST(RootWindowReader, TheFirstReadTakesTheReadiedMemory)
{
    Painted window(pattern(QSize(120, 90)));
    showAt(window, QPoint(40, 30));
    if (HasFatalFailure())
        return;
    using Pace = RootWindowReader::Pace;
    RootWindowReader reader(Route::SharedMemory);
    const QRect whole = rootRect(reader);
    const QRect half(0, 0, whole.width() / 2, whole.height() / 2);
    const std::atomic<bool> stopped(true);
    struct Row {
        const char *what;
        QRect area;
        Pace pace;
        const std::atomic<bool> *stop;
        bool readies;    // a segment of the area's size is made
        bool givesBack;  // the one readied before is let go
    } const rows[] = {
        {"the screen, while the program idles", whole, Pace::WhenIdle, nullptr, true, false},
        {"the same size again", whole, Pace::Now, nullptr, false, false},
        {"half the screen", half, Pace::Now, nullptr, true, true},
        {"the screen, stopped", whole, Pace::WhenIdle, &stopped, false, false},
        {"the screen again", whole, Pace::WhenIdle, nullptr, true, true},
    };
    SegmentMap readied;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = attachedSegments();
        reader.prepare(row.area, row.pace, row.stop);
        const auto after = attachedSegments();
        const auto made = addedSegments(before, after);
        ASSERT_EQ(made.size(), row.readies ? 1u : 0u);
        if (!readied.empty()) {
            EXPECT_EQ(after.count(readied.begin()->first) == 0, row.givesBack);
        }
        if (!row.readies)
            continue;
        readied = made;
        EXPECT_GE(readied.begin()->second, size_t(row.area.width()) * 4 * size_t(row.area.height()));

        Route route = Route::Plain;
        const QImage picture = reader.read(row.area, nullptr, &route);
        EXPECT_EQ(route, Route::SharedMemory);
        EXPECT_EQ(quintptr(picture.constBits()), readied.begin()->first) << "the read took other memory";
        EXPECT_TRUE(addedSegments(after, attachedSegments()).empty());
        // Both areas start at the screen's corner, with the window inside them.
        EXPECT_TRUE(picture.copy(screenRect(&window)) == pattern(QSize(120, 90)));
        EXPECT_TRUE(picture == qtGrab().copy(row.area));
    }
}

// The capture flow plans on the GUI thread and reads on the pool; the pixmap then takes the
// picture's pixels as they are.
TEST(ScreenGrab, ReadOffTheGuiThreadAsOnIt)
{
    Painted window(pattern(QSize(250, 180)));
    showAt(window, QPoint(500, 300));
    if (HasFatalFailure())
        return;
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    ASSERT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    QString error;
    QImage picture = QtConcurrent::run([&] { return ScreenGrab::grabPlanned(plan, &error); }).result();
    ASSERT_FALSE(picture.isNull()) << error.toStdString();
    const uchar *bits = picture.constBits();
    const QPixmap pixmap = QPixmap::fromImage(std::move(picture));
    EXPECT_EQ(pixmap.toImage().constBits(), bits) << "the picture was copied on its way to the pixmap";
    EXPECT_TRUE(pixmap.toImage() == ScreenGrab::grabPrimaryScreen().toImage());
    EXPECT_TRUE(pixmap.toImage().copy(screenRect(&window)) == pattern(QSize(250, 180)));
}

TEST(RootWindowReader, WithoutADisplayItSaysWhy)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    RootWindowReader reader;
    QString sizeError, readError;
    const QSize size = reader.rootSize(&sizeError);
    const QImage picture = reader.read(QRect(0, 0, 10, 10), &readError);
    qputenv("DISPLAY", display);
    EXPECT_TRUE(size.isEmpty());
    EXPECT_TRUE(picture.isNull());
    EXPECT_EQ(sizeError, QStringLiteral("no X11 display (DISPLAY is not set)"));
    EXPECT_EQ(readError, sizeError);
}
