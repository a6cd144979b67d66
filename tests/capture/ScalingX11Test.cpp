// The capture windows under Qt's scaling. The same tests run unscaled, with QT_SCALE_FACTOR 2
// and 1.5, with QT_SCREEN_SCALE_FACTORS 2 and with scaling from Xft.dpi 192
// (tests/capture/CMakeLists.txt). Whatever the scale, the grab is the whole screen in device
// pixels, the overlay cuts out the device pixels under the marks, the picker reports windows
// where the X server shows them, and a sticker opens at the size its picture had on the screen.
//
// Places are the X server's device pixels throughout, as xdotool and xwininfo know them; they
// are multiples of 6 so that they fall on whole logical pixels at the scales 1.5 and 2.
#include "capture/ScreenshotDialog.h"
#include "capture/StickerWindow.h"
#include "capture/WidgetPicker.h"
#include "platform/ScreenGrab.h"
#include "XInput.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace xinput;

void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

void PrintTo(const QSize &s, std::ostream *out)
{
    *out << s.width() << "x" << s.height();
}

namespace {

qreal scale()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// The X screen's size as the server reports it, not as Qt scales it.
QSize serverScreenSize()
{
    QProcess xdpyinfo;
    xdpyinfo.start(QStringLiteral("xdpyinfo"), QStringList());
    xdpyinfo.waitForFinished(60000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(R"(dimensions:\s+(\d+)x(\d+) pixels)"))
                                          .match(QString::fromLocal8Bit(xdpyinfo.readAllStandardOutput()));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

QImage rgb(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

// Text on white in a green border, placed at a rectangle of device pixels in the bottom-right
// quarter of the screen, where a grab limited to the logical size of a scaled screen never
// reaches.
class Board : public QWidget {
public:
    explicit Board(const QRect &device) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        const qreal s = scale();
        setGeometry(QRect(QPoint(qRound(device.x() / s), qRound(device.y() / s)),
                          QSize(qRound(device.width() / s), qRound(device.height() / s))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(QPen(QColor(30, 140, 60), 4));
        p.drawRect(rect().adjusted(2, 2, -2, -2));
        QFont font = p.font();
        font.setPixelSize(height() / 3);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Invoice 2024-118"));
    }
};

const QRect kBoard(744, 504, 432, 144);

class Scaling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A scaling setting that Qt ignored would let these runs pass as unscaled ones.
        const QByteArray expected = qgetenv("KARVO_TEST_SCALE");
        ASSERT_DOUBLE_EQ(scale(), expected.isEmpty() ? 1.0 : expected.toDouble());
        run({"mousemove", "6", "6"});
        board = std::make_unique<Board>(kBoard);
        board->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get(), 60000));
        ASSERT_TRUE(waitFor([&] { return showsOnScreen(board.get()); })) << "the board never reached the screen";
        ASSERT_EQ(shownRect(board.get()), kBoard) << "the test needs the board where it asked for it";
        screenSize = serverScreenSize();
        ASSERT_FALSE(screenSize.isEmpty());
    }

    // The board as the test process painted it, in device pixels.
    QImage boardPixels() { return rgb(board->grab()); }

    std::unique_ptr<Board> board;
    QSize screenSize;
};

TEST_F(Scaling, GrabIsTheWholeScreenInDevicePixels)
{
    QString error;
    const QPixmap grab = ScreenGrab::grabPrimaryScreen(&error);
    ASSERT_FALSE(grab.isNull()) << error.toStdString();
    EXPECT_EQ(grab.size(), screenSize);
    EXPECT_DOUBLE_EQ(grab.devicePixelRatioF(), 1.0);
    EXPECT_EQ(rgb(grab.copy(kBoard)), boardPixels());

    const ScreenMapping mapping = ScreenGrab::primaryMapping();
    EXPECT_EQ(mapping.logical(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(mapping.device(), QRect(QPoint(0, 0), screenSize));
}

TEST_F(Scaling, OverlayCutsTheDevicePixelsUnderTheMarks)
{
    const QPixmap grab = ScreenGrab::grabPrimaryScreen();
    ASSERT_EQ(grab.size(), screenSize);
    for (const bool freeForm : {false, true}) {
        SCOPED_TRACE(freeForm ? "free form" : "rectangle");
        ScreenshotDialog overlay(grab, freeForm);
        QSignalSpy closed(&overlay, &ScreenshotDialog::closed);
        overlay.showFullScreen();
        overlay.raise();
        overlay.activateWindow();
        ASSERT_TRUE(waitForFocus(&overlay));
        ASSERT_TRUE(waitFor([&] { return shownRect(&overlay) == QRect(QPoint(0, 0), screenSize); }))
            << "the overlay does not cover the screen";
        ASSERT_TRUE(waitFor([&] { return showsOnScreen(&overlay); }));
        // The whole picture is shown, each device pixel in its place (at a whole scale; at 1.5
        // the window's logical size is itself rounded).
        if (std::floor(scale()) == scale()) {
            EXPECT_EQ(rgb(ScreenGrab::grabPrimaryScreen()), rgb(grab));
        }

        // Across the board's text, from inside its left border to inside its right one.
        const QRect marked(756, 516, 408, 120);
        if (!freeForm) {
            drag(marked.topLeft(), marked.topLeft() + QPoint(marked.width(), marked.height()));
            ASSERT_TRUE(waitFor([&] { return overlay.toolBarWidget()->isVisible(); }));
            // Copy puts the device pixels on the clipboard.
            QPushButton *copy = nullptr;
            for (QPushButton *b : overlay.toolBarWidget()->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("复制"))
                    copy = b;
            ASSERT_NE(copy, nullptr);
            click(screenCentre(copy));
            ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }));
            QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
            copied.setDevicePixelRatio(1.0);
            EXPECT_EQ(copied.size(), marked.size());
            EXPECT_EQ(copied, rgb(grab.copy(marked)));
            doubleClick(marked.center());
        } else {
            dragThrough({marked.topLeft(), marked.topLeft() + QPoint(marked.width(), 0),
                         marked.topLeft() + QPoint(marked.width() / 2, marked.height()), marked.topLeft()},
                        Motion::Seen);
            ASSERT_TRUE(waitFor([&] { return overlay.toolBarWidget()->isVisible(); }));
            key(QStringLiteral("Return"));
        }
        ASSERT_TRUE(waitFor([&] { return closed.count() == 1; }));
        const QPixmap picture = closed.at(0).at(0).value<QPixmap>();
        ASSERT_FALSE(picture.isNull());
        if (!freeForm) {
            EXPECT_EQ(picture.size(), marked.size());
            EXPECT_EQ(rgb(picture), rgb(grab.copy(marked)));
            continue;
        }
        // A fractional scale may put the outline's bounds a pixel further out.
        EXPECT_NEAR(picture.width(), marked.width(), 1);
        EXPECT_NEAR(picture.height(), marked.height(), 1);
        const QImage crop = rgb(picture);
        const QImage screen = rgb(grab);
        // Inside the triangle: the screen; outside (both lower corners): white.
        const QPoint inside(marked.width() / 2, marked.height() / 3);
        EXPECT_EQ(crop.pixel(inside), screen.pixel(marked.topLeft() + inside));
        EXPECT_EQ(crop.pixel(3, crop.height() - 3), qRgb(255, 255, 255));
        EXPECT_EQ(crop.pixel(crop.width() - 3, crop.height() - 3), qRgb(255, 255, 255));
    }
}

TEST_F(Scaling, PickerMarksAndReportsTheWindowWhereTheServerShowsIt)
{
    auto picker = std::make_unique<WidgetPicker>(QStringLiteral("window"));
    QSignalSpy selected(picker.get(), &WidgetPicker::widgetSelected);
    ASSERT_TRUE(waitForFocus(picker.get()));
    run({"mousemove", QString::number(kBoard.center().x()), QString::number(kBoard.center().y())});
    ASSERT_TRUE(waitFor([&] { return picker->markedWindow() == quintptr(board->winId()); }))
        << "marked " << picker->markedWindow() << " (" << picker->hint()->text().toStdString() << ")";
    const QRect frame = shownFrame(board.get());
    // The mark covers the window on the screen: its logical place, scaled, is the window's.
    ASSERT_TRUE(waitFor([&] { return picker->highlightLabel()->isVisible(); }));
    const QRect marked = screenRect(picker->highlightLabel());
    EXPECT_NEAR(marked.left(), frame.left(), 1);
    EXPECT_NEAR(marked.top(), frame.top(), 1);
    EXPECT_NEAR(marked.right(), frame.right(), 2);
    EXPECT_NEAR(marked.bottom(), frame.bottom(), 2);

    click(kBoard.center());
    ASSERT_TRUE(waitFor([&] { return selected.count() == 1; }));
    const QRect reported = selected.at(0).at(2).toRect();
    EXPECT_EQ(reported, frame);
    // What the window capture cuts: the grab at the reported place, past the primary screen's
    // corner. Once the picker has gone, that is the board itself.
    picker.reset();
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(board.get()); }));
    const QPixmap grab = ScreenGrab::grabPrimaryScreen();
    const QRect area = reported.translated(-ScreenGrab::primaryMapping().device().topLeft());
    EXPECT_EQ(rgb(grab.copy(area)), boardPixels());
}

TEST_F(Scaling, StickerOpensAtTheSizeThePictureHadOnTheScreen)
{
    // A capture 540 x 300 logical pixels large: one that a sticker shows as it is (neither
    // shrunk to fit 860 x 580 nor enlarged to 520 x 320), in a window that fits the screen.
    const qreal s = scale();
    const QSize device(qRound(540 * s), qRound(300 * s));
    const QPixmap picture = ScreenGrab::grabPrimaryScreen().copy(QRect(QPoint(0, 0), device));
    ASSERT_EQ(picture.size(), device);
    StickerWindow *sticker = StickerWindow::open(picture);
    ASSERT_NE(sticker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sticker, 60000));
    EXPECT_EQ(sticker->imageRect().size(), QSize(540, 300));
    sticker->close();
}

// The labels of the capture windows' toolbars are whole and in proportion to their buttons at
// every scale. The buttons are sized in pixels; labels in points follow the font resolution,
// which QT_SCREEN_SCALE_FACTORS divides by the scale, and came out at half their buttons'
// size; the narrowest sticker cut its longest label.
TEST_F(Scaling, ToolbarLabelsAreWholeAndInProportionToTheirButtons)
{
    struct Bar {
        const char *name;
        QWidget *toolBar;
        int minimumButtonHeight;  // as the toolbar's sheet or code sets it
    };
    ScreenshotDialog overlay(ScreenGrab::grabPrimaryScreen(), false);
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // A sticker deletes itself when closed.
    QPointer<StickerWindow> sticker = new StickerWindow(QPixmap::fromImage(picture));
    sticker->resize(sticker->minimumSize());
    sticker->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sticker, 60000));
    ASSERT_EQ(sticker->width(), 520);
    overlay.toolBarWidget()->layout()->activate();
    sticker->toolBarWidget()->layout()->activate();

    for (const Bar &bar : {Bar{"overlay", overlay.toolBarWidget(), 22}, Bar{"sticker", sticker->toolBarWidget(), 24}}) {
        const QList<QPushButton *> buttons = bar.toolBar->findChildren<QPushButton *>();
        ASSERT_FALSE(buttons.isEmpty()) << bar.name;
        for (QPushButton *button : buttons) {
            SCOPED_TRACE(std::string(bar.name) + " " + button->text().toStdString());
            EXPECT_GE(QFontInfo(button->font()).pixelSize() * 2, bar.minimumButtonHeight);
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_LE(button->geometry().right(), bar.toolBar->width() - 1);
        }
    }
    sticker->close();
}

}  // namespace
