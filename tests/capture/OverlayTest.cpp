// The selection overlay under a real X server and window manager, driven by XTest input.
#include "capture/ScreenshotDialog.h"
#include "XInput.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace xinput;

namespace {

// A fake "screen": a colour pattern with no white pixel anywhere, so a crop can be compared
// pixel by pixel and the white fill of a free-form crop stands out.
QPixmap fakeScreen(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x % 200, 30 + y % 200, 90 + (x + y) % 100));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(QRect(120, 120, 600, 40), Qt::AlignLeft, QStringLiteral("Invoice 2024-118  Total 12.50"));
    return QPixmap::fromImage(image);
}

QImage rgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

QPushButton *button(ScreenshotDialog &overlay, const QString &text)
{
    for (QPushButton *b : overlay.toolBarWidget()->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Closes the next modal box that appears and remembers what it said.
struct ModalWatcher {
    QString title, text;
    bool seen = false;
    explicit ModalWatcher()
    {
        auto *timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                seen = true;
                box->accept();
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }
};

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QScreen *primary = QGuiApplication::primaryScreen();
        ASSERT_NE(primary, nullptr);
        screen = fakeScreen(primary->geometry().size());
    }

    void open(bool freeForm)
    {
        overlay = std::make_unique<ScreenshotDialog>(screen, freeForm);
        QObject::connect(overlay.get(), &ScreenshotDialog::closed, [this](QPixmap p) {
            ++closedCount;
            lastClosed = p;
            order << QStringLiteral("closed");
        });
        QObject::connect(overlay.get(), &ScreenshotDialog::stickerRequested, [this](QPixmap p) {
            ++stickerCount;
            handedOver = p;
            order << QStringLiteral("sticker");
        });
        QObject::connect(overlay.get(), &ScreenshotDialog::structuredRequested, [this](QPixmap p, QString type) {
            ++structuredCount;
            handedOver = p;
            structuredType = type;
            order << QStringLiteral("structured");
        });
        overlay->showFullScreen();
        overlay->raise();
        overlay->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get(), 60000));
        ASSERT_TRUE(waitForFocus(overlay.get()));
        // The window manager may make it full-screen only after mapping it; the tests point
        // at screen positions.
        ASSERT_TRUE(waitFor([&] { return screenRect(overlay.get()) == QGuiApplication::primaryScreen()->geometry(); }));
    }

    // A drag that leaves the toolbar showing.
    void select(QPoint from, QPoint to)
    {
        drag(from, to);
        ASSERT_TRUE(waitFor([&] { return overlay->toolBarWidget()->isVisible(); }));
    }

    // After any way out: exactly one closed(), also when the overlay is closed once more.
    void expectClosedOnce()
    {
        ASSERT_TRUE(waitFor([&] { return closedCount > 0; }));
        EXPECT_FALSE(overlay->isVisible());
        overlay->close();
        // No second closed(), neither from the way out nor from the close, now or later.
        settle();
        EXPECT_EQ(closedCount, 1);
    }

    QPixmap screen;
    std::unique_ptr<ScreenshotDialog> overlay;
    int closedCount = 0, stickerCount = 0, structuredCount = 0;
    QPixmap lastClosed, handedOver;
    QString structuredType;
    QStringList order;
};

TEST_F(OverlayTest, DragThenDoubleClickReturnsTheRectangle)
{
    open(false);
    select({100, 100}, {300, 200});
    EXPECT_EQ(overlay->selectionRect(), QRect(100, 100, 200, 100));
    // Toolbar 8 px below the selection, starting at its left edge.
    EXPECT_EQ(overlay->toolBarWidget()->pos(), QPoint(100, 199 + 8));

    doubleClick({200, 150});
    expectClosedOnce();
    ASSERT_FALSE(lastClosed.isNull());
    EXPECT_EQ(lastClosed.size(), QSize(200, 100));
    EXPECT_EQ(rgb(lastClosed), rgb(screen.copy(100, 100, 200, 100)));
}

TEST_F(OverlayTest, EscapeCancels)
{
    open(false);
    select({100, 100}, {300, 200});
    key(QStringLiteral("Escape"));
    expectClosedOnce();
    EXPECT_TRUE(lastClosed.isNull());
}

TEST_F(OverlayTest, RightClickCancelsAtAnyTime)
{
    open(false);
    click({640, 400}, 3);
    expectClosedOnce();
    EXPECT_TRUE(lastClosed.isNull());
}

TEST_F(OverlayTest, ClosingFromOutsideEmitsClosedOnce)
{
    open(false);
    select({100, 100}, {300, 200});
    // The window manager's close request (openbox binds Alt+F4 to Close).
    key(QStringLiteral("alt+F4"));
    expectClosedOnce();
    EXPECT_TRUE(lastClosed.isNull());
}

TEST_F(OverlayTest, ToolbarButtonsEndTheOverlayOnce)
{
    struct Case {
        const char *button;
        bool expectPicture;
    };
    for (const Case &c : {Case{"识别", true}, Case{"取消", false}}) {
        SCOPED_TRACE(c.button);
        closedCount = 0;
        open(false);
        select({400, 300}, {520, 380});
        click(screenCentre(button(*overlay, QString::fromUtf8(c.button))));
        expectClosedOnce();
        EXPECT_EQ(!lastClosed.isNull(), c.expectPicture);
        if (c.expectPicture) {
            EXPECT_EQ(lastClosed.size(), QSize(120, 80));
        }
    }
}

TEST_F(OverlayTest, StickerHandsThePictureOverThenReportsNothingToRecognise)
{
    open(false);
    select({400, 300}, {520, 380});
    click(screenCentre(button(*overlay, QStringLiteral("贴图"))));
    expectClosedOnce();
    EXPECT_EQ(stickerCount, 1);
    EXPECT_EQ(order, QStringList({"sticker", "closed"}));
    EXPECT_EQ(handedOver.size(), QSize(120, 80));
    EXPECT_TRUE(lastClosed.isNull());
}

// The menu holds what its owner hands it, in that order, and passes the chosen type on.
TEST_F(OverlayTest, ExtractionMenuPassesTheDocumentType)
{
    open(false);
    overlay->setExtractMenu({{QStringLiteral("身份证"), QStringLiteral("id_card")},
                             {QStringLiteral("车牌"), QStringLiteral("plate")},
                             {QStringLiteral("发票"), QStringLiteral("invoice")}});
    select({400, 300}, {520, 380});
    QPushButton *extract = button(*overlay, QStringLiteral("智能提取"));
    ASSERT_NE(extract, nullptr);
    QMenu *menu = extract->menu();
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction *a : menu->actions())
        labels << a->text();
    EXPECT_EQ(labels, QStringList({"身份证", "车牌", "发票"}));

    // The menu runs its own modal loop from inside the press, so the entry is clicked from a
    // timer that fires in that loop.
    QAction *invoice = menu->actions().at(2);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Clicked where the server shows it: once the menu's window is on the screen.
        if (!menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed())
            return;
        poll.stop();
        const QPoint at = screenPoint(menu, menu->actionGeometry(invoice).center());
        QProcess::startDetached("xdotool", {"sleep", "0.1", "mousemove", QString::number(at.x()),
                                            QString::number(at.y()), "sleep", "0.05", "click", "1"});
    });
    poll.start();
    click(screenCentre(extract));
    expectClosedOnce();
    EXPECT_EQ(structuredCount, 1);
    EXPECT_EQ(structuredType, QStringLiteral("invoice"));
    EXPECT_EQ(order, QStringList({"structured", "closed"}));
    EXPECT_EQ(handedOver.size(), QSize(120, 80));
    EXPECT_TRUE(lastClosed.isNull());
}

TEST_F(OverlayTest, SizeLimitOfTheRectangle)
{
    open(false);
    drag({100, 100}, {110, 111});  // 10 x 11: too narrow
    settle();
    EXPECT_FALSE(overlay->toolBarWidget()->isVisible());
    EXPECT_FALSE(overlay->selectionRect().isValid());

    select({100, 100}, {111, 111});  // 11 x 11
    EXPECT_EQ(overlay->selectionRect(), QRect(100, 100, 11, 11));
    EXPECT_EQ(overlay->cropSelection().size(), QSize(11, 11));

    // Return does nothing in rectangle mode.
    key(QStringLiteral("Return"));
    settle();
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(OverlayTest, PressAtTheOriginMarksNothing)
{
    open(false);
    drag({0, 0}, {200, 200});
    settle();
    EXPECT_FALSE(overlay->selectionRect().isValid());
    EXPECT_FALSE(overlay->toolBarWidget()->isVisible());
}

TEST_F(OverlayTest, PressInsideKeepsTheSelectionAndOutsideStartsAnew)
{
    open(false);
    select({100, 100}, {300, 200});
    // Dragging from inside must not reshape (or shrink) the finished selection.
    drag({150, 150}, {160, 155});
    settle();
    EXPECT_EQ(overlay->selectionRect(), QRect(100, 100, 200, 100));
    EXPECT_TRUE(overlay->toolBarWidget()->isVisible());

    // A drag with another button changes nothing either.
    run({"mousemove", "600", "500", "mousedown", "2", "sleep", "0.05", "mousemove", "605", "505", "sleep", "0.05",
         "mouseup", "2"});
    settle();
    EXPECT_EQ(overlay->selectionRect(), QRect(100, 100, 200, 100));

    select({500, 400}, {700, 600});
    EXPECT_EQ(overlay->selectionRect(), QRect(500, 400, 200, 200));
    EXPECT_EQ(closedCount, 0);
}

TEST_F(OverlayTest, ToolbarStaysInsideTheScreen)
{
    open(false);
    const int w = overlay->width(), h = overlay->height();
    select({100, h - 100}, {300, h - 20});
    QRect bar = overlay->toolBarWidget()->geometry();
    EXPECT_EQ(bar.bottom(), h - 100 - 8 - 1) << "placed above the selection";

    select({w - 60, 100}, {w - 20, 200});
    bar = overlay->toolBarWidget()->geometry();
    EXPECT_EQ(bar.right(), w - 8 - 1);
    EXPECT_EQ(bar.top(), 199 + 8);
}

TEST_F(OverlayTest, CopyLeavesTheOverlayOpen)
{
    open(false);
    select({400, 300}, {520, 380});
    QPushButton *copy = button(*overlay, QStringLiteral("复制"));
    click(screenCentre(copy));
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(120, 80));
    click(screenCentre(copy));
    settle();
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(OverlayTest, SaveOffersTheDesktopAndAddsPngSuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    open(false);
    select({400, 300}, {520, 380});

    QString caption, proposed;
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        caption = dialog->windowTitle();
        const QStringList chosen = dialog->selectedFiles();
        proposed = chosen.isEmpty() ? QString() : chosen.first();
        dialog->selectFile(dir.filePath(QStringLiteral("picked")));
        static_cast<QDialog *>(dialog)->accept();
    });
    timer->start();
    click(screenCentre(button(*overlay, QStringLiteral("保存"))));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(dir.filePath("picked.png")); }));
    EXPECT_EQ(caption, QStringLiteral("保存截图"));
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(desktop).exists())
        desktop = QDir::homePath();
    EXPECT_TRUE(proposed.startsWith(desktop + "/screenshot_")) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(".png")) << proposed.toStdString();
    EXPECT_EQ(QImage(dir.filePath("picked.png")).size(), QSize(120, 80));
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(overlay->isVisible());

    // A write that fails is reported, and the overlay stays usable.
    ModalWatcher watcher;
    EXPECT_FALSE(overlay->saveCropTo(dir.filePath("missing-folder/shot.png")));
    EXPECT_TRUE(watcher.seen);
    EXPECT_EQ(watcher.title, QStringLiteral("错误"));
    EXPECT_TRUE(watcher.text.contains("shot.png"));
    EXPECT_TRUE(overlay->saveCropTo(dir.filePath("shot.jpg")));
    EXPECT_EQ(QImage(dir.filePath("shot.jpg")).size(), QSize(120, 80));
    EXPECT_EQ(closedCount, 0);
}

TEST_F(OverlayTest, FreeFormCropIsWhiteOutsideTheOutline)
{
    open(true);
    dragThrough({{400, 300}, {600, 300}, {500, 450}, {400, 300}}, Motion::Seen);
    ASSERT_TRUE(waitFor([&] { return overlay->toolBarWidget()->isVisible(); }));
    EXPECT_GE(overlay->outline().size(), 4);
    EXPECT_EQ(overlay->selectionRect(), QRect(400, 300, 201, 151));

    key(QStringLiteral("Return"));
    expectClosedOnce();
    ASSERT_FALSE(lastClosed.isNull());
    const QImage crop = rgb(lastClosed);
    EXPECT_EQ(crop.size(), QSize(200, 150));
    // Inside the triangle: the screen; outside (both lower corners): white.
    EXPECT_EQ(crop.pixel(100, 40), screen.toImage().pixel(500, 340));
    EXPECT_EQ(crop.pixel(100, 100), screen.toImage().pixel(500, 400));
    EXPECT_EQ(crop.pixel(5, 145), qRgb(255, 255, 255));
    EXPECT_EQ(crop.pixel(195, 145), qRgb(255, 255, 255));
    EXPECT_EQ(lastClosed.toImage().pixel(5, 145) >> 24, 0xffu) << "opaque, not transparent";
}

TEST_F(OverlayTest, FreeFormSizeLimit)
{
    open(true);
    // Points spanning exactly 10 px: accepted, crop 10 x 10.
    dragThrough({{700, 500}, {710, 500}, {710, 510}, {700, 510}}, Motion::Seen);
    ASSERT_TRUE(waitFor([&] { return overlay->toolBarWidget()->isVisible(); }));
    EXPECT_EQ(overlay->cropSelection().size(), QSize(10, 10));

    // Spanning 9 px: no toolbar, and Return warns and keeps the overlay open.
    dragThrough({{800, 500}, {809, 500}, {809, 509}, {800, 509}}, Motion::Seen);
    settle();
    EXPECT_FALSE(overlay->toolBarWidget()->isVisible());
    EXPECT_TRUE(overlay->cropSelection().isNull());
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([&] { return overlay->isActiveWindow(); })) << "the overlay lost the focus";
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return watcher.seen; }));
    EXPECT_EQ(watcher.title, QStringLiteral("警告"));
    EXPECT_EQ(watcher.text, QStringLiteral("选择区域太小"));
    settle();
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(overlay->isVisible());

    // One point only: Return gives up with nothing.
    click({900, 600});
    ASSERT_TRUE(waitForFocus(overlay.get()));
    key(QStringLiteral("Return"));
    expectClosedOnce();
    EXPECT_TRUE(lastClosed.isNull());
}

// Leaves a picture of the overlay with a selection and its toolbar for a look by eye.
TEST_F(OverlayTest, PictureOfTheOverlay)
{
    open(false);
    select({110, 110}, {560, 170});
    // Painted and drawn by the server before the screen is read.
    overlay->repaint();
    QGuiApplication::sync();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = QStringLiteral(KARVO_BINARY_DIR "/capture_overlay.png");
    ASSERT_TRUE(shot.save(path));
    // The toolbar really is on screen: its buttons are drawn in their light grey.
    const QRect bar = overlay->toolBarWidget()->geometry();
    const QImage image = shot.toImage();
    EXPECT_EQ(QColor(image.pixel(bar.left() + 3, bar.top() + 2)).lightness() > 200, true);
    overlay->close();
}

}  // namespace
