// The main window's widgets, built once, and their look at the window's current scale.
#include "mainwindow/view/MainWindow.h"

#include "features/DocumentExtractors.h"
#include "http/OcrHttpServer.h"
#include "layout/Layout.h"
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/view/StyleSheets.h"
#include "settings/WindowOptions.h"
#include "widgets/BoundedPasteEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPushButton *toolbarButton(const QString &text, int minWidth, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setMinimumSize(minWidth, 24);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// Every widget pointer this sets is dereferenced without a check in applyStyles, so this must run
// before applyStyles or any resize that changes the scale.
void MainWindow::buildUi()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    // Drops are taken by the window itself; together with setAcceptDrops(false) on the editor
    // below, a file dropped on the editor reaches dragEnterEvent and dropEvent here instead of
    // being pasted as text.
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
    // A push button with a menu opens the menu when pressed, so this button gets no clicked
    // connection; each extraction type then adds its own submenu to this menu.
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
    // The caption comes from a default-constructed WindowOptions, so it names the default
    // strategy, not the controller's current options.
    layoutButton = new QPushButton(strategyDisplayName(QString::fromStdString(WindowOptions().layout_strategy)), this);
    layoutButton->setMinimumSize(88, 24);
    layoutButton->hide();

    // Each action carries its strategy key as data, so onLayoutMenuTriggered can tell the entries
    // apart by key rather than by their visible names; the off entry carries kLayoutOffKey.
    layoutMenu = new QMenu(this);
    QAction *off = new QAction(QStringLiteral("关闭排版"), this);
    off->setData(QString::fromUtf8(kLayoutOffKey));
    layoutMenu->addAction(off);
    layoutMenu->addSeparator();
    for (const LayoutStrategyInfo &row : layoutStrategies()) {
        QAction *action = new QAction(QString::fromUtf8(row.name), this);
        action->setData(QString::fromUtf8(row.key));
        layoutMenu->addAction(action);
    }
    connect(layoutMenu, &QMenu::triggered, this, &MainWindow::onLayoutMenuTriggered);
    // The menu opens below the button's bottom-left corner, mapped to global coordinates because
    // popup expects screen positions.
    connect(layoutButton, &QPushButton::clicked, this,
            [this] { layoutMenu->popup(layoutButton->mapToGlobal(layoutButton->rect().bottomLeft())); });

    httpButton = new QPushButton(QStringLiteral("HTTP 服务"), this);
    httpButton->setCheckable(true);
    httpButton->setMinimumSize(82, 24);
    connect(httpButton, &QPushButton::clicked, this, &MainWindow::onNetClicked);

    // Equal stretch factors give the six visible buttons equal shares of any width beyond their
    // minimums.
    for (QPushButton *button :
         {screenshotButton, tableButton, extractButton, fileButton, historyButton, settingsButton})
        row->addWidget(button, 1);

    autoSaveCheck = new QCheckBox(QStringLiteral("自动保存"), this);
    autoSaveCheck->setCursor(Qt::PointingHandCursor);
    // stateChanged is also emitted when the state is set from code, so setting these boxes from
    // the options runs the slots as well.
    connect(autoSaveCheck, &QCheckBox::stateChanged, this, &MainWindow::onAutoSaveChanged);
    autoCopyCheck = new QCheckBox(QStringLiteral("自动复制"), this);
    autoCopyCheck->setCursor(Qt::PointingHandCursor);
    connect(autoCopyCheck, &QCheckBox::stateChanged, this, &MainWindow::onAutoCopyChanged);
    coordCheck = new QCheckBox(QStringLiteral("坐标模式"), this);
    coordCheck->hide();
    connect(coordCheck, &QCheckBox::stateChanged, this, &MainWindow::onCoordModeChanged);

    hotkeyCombo = new QComboBox(this);
    hotkeyCombo->setEditable(false);
    // Items are added and the first one selected before the connection below exists, so filling
    // the list does not write a hotkey into the settings.
    hotkeyCombo->addItems(textHotkeyChoices());
    hotkeyCombo->setCurrentIndex(0);
    hotkeyCombo->setMaxVisibleItems(5);
    hotkeyCombo->setMinimumWidth(118);
    // The combo is the connection's context, so the connection ends with the combo; each text
    // change is stored trimmed as the hotkey of the "text" row.
    connect(
        hotkeyCombo, &QComboBox::currentTextChanged, hotkeyCombo,
        [this](const QString &text) { controller_.settings().setHotkeyOfRow(QStringLiteral("text"), text.trimmed()); },
        Qt::DirectConnection);

    autoSaveCheck->hide();
    autoCopyCheck->hide();
    hotkeyCombo->hide();
    httpButton->hide();
    root->addWidget(toolbar, 0);

    auto *editor = new BoundedPasteEdit(central);
    // Shifting by 10 turns the byte limit into whole KB: a limit of 262144 bytes would read as 256
    // KB.
    connect(editor, &BoundedPasteEdit::pasteRefused, this, [this](BoundedPasteEdit::Refusal why) {
        showNotice(
            why == BoundedPasteEdit::Refusal::TooLarge
                ? QStringLiteral("粘贴的文本超过 %1 KB，未粘贴").arg(BoundedPasteEdit::kMaxPastedBytes >> 10)
                : QStringLiteral("粘贴的文本有一行超过 %1 个字符，未粘贴").arg(BoundedPasteEdit::kMaxLineLength));
    });
    resultEdit = editor;
    resultEdit->setPlaceholderText(QStringLiteral("拖入图片/PDF，或点击上方按钮开始识别..."));
    // With a custom policy the editor shows no built-in menu and emits customContextMenuRequested,
    // which onResultTextContextMenu answers.
    resultEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    resultEdit->setAcceptDrops(false);
    // The window's eventFilter sees the editor's events before the editor handles them.
    resultEdit->installEventFilter(this);
    connect(resultEdit, &QTextEdit::customContextMenuRequested, this, &MainWindow::onResultTextContextMenu);
    root->addWidget(resultEdit, 1);

    auto *statusBarWidget = new QWidget;
    statusBarWidget->setObjectName(QStringLiteral("statusBar"));
    auto *statusLayout = new QHBoxLayout(statusBarWidget);
    statusLayout->setContentsMargins(0, 0, 0, 0);

    // Parented to the window but never laid out or shown; setStatus keeps the flows' status text
    // here, apart from the visible status bar.
    statusTextLabel = new QLabel(this);
    statusTextLabel->hide();
    // Created without a parent; these labels become children of the status bar widget when they
    // are added to its layout.
    saveLocationLabel = new QLabel;
    saveLocationLabel->setObjectName(QStringLiteral("statusLabel"));
    saveLocationLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hotkeyHintLabel = new QLabel;
    hotkeyHintLabel->setObjectName(QStringLiteral("statusLabel"));
    hotkeyHintLabel->setAlignment(Qt::AlignCenter);
    hotkeyHintLabel->setFixedWidth(126);
    hotkeyHintLabel->setMinimumHeight(18);
    // The text's distance from the border, on both sides (QLabel would pick one from the font).
    hotkeyHintLabel->setIndent(3);
    hotkeyHintLabel->setToolTip(QStringLiteral("快捷键提示"));
    hintTimer = new QTimer(this);
    // Each tick, every 260 ms, runs scrollHotkeyHint once; the timer is not started here.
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
    progressBar->setFixedHeight(4);
    progressBar->hide();

    statusLayout->addWidget(saveLocationLabel, 1);
    statusLayout->addWidget(progressBar, 0);
    statusLayout->addWidget(hotkeyHintLabel, 0);
    // This gap is a fixed 16 px and does not follow the scale applied in applyStyles.
    statusLayout->addSpacing(16);
    statusLayout->addWidget(httpStatusLabel, 0);
    root->addWidget(statusBarWidget, 0);
}

// Requires extractButton to have its menu already (set in buildUi); the key is captured by value
// so each action keeps its own key after the loop's string is gone.
void MainWindow::addExtractionSubmenu(const QString &label, const QString &key)
{
    QMenu *submenu = extractButton->menu()->addMenu(label);
    QAction *capture = submenu->addAction(QStringLiteral("截图提取"));
    connect(capture, &QAction::triggered, this, [this, key] { controller_.capture().extractionScreenshot(key); });
    QAction *open = submenu->addAction(QStringLiteral("导入图片"));
    connect(open, &QAction::triggered, this, [this, key] { controller_.capture().openImageForExtraction(key); });
}

// Static, since it needs only the strategy table, so it can be called before the options are read.
QString MainWindow::strategyDisplayName(const QString &key)
{
    // "none" (layout off), the empty key and a key missing from the table read as off.
    const LayoutStrategyInfo *row = findLayoutStrategy(key.toStdString());
    return row ? QString::fromUtf8(row->name) : QStringLiteral("关闭");
}

// The pointer checks let this run before buildUi has created the boxes; the tooltip follows the
// checked state, so this must run again after any change of state to keep the tooltip current.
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

// Every size here is the one buildUi set, multiplied through scaled, so a scale of 1.0 gives the
// same sizes buildUi started with.
void MainWindow::applyStyles()
{
    using namespace styles;
    const double s = uiScale;
    QWidget *central = centralWidget();
    central->setStyleSheet(centralSheet());

    screenshotButton->setMinimumSize(scaled(s, 82), scaled(s, 24));
    tableButton->setMinimumSize(scaled(s, 82), scaled(s, 24));
    fileButton->setMinimumSize(scaled(s, 72), scaled(s, 24));
    historyButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    settingsButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    const QString buttonSheet = toolbarButtonSheet(s);
    for (QPushButton *button : {screenshotButton, tableButton, fileButton, historyButton, settingsButton})
        button->setStyleSheet(buttonSheet);
    extractButton->setStyleSheet(menuButtonSheet(s));

    resultEdit->setStyleSheet(resultEditSheet(s));
    // The label's look depends on whether the controller's HTTP server object exists, so it must
    // be restyled when the server starts or stops.
    httpStatusLabel->setStyleSheet(httpStatusSheet(s, controller_.http().server() != nullptr));
    // The failure look is kept through a rescale: while failureShown_ is set, the label gets the
    // failure sheet at the new scale instead of the plain one.
    saveLocationLabel->setStyleSheet(failureShown_ ? failureLabelSheet(s) : statusLabelSheet(s));
    hotkeyHintLabel->setStyleSheet(hotkeyHintSheet(s));
    // The hint's window was measured in the font it had; show the same step again in this one.
    if (hintOffset > 0)
        --hintOffset;
    scrollHotkeyHint();

    // The bar stays at least 3 px high however small the scale, so it remains visible.
    progressBar->setFixedHeight(std::max(3, scaled(s, 4)));
    progressBar->setFixedWidth(scaled(s, 120));
    progressBar->setStyleSheet(progressBarSheet());

    const QString menus = menuSheet(s);
    layoutMenu->setStyleSheet(menus);
    // Checked because applyStyles would otherwise crash if the extraction button ever had no menu.
    if (extractButton->menu())
        extractButton->menu()->setStyleSheet(menus);

    // The hidden controls are never shown; they still follow the scale so that nothing
    // looks out of place if one is ever put on screen.
    clearButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    pinButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    httpButton->setMinimumSize(scaled(s, 82), scaled(s, 24));
    layoutButton->setMinimumSize(scaled(s, 88), scaled(s, 24));
    clearButton->setStyleSheet(buttonSheet);
    pinButton->setStyleSheet(checkableButtonSheet(s, false));
    httpButton->setStyleSheet(checkableButtonSheet(s, false));
    // The hidden layout button's style shows it as on while layout_mode is set in the current
    // options.
    layoutButton->setStyleSheet(checkableButtonSheet(s, controller_.settings().options().layout_mode));
    for (QCheckBox *box : {autoSaveCheck, autoCopyCheck, coordCheck})
        box->setStyleSheet(checkBoxSheet(s));
    hotkeyCombo->setStyleSheet(comboBoxSheet(s));
    hotkeyCombo->setMinimumWidth(scaled(s, 118));
    statusTextLabel->setStyleSheet(statusLabelSheet(s));
    refreshAutoToggles();

    // The font is set on the central widget so that the children inherit the scaled pixel size,
    // except where a style sheet gives its own.
    QFont font = QApplication::font();
    font.setPixelSize(centralFontPx(baseFontPx, s));
    central->setFont(font);
}

// The base handler runs first; the scale is then taken from the new size against the 740×460 base.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const double t = styles::scaleForSize(event->size(), baseWidth, baseHeight);
    // Restyling happens only when scaleChangeMatters says the change is large enough, so small
    // drags do not rebuild every style sheet; uiScale always holds the scale that was last
    // applied.
    if (styles::scaleChangeMatters(uiScale, t, baseWidth, baseHeight)) {
        uiScale = t;
        applyStyles();
    }
}
