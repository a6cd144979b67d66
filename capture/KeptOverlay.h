#pragma once
#include <QList>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QString>

class ScreenClaim;
class ScreenshotDialog;

// The window's selection overlay: one overlay window serves every capture of a program that
// stays on (see ScreenshotDialog::reset), made for its first capture and hidden between them.
// A capture that holds the screen opens it over its picture; its answers come as the signals
// below, and only while it is the overlay open on the screen. GUI thread only.
class KeptOverlay : public QObject {
    Q_OBJECT
public:
    explicit KeptOverlay(ScreenClaim &claim, QObject *parent = nullptr);
    ~KeptOverlay() override;

    // Opened over screen and shown a moment later; it holds the screen until it closes.
    void open(const QPixmap &screen, bool freeForm);
    // Makes the window and its backing store ahead of the first capture; nothing while it is
    // open.
    void ready();
    // The entries of the overlay's extraction menu (ScreenshotDialog::setExtractMenu).
    void setExtractMenu(const QList<QPair<QString, QString>> &entries);

signals:
    void closed(const QPixmap &image);
    void stickerRequested(const QPixmap &image);
    void structuredRequested(const QPixmap &image, const QString &docType);

private:
    ScreenshotDialog *overlay();
    void raise();

    ScreenClaim &claim_;
    ScreenshotDialog *kept_ = nullptr;
    QList<QPair<QString, QString>> extractMenu_;
};
