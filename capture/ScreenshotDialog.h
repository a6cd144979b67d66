#pragma once
#include "platform/ScreenMapping.h"

#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

class QCloseEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QPainterPath;

// Full-screen overlay over a frozen picture of the primary screen on which the user marks a
// rectangle or a free-hand outline. It only reports the outcome through its signals; what to
// do with the picture (recognise, pin, extract) is up to the owner.
//
// The picture is shown whole, fitted to the overlay, and the marks (in the overlay's logical
// pixels) are cut out of it where they lie on it: a grab in device pixels under a scaled
// screen gives crops in device pixels.
//
// Every way out emits closed() exactly once; a null pixmap there means "nothing to recognise"
// (cancelled, or handed over through stickerRequested / structuredRequested).
class ScreenshotDialog : public QWidget {
    Q_OBJECT
public:
    ScreenshotDialog(const QPixmap &screen, bool freeForm);
    ~ScreenshotDialog() override;

    // Starts over on another picture, as a new overlay would, for an owner that keeps one
    // overlay for many captures: a new window the size of the screen costs a new backing store
    // of that size, whose fresh memory takes longer to paint into than the picture takes to
    // grab. Call it on a closed overlay; a null picture just lets the last one go.
    void reset(const QPixmap &screen, bool freeForm);
    // For a kept overlay while it is hidden and waits for its first picture: makes its window
    // and the backing store of the screen's size and writes each of its pages once, a strip at
    // a time from the event loop, so the window answers meanwhile. The first showing then
    // paints into memory that is already there. Stops when the overlay shows.
    void readyBackingStore();
    // The entries of the "智能提取" menu, (label, document type) in order, as the owner knows
    // them; a chosen entry hands the region over with its type (structuredRequested).
    void setExtractMenu(const QList<QPair<QString, QString>> &entries);
    // Full screen, raised and given the keyboard, as every capture shows it.
    void showOnScreen();

    // The marked region, or a null pixmap when nothing big enough is marked. A free-form crop
    // is opaque: pixels outside the outline are white.
    QPixmap cropSelection() const;
    // Where the overlay's pixels lie on the picture.
    ScreenMapping pictureMapping() const;
    // Emits closed() with the region and closes; a too-small outline only warns.
    void finishSelection();
    // Emits closed() with a null pixmap and closes.
    void cancelSelection();
    // Shows the toolbar next to the selection, kept 8 px clear of the overlay's edges.
    void placeToolBar();

    // Writes the current crop to fileName (".png" is added when the name has no suffix) and
    // tells the user when that fails. Returns whether the file was written.
    bool saveCropTo(const QString &fileName);

    QRect selectionRect() const { return selection; }
    QVector<QPoint> outline() const { return points; }
    QWidget *toolBarWidget() const { return toolBar; }
    bool isFreeForm() const { return freeForm; }

signals:
    void closed(QPixmap croppedPixmap);
    void stickerRequested(QPixmap croppedPixmap);
    void structuredRequested(QPixmap croppedPixmap, QString type);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolBar();
    // Covers the primary screen, or takes the picture's size at the origin without one.
    void coverScreen();
    QPainterPath outlinePath() const;
    void handOver(const QString &type, bool sticker);
    void copyToClipboard();
    void saveWithDialog();
    void emitClosedOnce(const QPixmap &pixmap);
    void readyStrip(int top);

    QPixmap screen;
    QPoint startPos;
    QRect selection;
    QVector<QPoint> points;
    QWidget *toolBar = nullptr;
    QMenu *extractMenu = nullptr;
    bool freeForm = false;
    bool resultEmitted = false;
    // True between a left press that starts a new selection and its release. Moves outside
    // such a drag (another button, or a press inside the current selection) change nothing,
    // so a selection can never be shrunk below the size limit behind the toolbar's back.
    bool selecting = false;
    // The backing store's size whose every page readyBackingStore has written.
    QSize readied;
};
