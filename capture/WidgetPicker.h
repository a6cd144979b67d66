#pragma once
#include "platform/ScreenMapping.h"

#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QtGlobal>

class QLabel;

// Lets the user pick a window, or a control inside one, by pointing at it. The picker covers
// the primary screen; once the pointer has rested on a window for 200 ms that window is marked
// with a translucent frame and named in a hint, and the next left press picks it. Escape
// cancels. Capturing the picked rectangle is the owner's business.
//
// mode "window" marks the application (top-level) window under the pointer; any other mode
// marks the smallest window inside it that contains the pointer. On X11 most toolkits draw
// their controls inside one window, so there the control mode usually marks the whole window.
//
// Exactly one of the two signals is emitted, once; the owner deletes the picker afterwards.
class WidgetPicker : public QDialog {
    Q_OBJECT
public:
    explicit WidgetPicker(const QString &mode);
    ~WidgetPicker() override;

    // The marked window (0 while nothing is marked) and the widgets that show the mark.
    quintptr markedWindow() const { return targetWindow; }
    QLabel *highlightLabel() const { return highlight; }
    QLabel *hint() const { return hintLabel; }

signals:
    // A null window, an empty title and a null rectangle when nothing was marked (or the marked
    // window is gone); the rectangle is in screen pixels and includes the window's frame.
    void widgetSelected(quintptr window, QString title, QRect rect);
    void cancelled();

public slots:
    void checkMousePosition();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    quintptr chooseTarget(quintptr window, const QPoint &point) const;
    QRect toLocal(const QRect &screenRect) const;
    // Leaves the picking state for good: no more polling, no more filtering of the
    // application's events. Returns false when that already happened.
    bool finish();

    QString mode;
    QLabel *highlight = nullptr;
    QLabel *hintLabel = nullptr;
    quintptr hoveredWindow = 0;
    quintptr pickedWindow = 0;
    quintptr targetWindow = 0;
    qint64 hoverSince = 0;
    // The last window lookup, reused while the pointer stands still.
    QPoint lastPoint{-1, -1};
    quintptr lastWindow = 0;
    qint64 lastLookup = 0;
    // A still picture of the primary screen painted under the mark: without a compositing
    // manager an X11 window cannot be see-through, and with one the picture looks the same.
    QPixmap screenPicture;
    // The primary screen: where the picker lies (logical) and where the picture was taken.
    ScreenMapping screenMapping;
    bool done = false;
};
