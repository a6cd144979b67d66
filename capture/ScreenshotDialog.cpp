#include "capture/ScreenshotDialog.h"

#include "platform/FileWriting.h"
#include "widgets/ArrowImages.h"

#include <QBackingStore>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

// A rectangle must be larger than this in both directions to count as a selection.
constexpr int kMinSide = 10;
// Gap between the toolbar and the selection, and between the toolbar and the overlay's edges.
constexpr int kToolBarGap = 8;

// The labels and the menu arrow are sized in pixels like the buttons around them: a font in
// points, or the style's own arrow, follows the font resolution instead, which
// QT_SCREEN_SCALE_FACTORS divides by the scale, and they would shrink to half the size of
// their buttons.
const char *const kToolBarStyle =
    "#shotToolBar { background: rgba(248,248,248,235); border: 1px solid #B8B8B8; border-radius: 3px; }"
    "QPushButton { min-width: 52px; min-height: 22px; background: #F0F0F0; border: 1px solid #A9A9A9; "
    "border-radius: 2px; padding: 2px 8px; color: #111; font-size: 12px; }"
    "QPushButton:hover { background: #E8E8E8; }"
    "QPushButton:pressed { background: #DCDCDC; }"
    "QPushButton::menu-indicator { image: %1; subcontrol-origin: padding; subcontrol-position: right center;"
    " width: 8px; height: 8px; right: 2px; }";

bool bigEnough(const QRect &rect)
{
    return rect.isValid() && rect.width() > kMinSide && rect.height() > kMinSide;
}

}  // namespace

ScreenshotDialog::ScreenshotDialog(const QPixmap &screenPicture, bool freeFormMode)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), screen(screenPicture),
      freeForm(freeFormMode)
{
    setWindowTitle(QStringLiteral("截图识别 - 拖拽选择区域"));
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The owner keeps the overlay (often on its stack) and deletes it itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The picture covers the whole window: a background filled first under it would cost a
    // pass over a screenful of pixels before anything shows.
    setAttribute(Qt::WA_OpaquePaintEvent, true);

    buildToolBar();
    coverScreen();
}

ScreenshotDialog::~ScreenshotDialog() = default;

void ScreenshotDialog::coverScreen()
{
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        setGeometry(primary->geometry());
    } else {
        resize(screen.size());
        move(0, 0);
    }
}

void ScreenshotDialog::reset(const QPixmap &screenPicture, bool freeFormMode)
{
    screen = screenPicture;
    freeForm = freeFormMode;
    startPos = QPoint();
    selection = QRect();
    points.clear();
    resultEmitted = false;
    selecting = false;
    toolBar->hide();
    setCursor(Qt::CrossCursor);
    if (!screen.isNull())
        coverScreen();
    update();
}

void ScreenshotDialog::readyBackingStore()
{
    if (isVisible())
        return;
    coverScreen();
    winId();
    QBackingStore *store = backingStore();
    if (!store || readied == size())
        return;
    store->resize(size());
    readyStrip(0);
}

void ScreenshotDialog::readyStrip(int top)
{
    // A strip of about 128 pages: fresh from the kernel each costs a fault, dear in a virtual
    // machine, and a strip is one turn of the event loop. The showing paints the whole window
    // anyway.
    constexpr int kStripBytes = 512 * 1024;
    QBackingStore *store = backingStore();
    if (isVisible() || !store || store->size() != size())
        return;
    if (top >= height()) {
        readied = size();
        return;
    }
    const int rows = std::max(1, kStripBytes / std::max(1, width() * 4));
    const QRect strip(0, top, width(), std::min(rows, height() - top));
    store->beginPaint(strip);
    if (QPaintDevice *device = store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(strip, Qt::black);
    }
    store->endPaint();
    QTimer::singleShot(0, this, [this, next = strip.bottom() + 1] { readyStrip(next); });
}

void ScreenshotDialog::buildToolBar()
{
    toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("shotToolBar"));
    // Without this the style sheet's background is not painted on a plain QWidget.
    toolBar->setAttribute(Qt::WA_StyledBackground, true);
    toolBar->setStyleSheet(QString::fromLatin1(kToolBarStyle).arg(downArrowImage()));

    auto *layout = new QHBoxLayout(toolBar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(5);

    auto *recognise = new QPushButton(QStringLiteral("识别"), toolBar);
    auto *extract = new QPushButton(QStringLiteral("智能提取"), toolBar);
    auto *pin = new QPushButton(QStringLiteral("贴图"), toolBar);
    auto *copy = new QPushButton(QStringLiteral("复制"), toolBar);
    auto *save = new QPushButton(QStringLiteral("保存"), toolBar);
    auto *cancel = new QPushButton(QStringLiteral("取消"), toolBar);

    extractMenu = new QMenu(extract);
    extract->setMenu(extractMenu);

    connect(recognise, &QPushButton::clicked, this, [this] { finishSelection(); });
    connect(pin, &QPushButton::clicked, this, [this] { handOver(QString(), true); });
    connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    connect(save, &QPushButton::clicked, this, [this] { saveWithDialog(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelSelection(); });

    for (QPushButton *button : {recognise, extract, pin, copy, save, cancel})
        layout->addWidget(button);

    toolBar->resize(toolBar->sizeHint());
    toolBar->hide();
}

void ScreenshotDialog::setExtractMenu(const QList<QPair<QString, QString>> &entries)
{
    extractMenu->clear();
    for (const auto &[label, type] : entries) {
        QAction *action = extractMenu->addAction(label);
        connect(action, &QAction::triggered, this, [this, type = type] { handOver(type, false); });
    }
}

QPainterPath ScreenshotDialog::outlinePath() const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    path.closeSubpath();
    return path;
}

ScreenMapping ScreenshotDialog::pictureMapping() const
{
    return ScreenMapping(rect(), screen.rect());
}

QPixmap ScreenshotDialog::cropSelection() const
{
    // The size limits hold for what the user marked; the picture is cut where the marks lie on
    // it, in its own pixels (the device pixels of the screen under a scaled overlay).
    const ScreenMapping mapping = pictureMapping();
    if (freeForm && points.size() >= 3) {
        const QPainterPath path = outlinePath();
        // Aligned outward, so an outline whose points span 10 px gives a 10 px wide picture.
        const QRect marked = path.boundingRect().toAlignedRect();
        if (!marked.isValid() || marked.width() < kMinSide || marked.height() < kMinSide)
            return QPixmap();
        const QPainterPath onPicture = mapping.toDeviceTransform().map(path);
        const QRect bounds = onPicture.boundingRect().toAlignedRect();
        QImage out(bounds.size(), QImage::Format_ARGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.setClipPath(onPicture.translated(-bounds.topLeft()), Qt::ReplaceClip);
        painter.drawImage(-bounds.left(), -bounds.top(), screen.toImage());
        painter.end();
        return QPixmap::fromImage(out);
    }
    if (bigEnough(selection))
        return screen.copy(mapping.toDevice(selection) & screen.rect());
    return QPixmap();
}

void ScreenshotDialog::emitClosedOnce(const QPixmap &pixmap)
{
    if (resultEmitted)
        return;
    resultEmitted = true;
    emit closed(pixmap);
}

void ScreenshotDialog::finishSelection()
{
    const QPixmap cropped = cropSelection();
    if (!cropped.isNull()) {
        emitClosedOnce(cropped);
        close();
        return;
    }
    if (freeForm && points.size() >= 3) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("选择区域太小"));
        return;
    }
    // Nothing usable is marked: a region below the size limit is never handed out.
    emitClosedOnce(QPixmap());
    close();
}

void ScreenshotDialog::cancelSelection()
{
    emitClosedOnce(QPixmap());
    close();
}

void ScreenshotDialog::handOver(const QString &type, bool sticker)
{
    const QPixmap cropped = cropSelection();
    if (cropped.isNull() || resultEmitted)
        return;
    if (sticker)
        emit stickerRequested(cropped);
    else
        emit structuredRequested(cropped, type);
    // Callers that only listen to closed() see this as a cancellation.
    emitClosedOnce(QPixmap());
    close();
}

void ScreenshotDialog::copyToClipboard()
{
    const QPixmap cropped = cropSelection();
    if (!cropped.isNull())
        QGuiApplication::clipboard()->setPixmap(cropped, QClipboard::Clipboard);
}

void ScreenshotDialog::saveWithDialog()
{
    if (cropSelection().isNull())
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Many Linux accounts have no desktop folder; the dialog would then open wherever the
    // process happens to run.
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    const QString proposed = folder + QStringLiteral("/screenshot_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".png");
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("保存截图"), proposed,
                                                          QStringLiteral("PNG 图片 (*.png);;JPEG 图片 (*.jpg)"));
    if (!fileName.isEmpty())
        saveCropTo(fileName);
}

bool ScreenshotDialog::saveCropTo(const QString &name)
{
    const QPixmap cropped = cropSelection();
    if (cropped.isNull())
        return false;
    QString fileName = name;
    // The image writer picks the format from the suffix; without one nothing would be written.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".png");
    if (writePicture(fileName, cropped.toImage()))
        return true;
    QMessageBox::critical(this, QStringLiteral("错误"),
                          QStringLiteral("截图保存失败：%1").arg(QDir::toNativeSeparators(fileName)));
    return false;
}

void ScreenshotDialog::placeToolBar()
{
    if (!toolBar || !selection.isValid())
        return;
    setCursor(Qt::ArrowCursor);
    toolBar->resize(toolBar->sizeHint());

    int x = selection.left();
    int y = selection.bottom() + kToolBarGap;
    if (x + toolBar->width() > width() - kToolBarGap)
        x = width() - toolBar->width() - kToolBarGap;
    if (y + toolBar->height() > height() - kToolBarGap)
        y = selection.top() - toolBar->height() - kToolBarGap;
    x = qMax(x, kToolBarGap);
    y = qMax(y, kToolBarGap);

    toolBar->move(x, y);
    toolBar->show();
    toolBar->raise();
}

void ScreenshotDialog::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (toolBar->isVisible() && selection.isValid() && selection.contains(pos)) {
            event->accept();
            return;
        }
        toolBar->hide();
        setCursor(Qt::CrossCursor);
        startPos = pos;
        selection = QRect();
        if (freeForm)
            points = {pos};
        selecting = true;
        update();
    } else if (event->button() == Qt::RightButton) {
        cancelSelection();
    }
}

void ScreenshotDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->localPos().toPoint();
    if (freeForm) {
        points.append(pos);
        update();
        return;
    }
    // (0, 0) doubles as "no press yet".
    if (startPos.isNull())
        return;
    selection = QRect(qMin(startPos.x(), pos.x()), qMin(startPos.y(), pos.y()), qAbs(pos.x() - startPos.x()),
                      qAbs(pos.y() - startPos.y()));
    update();
}

void ScreenshotDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selecting = false;
    if (!freeForm) {
        if (bigEnough(selection)) {
            placeToolBar();
        } else {
            startPos = QPoint();
            selection = QRect();
            toolBar->hide();
            update();
        }
        return;
    }
    if (points.size() < 3)
        return;
    QRect bounds;
    for (const QPoint &p : qAsConst(points))
        bounds |= QRect(p, QSize(1, 1));
    if (bounds.width() > kMinSide && bounds.height() > kMinSide) {
        selection = bounds;
        placeToolBar();
    }
}

void ScreenshotDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (event->button() == Qt::LeftButton && selection.isValid() && selection.contains(pos)) {
        finishSelection();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ScreenshotDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelSelection();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (freeForm)
            finishSelection();
        break;
    default:
        break;
    }
    event->accept();
}

void ScreenshotDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole picture fitted to the window: under a scaled screen the window is smaller in
    // logical pixels than the picture is in device pixels, and each device pixel lands on its
    // own place again.
    painter.drawPixmap(rect(), screen);

    if (freeForm) {
        if (!points.isEmpty()) {
            const QColor blue(129, 182, 230);
            painter.setPen(QPen(blue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(QColor(129, 182, 230, 50));
            painter.drawPath(outlinePath());
        }
        return;
    }
    if (selection.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 120, 215, 100));
        painter.drawRect(selection);
        painter.setPen(QPen(QColor(0, 120, 215), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection);
    }
}

void ScreenshotDialog::closeEvent(QCloseEvent *event)
{
    emitClosedOnce(QPixmap());
    event->accept();
}

void ScreenshotDialog::showOnScreen()
{
    showFullScreen();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}
