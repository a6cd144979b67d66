#include "mainwindow/MainWindow.h"

#include "engine/EngineHolder.h"
#include "mainwindow/SettingsStore.h"
#include "mainwindow/StyleSheets.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

static void initIconResources()
{
    // The icons live in this static library; its resources must be registered by hand.
    Q_INIT_RESOURCE(icons);
}

namespace {

std::shared_ptr<EngineHolder> startEmbeddedEngine()
{
    auto holder = std::make_shared<EngineHolder>();
    if (!holder->init())
        return nullptr;
    return holder;
}

int measureBaseFontPx()
{
    const QFont font = QApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return qRound(font.pointSizeF() * 96.0 / 72.0);
}

QIcon karvoIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/karvo.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

MainWindow::MainWindow(EngineStarter engineStarter)
    : QMainWindow(nullptr)
{
    initIconResources();
    settings = openSettings(this);
    baseFontPx = measureBaseFontPx();
    buildUi();
    loadSettings();
    initEngine(engineStarter ? engineStarter : EngineStarter(startEmbeddedEngine));
    registerHotkeys();
    setupTray();

    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                            | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    // A saved "always on top" keeps the window on top from the start, as the pin shows.
    if (options.always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(QStringLiteral("Karvo"));
    setWindowIcon(karvoIcon());
    setMinimumWidth(baseWidth);
    resize(baseWidth, baseHeight);
    applyStyles();
}

void MainWindow::initEngine(const EngineStarter &starter)
{
    engine = starter();
    if (!engine) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("初始化 OCR 引擎失败"),
                              QMessageBox::Ok);
        setStatus(QStringLiteral("OCR 引擎初始化失败"));
        showNotice(QStringLiteral("OCR 引擎初始化失败"));
        return;
    }
    setStatus(QStringLiteral("HTTP 服务未开启"));
}

MainWindow::~MainWindow()
{
    unregisterHotkeys();
    stopHttpServer();
    // A task may still be recognising (its watchdog gave the buttons back). It holds its own
    // reference to the engine, so letting go here never pulls the engine from under it; the
    // wait only gives it the chance to finish while the window still exists.
    tasks->waitIdle(teardownWaitMs);
    engine.reset();
    saveSettings();
}

// ---------------------------------------------------------------------------------------
// Status texts

void MainWindow::setStatus(const QString &text)
{
    if (statusTextLabel)
        statusTextLabel->setText(text);
}

void MainWindow::showNotice(const QString &text)
{
    setStatus(text);
    currentNotice = text;
    dropFailureLook();
    if (saveLocationLabel) {
        saveLocationLabel->setText(text);
        saveLocationLabel->setToolTip(text);
    }
    if (!noticeTimer) {
        // After a while the save location comes back.
        noticeTimer = new QTimer(this);
        noticeTimer->setSingleShot(true);
        connect(noticeTimer, &QTimer::timeout, this, &MainWindow::endNotice);
    }
    noticeTimer->start(noticeMs);
}

void MainWindow::showFailure(const QString &text)
{
    showNotice(text);
    noticeTimer->stop();
    failureShown = true;
    if (saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::failureLabelSheet(uiScale));
}

void MainWindow::dropFailureLook()
{
    if (failureShown && saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::statusLabelSheet(uiScale));
    failureShown = false;
}

void MainWindow::endNotice()
{
    if (noticeTimer)
        noticeTimer->stop();
    currentNotice.clear();
    dropFailureLook();
    if (saveLocationLabel) {
        saveLocationLabel->setText(saveLocationText);
        saveLocationLabel->setToolTip(saveLocationText);
    }
}

QString MainWindow::statusText() const
{
    return statusTextLabel ? statusTextLabel->text() : QString();
}

QString MainWindow::noticeText() const
{
    return currentNotice;
}

void MainWindow::setResultText(const QString &text)
{
    // Recognised text is never markup: a result that starts with a tag must show the tag.
    resultEdit->setPlainText(text);
    endFailure();
}

// ---------------------------------------------------------------------------------------
// Small slots: each hands on to the flow or dialog that does the work.

bool MainWindow::customApiSupportsImage() const
{
    return ::customApiSupportsImage(options.custom_api_image_mode, options.custom_api_model);
}

void MainWindow::onIdCardClicked() { openImageForExtraction(QStringLiteral("id_card")); }

void MainWindow::onClearClicked()
{
    resultEdit->clear();
    setStatus(QStringLiteral("已清空"));
}

void MainWindow::onSettingsClicked() { openSettingsDialog(); }
void MainWindow::onHistoryClicked() { showHistoryDialog(); }
