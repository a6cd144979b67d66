// The sticker window under a real X server and window manager, used through XTest input: tool
// buttons, drags on the image, the text dialog, copy, save, the context menu, Ctrl+wheel and
// staying on top. The 600 x 300 test image is shown unscaled.
#include "capture/StickerWindow.h"
#include "platform/ScreenGrab.h"
#include "XInput.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "StickerPixels.h"

using namespace xinput;

namespace {

QStringList moveTo(QPoint p)
{
    return {"mousemove", QString::number(p.x()), QString::number(p.y())};
}

// Dialogs and menus run their own event loop inside the click that opens them, so what the user
// does in them is sent from separate xdotool processes once they are up, one after the other.
// (xdotool's "type" takes every argument after it as text, so it ends a command.)
QString shellQuote(QString s)
{
    return "'" + s.replace("'", "'\\''") + "'";
}

template <typename T>
void whenShown(std::function<QVector<QStringList>(T *)> commands)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, commands] {
        T *w = qobject_cast<T *>(QApplication::activePopupWidget());
        const bool popup = w != nullptr;
        if (!w)
            w = qobject_cast<T *>(QApplication::activeModalWidget());
        // Input reaches it once the server shows it and, for a dialog, once it has the focus
        // (a popup takes the keys of the application's focused window).
        if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed() ||
            (!popup && !w->isActiveWindow()))
            return;
        timer->stop();
        timer->deleteLater();
        QStringList script;
        for (const QStringList &command : commands(w)) {
            QStringList quoted{"xdotool"};
            for (const QString &arg : command)
                quoted << shellQuote(arg);
            script << quoted.join(' ');
        }
        QProcess::startDetached("sh", {"-c", script.join("; ")});
        // Should the input go astray, the test fails instead of waiting forever.
        QPointer<QWidget> guard(w);
        QTimer::singleShot(120000, qApp, [guard] {
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the dialog or menu did not take the input";

                guard->close();
            }
        });
    });
    timer->start();
}

class StickerX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = pattern(QSize(600, 300));
        run(moveTo({60, 60}));
        sticker = StickerWindow::open(original);
        ASSERT_FALSE(sticker.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sticker, 60000));
        ASSERT_TRUE(waitForFocus(sticker));
        ASSERT_EQ(sticker->imageRect(), QRect(0, 37, 600, 300));
        qApp->installEventFilter(&releases);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&releases);
        if (sticker)
            sticker->close();
        // It deletes itself on close; the next test starts without it.
        EXPECT_TRUE(waitFor([&] { return sticker.isNull(); }));
    }

    // Counts the mouse releases the application handles: a drag is over once its release is in.
    struct ReleaseCounter : QObject {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType())
                ++count;
            return false;
        }
        int count = 0;
    } releases;

    // An image pixel as a point on the screen.
    QPoint onScreen(QPoint imagePoint) const
    {
        return screenPoint(sticker, imagePoint + sticker->imageRect().topLeft());
    }
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : sticker->toolBarWidget()->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    void press(const QString &text)
    {
        QPushButton *b = button(text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        click(screenCentre(b));
    }
    void dragImage(const QVector<QPoint> &points)
    {
        QVector<QPoint> global;
        for (const QPoint &p : points)
            global << onScreen(p);
        dragWholly(global);
    }
    // A drag whose release the application has handled.
    void dragWholly(const QVector<QPoint> &points)
    {
        const int before = releases.count;
        dragThrough(points);
        ASSERT_TRUE(waitFor([&] { return releases.count > before; })) << "the drag's release never came";
    }
    QImage current() const { return rgb(sticker->image()); }
    QImage screenOfSticker() const
    {
        return ScreenGrab::grabPrimaryScreen()
            .copy(shownFrame(sticker))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QPixmap original;
    QPointer<StickerWindow> sticker;
};

}  // namespace

TEST_F(StickerX11Test, AnnotateUndoCopyAndSave)
{
    // Placed 20 px right of and below the pointer.
    EXPECT_EQ(shownFrame(sticker).topLeft(), QPoint(80, 80));

    press("矩形");
    EXPECT_TRUE(button("矩形")->isChecked());
    dragImage({{60, 60}, {150, 120}, {260, 170}});
    QImage image = current();
    EXPECT_TRUE(isRed(image.pixel(60, 100)));
    EXPECT_TRUE(isRed(image.pixel(260, 100)));
    EXPECT_TRUE(isRed(image.pixel(150, 170)));
    EXPECT_EQ(redCount(image, QRect(66, 66, 188, 98)), 0);
    EXPECT_FALSE(button("矩形")->isChecked());
    EXPECT_EQ(sticker->currentTool(), StickerTool::None);
    const QImage withRectangle = image;

    press("箭头");
    dragImage({{320, 240}, {420, 240}, {540, 240}});
    EXPECT_TRUE(isRed(current().pixel(430, 240)));

    press("画笔");
    dragImage({{300, 40}, {350, 60}, {400, 40}, {450, 60}});
    EXPECT_GT(redCount(current(), QRect(300, 35, 150, 30)), 100);

    const int depth = sticker->undoDepth();
    press("撤销");
    press("撤销");
    ASSERT_TRUE(waitFor([&] { return sticker->undoDepth() == depth - 2; }));
    EXPECT_EQ(current(), withRectangle) << "pen stroke and arrow undone";

    // A text through the input dialog, typed for real.
    whenShown<QInputDialog>([](QInputDialog *dialog) {
        // Typed where the user would type: into the dialog's line edit.
        QLineEdit *edit = dialog->findChild<QLineEdit *>();
        const QPoint at = screenCentre(edit ? static_cast<QWidget *>(edit) : dialog);
        return QVector<QStringList>{{"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1",
                                     "type", "--delay", "30", "Hello sticker"},
                                    {"key", "Return"}};
    });
    press("文本");
    ASSERT_TRUE(waitFor([&] { return sticker->texts().size() == 1; }));
    EXPECT_EQ(sticker->texts().at(0).text, QStringLiteral("Hello sticker"));
    EXPECT_FALSE(button("文本")->isChecked());

    // Dragged by the mouse towards the right edge, the box stops there.
    const QRect box = sticker->texts().at(0).rect;
    dragImage({box.center(), box.center() + QPoint(200, 60), box.center() + QPoint(400, 80)});
    const QRect moved = sticker->texts().at(0).rect;
    EXPECT_EQ(moved.right(), 599);
    EXPECT_EQ(moved.top(), box.top() + 80);
    EXPECT_EQ(current(), withRectangle) << "moving a text draws nothing";

    press("复制");
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->image().isNull(); }));
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copied, rgb(sticker->renderedImage()));
    EXPECT_NE(copied.copy(moved), withRectangle.copy(moved)) << "the text is in the copy";

    // What the user sees: the red rectangle and the text box over the image, once painted and
    // drawn by the server.
    sticker->repaint();
    QGuiApplication::sync();
    const QImage seen = screenOfSticker();
    seen.save(QStringLiteral(KARVO_BINARY_DIR "/sticker_annotated.png"));
    const QPoint inside = shownAt(sticker) - shownFrame(sticker).topLeft();
    EXPECT_TRUE(isRed(seen.pixel(inside + QPoint(60, 37 + 100))));
    EXPECT_GT(qGray(seen.pixel(inside + QPoint(moved.right() - 4, 37 + moved.top() + 4))), 200) << "text box";

    // Save through the file dialog: the name typed in, PNG written.
    QTemporaryDir dir;
    const QString target = dir.filePath("annotated.png");
    whenShown<QFileDialog>([target](QFileDialog *) {
        return QVector<QStringList>{{"key", "ctrl+a", "type", "--delay", "10", target}, {"key", "Return"}};
    });
    press("保存");
    // Checked between events: the press that wrote it has returned by then.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(target); }));
    EXPECT_EQ(QImage(target, "PNG").convertToFormat(QImage::Format_RGB32), rgb(sticker->renderedImage()));
}

TEST_F(StickerX11Test, MosaicAndAPressOnTheToolbar)
{
    press("马赛克");
    // A press on the empty part of the toolbar starts nothing, even when dragged into the image.
    const QPoint bar = screenPoint(sticker->toolBarWidget(), QPoint(sticker->toolBarWidget()->width() - 10, 17));
    dragWholly({bar, onScreen({300, 150}), onScreen({400, 200})});
    EXPECT_EQ(current(), rgb(original));
    EXPECT_EQ(sticker->undoDepth(), 0);
    EXPECT_EQ(sticker->currentTool(), StickerTool::Mosaic);

    dragImage({{100, 100}, {200, 150}, {300, 200}});
    const QImage image = current();
    // Cells of 10 px (a tenth of the 101 px height) from (100, 100).
    EXPECT_EQ(image.pixel(100, 100), image.pixel(109, 109));
    EXPECT_NE(image.pixel(100, 100), image.pixel(110, 100));
    EXPECT_EQ(image.copy(0, 0, 99, 300), rgb(original).copy(0, 0, 99, 300));
    EXPECT_EQ(sticker->undoDepth(), 1);
}

TEST_F(StickerX11Test, ContextMenuUndo)
{
    sticker->setTool(StickerTool::Rectangle);
    dragImage({{50, 50}, {150, 150}});
    ASSERT_NE(current(), rgb(original));
    QString chosen;
    whenShown<QMenu>([&chosen](QMenu *menu) {
        QAction *undo = menu->actions().at(4);
        chosen = undo->text();
        const QPoint at = screenPoint(menu, menu->actionGeometry(undo).center());
        return QVector<QStringList>{
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.1", "click", "1"}};
    });
    // The menu may open only after the click has returned, on a busy machine: what it chose
    // is known once the undo it leads to is seen.
    click(onScreen({300, 150}), 3);
    ASSERT_TRUE(waitFor([&] { return current() == rgb(original); }));
    EXPECT_EQ(chosen, QStringLiteral("撤销"));
}

TEST_F(StickerX11Test, CtrlWheelZooms)
{
    const QSize before = sticker->size();
    run(moveTo(onScreen({300, 150})) + QStringList{"keydown", "ctrl", "click", "4", "keyup", "ctrl"});
    ASSERT_TRUE(waitFor([&] { return sticker->size() != before; }));
    EXPECT_EQ(sticker->size(), QSize(qRound(before.width() * 1.08), qRound(before.height() * 1.08)));
    // Without Ctrl nothing happens.
    const QSize zoomed = sticker->size();
    run(moveTo(onScreen({300, 150})) + QStringList{"click", "5"});
    settle(300);
    EXPECT_EQ(sticker->size(), zoomed);
}

TEST_F(StickerX11Test, StaysOnTopUntilUnpinned)
{
    // A window that overlaps the sticker and is activated afterwards.
    QWidget cover;
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 10));
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.setGeometry(QRect(onScreen({200, 100}), QSize(300, 200)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, 60000));
    auto coverOnTop = [&] {
        const QImage screen = ScreenGrab::grabPrimaryScreen().toImage();
        const QRgb c = screen.pixel(onScreen({300, 150}));
        return qGreen(c) == 200 && qRed(c) == 10;
    };
    cover.activateWindow();
    cover.raise();
    // The window manager has dealt with the activation (and its raise) once the cover has the
    // focus.
    ASSERT_TRUE(waitForFocus(&cover));
    QGuiApplication::sync();
    EXPECT_FALSE(coverOnTop()) << "the pinned sticker stays above";

    press("置顶");
    EXPECT_TRUE(waitFor([&] { return !sticker->isPinned(); }));
    // A flag change shows the sticker anew, and the window manager raises it once more when
    // it maps it: the cover is raised until it stays on top.
    EXPECT_TRUE(waitFor([&] {
        cover.activateWindow();
        cover.raise();
        QGuiApplication::sync();
        return coverOnTop();
    })) << "the unpinned sticker stayed above";

    press("置顶");
    EXPECT_TRUE(waitFor([&] { return sticker->isPinned(); }));
    EXPECT_TRUE(waitFor([&] { return !coverOnTop(); })) << "back on top";
}
