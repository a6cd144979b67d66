/*
 * Builds the main window's widgets and connects them to its slots and to the controller. buildUi
 * fills the central widget with a row of six toolbar buttons, the result editor and a status
 * strip. Further controls (clear, pin, layout, HTTP, the auto-save and auto-copy boxes, coordinate
 * mode and the text hotkey combo) are created as hidden children of the window, for other code to
 * read and set. The extraction button's menu gets one submenu per extraction type, and each
 * submenu forwards the type key to the controller. The rest are small helpers: display names of
 * layout strategy keys, tooltips of the auto toggles, and icons drawn from SVG bodies.
 */
#include "mainwindow/MainWindow.h"

#include "features/DocumentTypes.h"
#include "layout/Layout.h"
#include "settings/WindowOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each toolbar button is 24 px tall and at least minWidth wide. It grows only sideways, so the
// stretch of 1 given below spreads the buttons across the row.
QPushButton *toolbarButton(const QString &text, int minWidth, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setMinimumSize(minWidth, 24);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

void MainWindow::buildUi()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    // Drops are taken by the window as a whole. The editor turns off its own drops below, so
    // dragged files reach the window's dragEnterEvent and dropEvent.
    setAcceptDrops(true);
    central->setObjectName(QStringLiteral("appRootFlat"));

    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(8);

    auto *toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("toolbar"));
    auto *toolbarLayout = new QVBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(6, 5, 6, 5);
    toolbarLayout->setSpacing(5);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    toolbarLayout->addLayout(row);

    screenshotButton = toolbarButton(QStringLiteral("截图识别"), 82, toolbar);
    connect(screenshotButton, &QPushButton::clicked, this, &MainWindow::onScreenshotClicked);
    tableButton = toolbarButton(QStringLiteral("表格识别"), 82, toolbar);
    connect(tableButton, &QPushButton::clicked, this, &MainWindow::onTableScreenshotClicked);

    extractButton = toolbarButton(QStringLiteral("智能提取"), 92, toolbar);
    // The button owns the menu. addExtractionSubmenu reaches it through extractButton->menu(), so
    // the menu must be set before the loop.
    extractButton->setMenu(new QMenu(extractButton));
    for (const features::ExtractType &type : features::extractTypes())
        addExtractionSubmenu(type.label, type.key);

    fileButton = toolbarButton(QStringLiteral("导入文件"), 72, toolbar);
    connect(fileButton, &QPushButton::clicked, this, &MainWindow::onFileClicked);
    historyButton = toolbarButton(QStringLiteral("历史"), 58, toolbar);
    connect(historyButton, &QPushButton::clicked, this, &MainWindow::onHistoryClicked);
    settingsButton = toolbarButton(QStringLiteral("设置"), 58, toolbar);
    connect(settingsButton, &QPushButton::clicked, this, &MainWindow::onSettingsClicked);

    // The hidden controls hold option states for the settings and slots. They are children
    // of the window (so they go with it) but never shown or laid out.
    clearButton = new QPushButton(QStringLiteral("清空"), this);
    clearButton->setMinimumSize(58, 24);
    clearButton->hide();
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::onClearClicked);
    pinButton = new QPushButton(QStringLiteral("置顶"), this);
    pinButton->setCheckable(true);
    pinButton->setMinimumSize(58, 24);
    pinButton->hide();
    connect(pinButton, &QPushButton::clicked, this, &MainWindow::onPinClicked);
    layoutButton = new QPushButton(QStringLiteral("多栏段落"), this);
    layoutButton->setMinimumSize(88, 24);
    layoutButton->hide();

    // The "none" action comes first, then one action per layout strategy. Each action's data
    // carries the key that onLayoutMenuTriggered gets through the menu's triggered signal.
    layoutMenu = new QMenu(this);
    QAction *off = new QAction(QStringLiteral("关闭排版"), this);
    off->setData(QStringLiteral("none"));
    layoutMenu->addAction(off);
    layoutMenu->addSeparator();
    for (const LayoutStrategyInfo &row : layoutStrategies()) {
        QAction *action = new QAction(QString::fromUtf8(row.name), this);
        action->setData(QString::fromUtf8(row.key));
        layoutMenu->addAction(action);
    }
    connect(layoutMenu, &QMenu::triggered, this, &MainWindow::onLayoutMenuTriggered);
    connect(layoutButton, &QPushButton::clicked, this, [this] {
        // Opens the menu at the button's bottom-left corner, mapped to screen coordinates.
        layoutMenu->popup(layoutButton->mapToGlobal(layoutButton->rect().bottomLeft()));
    });

    httpButton = new QPushButton(QStringLiteral("HTTP 服务"), this);
    httpButton->setCheckable(true);
    httpButton->setMinimumSize(82, 24);
    connect(httpButton, &QPushButton::clicked, this, &MainWindow::onNetClicked);

    // Only these six buttons go into a layout. The other buttons and check boxes are never placed
    // in one.
    for (QPushButton *button : {screenshotButton, tableButton, extractButton, fileButton, historyButton, settingsButton})
        row->addWidget(button, 1);

    autoSaveCheck = new QCheckBox(QStringLiteral("自动保存"), this);
    autoSaveCheck->setCursor(Qt::PointingHandCursor);
    connect(autoSaveCheck, &QCheckBox::stateChanged, this, &MainWindow::onAutoSaveChanged);
    autoCopyCheck = new QCheckBox(QStringLiteral("自动复制"), this);
    autoCopyCheck->setCursor(Qt::PointingHandCursor);
    connect(autoCopyCheck, &QCheckBox::stateChanged, this, &MainWindow::onAutoCopyChanged);
    coordCheck = new QCheckBox(QStringLiteral("坐标模式"), this);
    coordCheck->hide();
    connect(coordCheck, &QCheckBox::stateChanged, this, &MainWindow::onCoordModeChanged);

    hotkeyCombo = new QComboBox(this);
    hotkeyCombo->setEditable(false);
    hotkeyCombo->addItems(textHotkeyChoices());
    hotkeyCombo->setCurrentIndex(0);
    hotkeyCombo->setMaxVisibleItems(5);
    hotkeyCombo->setMinimumWidth(118);
    // The connection is direct, with the combo as context, so the controller is told synchronously
    // on every change of selection. assignHotkeyOfRow blocks these signals when it only mirrors a
    // value.
    connect(hotkeyCombo, &QComboBox::currentTextChanged, hotkeyCombo, [this](const QString &text) {
        controller_->setTextHotkey(text.trimmed());
    }, Qt::DirectConnection);

    autoSaveCheck->hide();
    autoCopyCheck->hide();
    hotkeyCombo->hide();
    httpButton->hide();
    root->addWidget(toolbar, 0);

    // The window filters the editor's events. eventFilter catches the paste keys, so clipboard
    // images, file lists and file paths are handled before the editor inserts anything as text.
    resultEdit = new QTextEdit(central);
    resultEdit->setPlaceholderText(QStringLiteral("拖入图片/PDF，或点击上方按钮开始识别..."));
    resultEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    resultEdit->setAcceptDrops(false);
    resultEdit->installEventFilter(this);
    connect(resultEdit, &QTextEdit::customContextMenuRequested, this, &MainWindow::onResultTextContextMenu);
    root->addWidget(resultEdit, 1);

    auto *statusBarWidget = new QWidget;
    statusBarWidget->setObjectName(QStringLiteral("statusBar"));
    auto *statusLayout = new QHBoxLayout(statusBarWidget);
    statusLayout->setContentsMargins(0, 0, 0, 0);

    statusTextLabel = new QLabel(this);
    statusTextLabel->hide();
    // Created without a parent. Adding them to statusLayout places them under the status widget.
    saveLocationLabel = new QLabel;
    saveLocationLabel->setObjectName(QStringLiteral("statusLabel"));
    saveLocationLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hotkeyHintLabel = new QLabel;
    hotkeyHintLabel->setObjectName(QStringLiteral("statusLabel"));
    hotkeyHintLabel->setAlignment(Qt::AlignCenter);
    // The fixed width is meant to hold the 18-character window that scrollHotkeyHint writes.
    hotkeyHintLabel->setFixedWidth(126);
    hotkeyHintLabel->setMinimumHeight(18);
    // The text's distance from the border, on both sides (QLabel would pick one from the font).
    hotkeyHintLabel->setIndent(3);
    hotkeyHintLabel->setToolTip(QStringLiteral("快捷键提示"));
    hintTimer = new QTimer(this);
    // Each tick moves the hint one character. updateHotkeyHint starts the timer.
    hintTimer->setInterval(260);
    connect(hintTimer, &QTimer::timeout, this, &MainWindow::scrollHotkeyHint);
    httpStatusLabel = new QLabel(QStringLiteral("HTTP 服务未开启"));
    httpStatusLabel->setObjectName(QStringLiteral("statusLabel"));
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("miniProgress"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressBar->setFixedWidth(120);
    // A thin 4 px bar, hidden until progress is shown.
    progressBar->setFixedHeight(4);
    progressBar->hide();

    statusLayout->addWidget(saveLocationLabel, 1);
    statusLayout->addWidget(progressBar, 0);
    statusLayout->addWidget(hotkeyHintLabel, 0);
    statusLayout->addSpacing(16);
    statusLayout->addWidget(httpStatusLabel, 0);
    root->addWidget(statusBarWidget, 0);
}

void MainWindow::addExtractionSubmenu(const QString &label, const QString &key)
{
    // Each extraction type gets a capture action and an import-image action. The type key is
    // captured by value, so each action passes its own type to the controller.
    QMenu *submenu = extractButton->menu()->addMenu(label);
    QAction *capture = submenu->addAction(QStringLiteral("截图提取"));
    connect(capture, &QAction::triggered, this, [this, key] { controller_->extractionScreenshot(key); });
    QAction *open = submenu->addAction(QStringLiteral("导入图片"));
    connect(open, &QAction::triggered, this, [this, key] { controller_->openImageForExtraction(key); });
}

QString MainWindow::strategyDisplayName(const QString &key)
{
    // Built once on first call. Unknown keys get the same text as "none".
    static const QHash<QString, QString> names = {
        {QStringLiteral("none"), QStringLiteral("关闭")},
        {QStringLiteral("multi_para"), QStringLiteral("多栏段落")},
        {QStringLiteral("multi_line"), QStringLiteral("多栏换行")},
        {QStringLiteral("multi_none"), QStringLiteral("多栏连续")},
        {QStringLiteral("single_para"), QStringLiteral("单栏段落")},
        {QStringLiteral("single_line"), QStringLiteral("单栏换行")},
        {QStringLiteral("single_none"), QStringLiteral("单栏连续")},
        {QStringLiteral("single_code"), QStringLiteral("单栏缩进")},
        {QStringLiteral("table_grid"), QStringLiteral("表格识别")},
    };
    return names.value(key, QStringLiteral("关闭"));
}

// The tooltip reflects the checked state at the moment of the call. It must be called again after
// a toggle changes to stay correct.
void MainWindow::refreshAutoToggles()
{
    if (autoSaveCheck) {
        autoSaveCheck->setText(QStringLiteral("自动保存"));
        autoSaveCheck->setToolTip(autoSaveCheck->isChecked() ? QStringLiteral("自动保存已开启")
                                                             : QStringLiteral("自动保存未开启"));
    }
    if (autoCopyCheck) {
        autoCopyCheck->setText(QStringLiteral("自动复制"));
        autoCopyCheck->setToolTip(autoCopyCheck->isChecked() ? QStringLiteral("自动复制已开启")
                                                             : QStringLiteral("自动复制未开启"));
    }
}

QString MainWindow::svgMarkup(const char *body)
{
    // Wraps an SVG body in a 24×24 root with a fixed stroke colour and width. The body is inserted
    // as %2, so it must be SVG element markup.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                          "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"%1\" stroke-width=\"1.6\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\">%2</svg>")
        .arg(QStringLiteral("#5B9BD5"), QString::fromUtf8(body));
}

QIcon MainWindow::svgIcon(const QString &markup)
{
    // Draws the markup into a 32×32 transparent pixmap with antialiasing. The renderer scales the
    // 24-unit viewBox to fill it, and the result is a single-size icon.
    QSvgRenderer renderer(markup.toUtf8());
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    renderer.render(&painter);
    painter.end();
    return QIcon(pixmap);
}
