#pragma once
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

class QContextMenuEvent;
class QMouseEvent;
class QPaintEvent;
class QPushButton;
class QResizeEvent;
class QWheelEvent;

// A movable text annotation; its box is in image pixels.
struct StickerTextItem {
    QString text;
    QRect rect;
};

// The annotation tool in use. Each tool acts for one drag and then falls back to None.
enum class StickerTool { None = 0, Pen = 1, Rectangle = 2, Arrow = 3, Mosaic = 4, Text = 5 };

// An image pinned on the desktop in a small top-most window of its own, with annotation tools
// (pen, rectangle, arrow, mosaic, movable texts), a title bar for the image, undo, copy and
// save. The image is edited in its own pixels; texts stay separate until they are copied,
// saved or merged by a title. Each sticker deletes itself when it is closed.
class StickerWindow : public QWidget {
public:
    // Opens a sticker for the image near the mouse pointer; nullptr (and no window) for a null
    // image. The sticker owns itself.
    static StickerWindow *open(const QPixmap &image);

    explicit StickerWindow(const QPixmap &image);
    ~StickerWindow() override;

    // The image with every text item drawn in: what copy and save deliver.
    QPixmap renderedImage() const;
    void copyImage();
    // Asks for a file and writes renderedImage() to it as PNG.
    void saveImage();
    // Writes renderedImage() to fileName as PNG whatever its suffix; tells the user when that
    // fails and returns whether the file was written.
    bool saveImageTo(const QString &fileName);
    // Asks for a title, then applyTitle().
    void addTitle();
    // Puts a bar with the title above the image; the text items become part of the image.
    void applyTitle(const QString &title);
    // Asks for a text, then addTextItem().
    void addText();
    // Adds a movable text box centred on the image.
    void addTextItem(const QString &text);
    void setTool(StickerTool t);
    void undo();

    // The image area, in widget coordinates, and the mappings between it and the image.
    QRect imageRect() const;
    QPoint mapToImage(const QPoint &point) const;
    QRect textItemRect(const StickerTextItem &item) const;

    QPixmap image() const { return pixmap; }
    const QVector<StickerTextItem> &texts() const { return textItems; }
    int undoDepth() const { return undoStack.size(); }
    StickerTool currentTool() const { return tool; }
    bool isPinned() const { return pinned; }
    QWidget *toolBarWidget() const { return toolBar; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildToolBar();
    QPushButton *addButton(const QString &text, const QString &toolTip, bool checkable);
    void toggleTool(StickerTool t);
    void syncToolButtons();
    void togglePinned();
    void pushUndo();
    void finishDrawing(const QPoint &end);
    void drawPreview(QPainter &painter) const;
    int toolBarHeight() const;

    QPixmap pixmap;
    QVector<QPixmap> undoStack;
    QWidget *toolBar = nullptr;
    QPushButton *penButton = nullptr;
    QPushButton *rectButton = nullptr;
    QPushButton *arrowButton = nullptr;
    QPushButton *mosaicButton = nullptr;
    QPushButton *textButton = nullptr;
    QPushButton *pinButton = nullptr;
    QVector<StickerTextItem> textItems;
    StickerTool tool = StickerTool::None;
    bool drawing = false;
    bool pinned = true;
    int dragIndex = -1;
    QPoint dragOffset;
    QPoint startPoint;
    QPoint lastPoint;
    QPoint currentPoint;
};
