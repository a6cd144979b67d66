/*
 * Shows a captured picture in a floating window where it can be annotated, copied, saved and
 * titled. open() sizes, places and shows the window, and it deletes itself when closed. Pen,
 * rectangle, arrow and mosaic marks are painted straight into pixmap in image pixels, and each
 * press first pushes a full copy onto undoStack. Text items stay separate boxes in image pixels,
 * painted over the picture until renderedImage() flattens them for copy, save and title. Mouse
 * presses first try to grab a text item and only then start the active tool, mapping widget points
 * to image pixels through the StickerGeometry functions.
 */
#include "capture/StickerWindow.h"

#include "capture/StickerDrawing.h"
#include "capture/StickerGeometry.h"
#include "platform/FileWriting.h"
#include "platform/ScreenGrab.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QWheelEvent>

namespace {

// The fixed toolbar height, which toolBarHeight() also reports before the toolbar exists.
constexpr int kToolBarHeight = 34;
// Every edit keeps a full copy of the image; older states are dropped.
constexpr int kMaxUndo = 20;
constexpr int kTextPixelSize = 18;

// Labels sized in pixels, as the buttons are (a font in points follows the font resolution,
// which QT_SCREEN_SCALE_FACTORS divides by the scale). The padding lets the eleven buttons,
// "马赛克" among them, fit whole in the narrowest sticker.
const char *const kToolBarStyle =
    "#stickerToolBar { background: #FFFFFF; border-bottom: 1px solid #B9CCE5; }"
    "QPushButton { background: #F8FBFF; border: 1px solid #9EB9DC; border-radius: 2px; padding: 3px 6px; "
    "color: #111; font-size: 12px; }"
    "QPushButton:hover { background: #EAF3FF; border-color: #6F9DD6; }"
    "QPushButton:checked { background: #DDEBFA; border-color: #5A8EC9; }";

// Bold (weight 75) at 18 px. This font measures a new text's box in addTextItem and paints texts
// both on screen and in the flattened image.
QFont textFont(QFont font)
{
    font.setPixelSize(kTextPixelSize);
    font.setWeight(75);
    return font;
}

// A rounded, mostly opaque white box with a blue border, and the text left-aligned and vertically
// centred inside 8 px side margins and 3 px top and bottom margins.
void paintTextItem(QPainter &painter, const QRect &box, const QString &text)
{
    painter.setPen(QPen(QColor(80, 130, 190), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRoundedRect(box, 3, 3, Qt::AbsoluteSize);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(box.adjusted(8, 3, -8, -3), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QPen annotationPen(int width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(stickerAnnotationColor(), width, Qt::SolidLine, cap, join);
}

}  // namespace

StickerWindow *StickerWindow::open(const QPixmap &image)
{
    // A null picture opens nothing. Otherwise the caller gets a window that deletes itself on
    // close, so the pointer is good only until then.
    if (image.isNull())
        return nullptr;
    auto *sticker = new StickerWindow(image);

    const QPoint cursor = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(cursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The screen under the cursor comes first, then the primary one. With neither, placement uses
    // a 1280 x 720 area at the origin.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    // The constructor has already given the window its initial size, so placement works with the
    // real size.
    sticker->move(stickerPlacement(sticker->size(), cursor, area));
    sticker->show();
    sticker->raise();
    sticker->activateWindow();
    return sticker;
}

StickerWindow::StickerWindow(const QPixmap &image) : QWidget(nullptr), pixmap(image)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("贴图"));
    // setWindowFlags replaces all flags: a plain window with a close button, kept on top.
    // pinButton starts checked to match this.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setMouseTracking(true);
    // The same 520 x 340 floor as stickerInitialSize, so neither resizing nor Ctrl+wheel shrinks
    // the window below it.
    setMinimumSize(520, 340);
    buildToolBar();
    // Pictures come from the primary screen in its device pixels: sized in logical pixels they
    // open at the size they had on that screen, not enlarged by its scale.
    resize(stickerInitialSize(ScreenGrab::primaryMapping().toLogical(pixmap.size()), toolBarHeight()));
}

StickerWindow::~StickerWindow() = default;

int StickerWindow::toolBarHeight() const
{
    // Gives the height the toolbar will have when it does not exist yet.
    return toolBar ? toolBar->height() : kToolBarHeight;
}

QPushButton *StickerWindow::addButton(const QString &text, const QString &toolTip, bool checkable)
{
    auto *button = new QPushButton(text, toolBar);
    button->setMinimumHeight(24);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    // Buttons are appended in call order, so the order of addButton calls is the toolbar's
    // left-to-right order.
    toolBar->layout()->addWidget(button);
    return button;
}

void StickerWindow::buildToolBar()
{
    toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("stickerToolBar"));
    // Without this the style sheet's background is not painted on a plain QWidget.
    toolBar->setAttribute(Qt::WA_StyledBackground, true);
    toolBar->setFixedHeight(kToolBarHeight);
    toolBar->setStyleSheet(QString::fromLatin1(kToolBarStyle));
    auto *layout = new QHBoxLayout(toolBar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(5);

    penButton = addButton(QStringLiteral("画笔"), QStringLiteral("自由画线"), true);
    rectButton = addButton(QStringLiteral("矩形"), QStringLiteral("画矩形标注"), true);
    arrowButton = addButton(QStringLiteral("箭头"), QStringLiteral("画箭头标注"), true);
    mosaicButton = addButton(QStringLiteral("马赛克"), QStringLiteral("给区域打码"), true);
    textButton = addButton(QStringLiteral("文本"), QStringLiteral("添加可拖动文字"), true);
    layout->addSpacing(4);
    QPushButton *titleButton = addButton(QStringLiteral("标题"), QStringLiteral("给贴图加标题栏"), false);
    QPushButton *undoButton = addButton(QStringLiteral("撤销"), QStringLiteral("撤销上一步编辑"), false);
    QPushButton *copyButton = addButton(QStringLiteral("复制"), QStringLiteral("复制当前贴图"), false);
    QPushButton *saveButton = addButton(QStringLiteral("保存"), QStringLiteral("保存当前贴图"), false);
    pinButton = addButton(QStringLiteral("置顶"), QStringLiteral("切换置顶"), true);
    // Checked from the start because the constructor sets WindowStaysOnTopHint. togglePinned reads
    // this checked state as the new setting.
    pinButton->setChecked(true);
    QPushButton *closeButton = addButton(QStringLiteral("关闭"), QStringLiteral("关闭贴图"), false);
    layout->addStretch();

    // The four drawing tools toggle: clicking the active one again turns all tools off.
    connect(penButton, &QPushButton::clicked, this, [this] { toggleTool(StickerTool::Pen); });
    connect(rectButton, &QPushButton::clicked, this, [this] { toggleTool(StickerTool::Rectangle); });
    connect(arrowButton, &QPushButton::clicked, this, [this] { toggleTool(StickerTool::Arrow); });
    connect(mosaicButton, &QPushButton::clicked, this, [this] { toggleTool(StickerTool::Mosaic); });
    // Text is not a drawing tool: the button opens the input dialog. Either outcome leaves the
    // buttons matching tool again, through syncToolButtons or setTool.
    connect(textButton, &QPushButton::clicked, this, [this] { addText(); });
    connect(titleButton, &QPushButton::clicked, this, [this] { addTitle(); });
    connect(undoButton, &QPushButton::clicked, this, [this] { undo(); });
    connect(copyButton, &QPushButton::clicked, this, [this] { copyImage(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveImage(); });
    connect(pinButton, &QPushButton::clicked, this, [this] { togglePinned(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

QRect StickerWindow::imageRect() const
{
    // Recomputed from the current widget and image sizes on every call. A resize, or a title that
    // makes the image taller, moves everything without any stored geometry.
    return stickerImageRect(size(), toolBar ? toolBar->height() : 0, pixmap.size());
}

QPoint StickerWindow::mapToImage(const QPoint &point) const
{
    if (pixmap.isNull())
        return QPoint(0, 0);
    return stickerMapToImage(imageRect(), pixmap.size(), point);
}

QRect StickerWindow::textItemRect(const StickerTextItem &item) const
{
    if (pixmap.isNull())
        return QRect();
    return stickerTextItemRect(imageRect(), pixmap.size(), item.rect);
}

void StickerWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect r = imageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Smooth scaling, because the image is usually shown at a size other than its own.
    painter.drawPixmap(r, pixmap);
    painter.setPen(QPen(QColor(150, 170, 195), 1));
    painter.setBrush(Qt::NoBrush);
    // One pixel narrower and shorter, so the 1 px frame's right and bottom lines fall inside r.
    painter.drawRect(QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1)));

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(textFont(painter.font()));
    // On screen the boxes are scaled with the image through textItemRect, but the font stays at
    // its fixed 18 px.
    for (const StickerTextItem &item : qAsConst(textItems))
        paintTextItem(painter, textItemRect(item), item.text);

    // A shape being dragged is only previewed here; it reaches the pixmap on release in
    // finishDrawing.
    if (drawing)
        drawPreview(painter);
}

void StickerWindow::drawPreview(QPainter &painter) const
{
    // Pen strokes are written into the pixmap on every move, so they need no preview.
    if (tool != StickerTool::Rectangle && tool != StickerTool::Arrow && tool != StickerTool::Mosaic)
        return;
    const QRect r = imageRect();
    // startPoint and currentPoint are kept in image pixels and mapped back to the widget only for
    // painting.
    const QPoint from = stickerMapToWidget(r, pixmap.size(), startPoint);
    const QPoint to = stickerMapToWidget(r, pixmap.size(), currentPoint);
    painter.setPen(annotationPen(2, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // An arrow previews as the arrow itself, while rectangle and mosaic both preview as a 2 px
    // outline of the dragged rectangle.
    if (tool == StickerTool::Arrow)
        stickerDrawArrow(painter, from, to);
    else
        painter.drawRect(QRect(from, to).normalized());
}

void StickerWindow::resizeEvent(QResizeEvent *)
{
    // The toolbar is a child outside any layout, so each resize stretches it by hand to the
    // window's width at the top.
    if (toolBar)
        toolBar->setGeometry(0, 0, width(), toolBar->height());
}

void StickerWindow::wheelEvent(QWheelEvent *event)
{
    // Only Ctrl with the wheel zooms; any other wheel event is ignored.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Each step scales the window by 8 percent, and the image follows through imageRect. Example:
    // 600 x 400 grows to 648 x 432. A zero vertical delta counts as shrinking, and shrinking stops
    // at the 520 x 340 minimum.
    const double factor = event->angleDelta().y() > 0 ? 1.08 : 0.92;
    resize(qRound(width() * factor), qRound(height() * factor));
    event->accept();
}

void StickerWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *text = menu.addAction(QStringLiteral("添加文本"));
    QAction *copy = menu.addAction(QStringLiteral("复制图片"));
    QAction *save = menu.addAction(QStringLiteral("保存图片"));
    QAction *title = menu.addAction(QStringLiteral("添加标题"));
    QAction *undoAction = menu.addAction(QStringLiteral("撤销"));
    QAction *closeAction = menu.addAction(QStringLiteral("关闭贴图"));
    // exec blocks until the menu closes. A dismissed menu returns null, which matches none of the
    // actions.
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == text)
        addText();
    else if (chosen == copy)
        copyImage();
    else if (chosen == save)
        saveImage();
    else if (chosen == title)
        addTitle();
    else if (chosen == undoAction)
        undo();
    else if (chosen == closeAction)
        close();
}

QPixmap StickerWindow::renderedImage() const
{
    // Works on a copy, so painting texts into it leaves pixmap and the undo copies untouched.
    QPixmap out = pixmap.copy();
    if (out.isNull() || textItems.isEmpty())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Texts are painted at their image-pixel boxes, unscaled, with the same font whose metrics
    // sized those boxes in addTextItem.
    painter.setFont(textFont(QApplication::font()));
    for (const StickerTextItem &item : textItems)
        paintTextItem(painter, item.rect, item.text);
    return out;
}

void StickerWindow::copyImage()
{
    QGuiApplication::clipboard()->setPixmap(renderedImage(), QClipboard::Clipboard);
}

void StickerWindow::saveImage()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Many Linux accounts have no desktop folder; the dialog would then open wherever the
    // process happens to run.
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    const QString proposed = folder + QStringLiteral("/贴图_") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                             QStringLiteral(".png");
    const QString fileName =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"), proposed, QStringLiteral("PNG 图片 (*.png)"));
    if (!fileName.isEmpty())
        saveImageTo(fileName);
}

bool StickerWindow::saveImageTo(const QString &fileName)
{
    // Writes the flattened image with its texts. On failure the user is shown the path in native
    // form.
    if (writePicture(fileName, renderedImage().toImage(), "png"))
        return true;
    QMessageBox::critical(this, QStringLiteral("错误"),
                          QStringLiteral("贴图保存失败：%1").arg(QDir::toNativeSeparators(fileName)));
    return false;
}

void StickerWindow::togglePinned()
{
    // The click has already flipped the checkable button, so its checked state is the new setting.
    pinned = pinButton->isChecked();
    // Changing a window flag hides the window; it has to be shown again.
    setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    show();
    raise();
}

void StickerWindow::addTitle()
{
    bool ok = false;
    const QString title = QInputDialog::getText(this, QStringLiteral("添加标题"), QStringLiteral("标题文字"),
                                                QLineEdit::Normal, QString(), &ok)
                              .trimmed();
    if (!ok || title.isEmpty())
        return;
    applyTitle(title);
}

void StickerWindow::applyTitle(const QString &title)
{
    if (pixmap.isNull())
        return;
    // Pushed before the change, so undo brings back the untitled image. The text items are not
    // part of that copy, so they stay flattened away after such an undo.
    pushUndo();
    const int w = pixmap.width();
    // The band is a twelfth of the image height and at least 42 px, and its font is half the band,
    // kept between 18 and 32 px. Example: a 600 px tall image gets a 50 px band with 25 px text.
    const int h = qMax(42, pixmap.height() / 12);
    // Flattened before the band is added, so the texts become pixels in the body below it.
    const QPixmap body = renderedImage();
    QPixmap titled(w, pixmap.height() + h);
    titled.fill(Qt::white);
    {
        QPainter painter(&titled);
        painter.fillRect(QRect(0, 0, w, h), QColor(248, 251, 255));
        painter.setPen(QColor(30, 30, 30));
        QFont font = painter.font();
        font.setWeight(75);
        font.setPixelSize(qMax(18, qMin(32, h / 2)));
        painter.setFont(font);
        // The title keeps 14 px clear of both sides.
        painter.drawText(QRect(14, 0, w - 28, h), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawPixmap(0, h, body);
    }
    pixmap = titled;
    // The texts are part of the image now.
    textItems.clear();
    dragIndex = -1;
    update();
}

void StickerWindow::pushUndo()
{
    if (pixmap.isNull())
        return;
    undoStack.append(pixmap);
    // The oldest copies are dropped first, which keeps at most 20 full images.
    while (undoStack.size() > kMaxUndo)
        undoStack.removeFirst();
}

void StickerWindow::undo()
{
    // Texts are undone before any image edit, newest text first, whichever came later.
    if (!textItems.isEmpty()) {
        textItems.removeLast();
        dragIndex = -1;
        update();
        return;
    }
    if (undoStack.isEmpty())
        return;
    // The restored image may differ in size, for example from before a title, and imageRect
    // follows it.
    pixmap = undoStack.takeLast();
    update();
}

void StickerWindow::setTool(StickerTool t)
{
    tool = t;
    setCursor(Qt::ArrowCursor);
    // Sets every checkable tool button to match tool, overriding the check a click has just
    // toggled.
    syncToolButtons();
}

void StickerWindow::syncToolButtons()
{
    penButton->setChecked(tool == StickerTool::Pen);
    rectButton->setChecked(tool == StickerTool::Rectangle);
    arrowButton->setChecked(tool == StickerTool::Arrow);
    mosaicButton->setChecked(tool == StickerTool::Mosaic);
    textButton->setChecked(tool == StickerTool::Text);
}

void StickerWindow::toggleTool(StickerTool t)
{
    setTool(tool == t ? StickerTool::None : t);
}

void StickerWindow::addText()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("添加文本"), QStringLiteral("文本内容"),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok || text.isEmpty()) {
        // The click has checked the button; the tool itself stays as it was.
        syncToolButtons();
        return;
    }
    addTextItem(text);
}

void StickerWindow::addTextItem(const QString &text)
{
    const QFontMetrics metrics(textFont(QApplication::font()));
    // The box is in image pixels, sized by the font later used to flatten it.
    textItems.append({text, stickerTextBox(pixmap.size(), metrics.horizontalAdvance(text), metrics.height())});
    // Adding a text also ends any active tool.
    setTool(StickerTool::None);
    update();
}

void StickerWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    // Presses on the toolbar area never grab a text or start a stroke.
    const bool onToolBar = toolBar && toolBar->geometry().contains(pos);
    if (event->button() == Qt::LeftButton && !onToolBar) {
        // Texts lie above the image: the topmost one under the press is grabbed before any tool acts.
        for (int i = textItems.size() - 1; i >= 0; --i) {
            if (textItemRect(textItems.at(i)).contains(pos)) {
                dragIndex = i;
                // The grip point inside the box, in image pixels, so the box keeps that point
                // under the cursor while dragged.
                dragOffset = mapToImage(pos) - textItems.at(i).rect.topLeft();
                event->accept();
                return;
            }
        }
    }
    if (tool != StickerTool::None && event->button() == Qt::LeftButton) {
        if (onToolBar) {
            QWidget::mousePressEvent(event);
            return;
        }
        // One full copy is pushed per press, before anything is drawn, so a whole stroke is one
        // undo step.
        pushUndo();
        drawing = true;
        // All three start at the press. lastPoint is the pen's previous point, and currentPoint is
        // the preview's moving end.
        startPoint = lastPoint = currentPoint = mapToImage(pos);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void StickerWindow::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    if (dragIndex >= 0 && dragIndex < textItems.size()) {
        StickerTextItem &item = textItems[dragIndex];
        const QPoint p = mapToImage(pos);
        // Clamped so the whole box stays inside the image. When the image is smaller than the box,
        // the box is pinned to 0.
        const int left = qMax(0, qMin(p.x() - dragOffset.x(), qMax(0, pixmap.width() - item.rect.width())));
        const int top = qMax(0, qMin(p.y() - dragOffset.y(), qMax(0, pixmap.height() - item.rect.height())));
        item.rect.moveTo(left, top);
        update();
        event->accept();
        return;
    }
    if (!drawing) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    currentPoint = mapToImage(pos);
    if (tool == StickerTool::Pen) {
        // Each move's segment, from the last point to the current one, goes straight into pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(annotationPen(4, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(lastPoint, currentPoint);
        lastPoint = currentPoint;
    }
    update();
    event->accept();
}

void StickerWindow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release of any button ends a text drag.
    if (dragIndex >= 0) {
        dragIndex = -1;
        event->accept();
        return;
    }
    if (drawing && event->button() == Qt::LeftButton) {
        // The release point, not the last move, becomes the shape's end.
        finishDrawing(mapToImage(event->localPos().toPoint()));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void StickerWindow::finishDrawing(const QPoint &end)
{
    const QRect r = QRect(startPoint, end).normalized();
    switch (tool) {
    case StickerTool::Rectangle:
        // A rectangle is drawn only when both sides exceed 2 px, and a mosaic only when both
        // exceed 4 px.
        if (r.width() > 2 && r.height() > 2) {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(annotationPen(4, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
        break;
    // The arrow is drawn whatever its length, even when start and end coincide.
    case StickerTool::Arrow: {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(annotationPen(4, Qt::RoundCap, Qt::RoundJoin));
        stickerDrawArrow(painter, startPoint, end);
        break;
    }
    case StickerTool::Mosaic:
        if (r.width() > 4 && r.height() > 4) {
            // The mosaic works on a QImage copy, and the result replaces pixmap.
            QImage image = pixmap.toImage();
            stickerApplyMosaic(image, r);
            pixmap = QPixmap::fromImage(image);
        }
        break;
    default:
        // The pen's strokes are in the image already.
        break;
    }
    drawing = false;
    // Each finished stroke drops back to no tool, so a tool acts once per selection.
    setTool(StickerTool::None);
    update();
}
