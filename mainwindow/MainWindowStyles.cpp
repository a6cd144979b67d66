// The window's look at its current scale, rebuilt whenever the scale moves.
#include "mainwindow/MainWindow.h"

#include "http/OcrHttpServer.h"
#include "mainwindow/StyleSheets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextEdit>

void MainWindow::applyStyles()
{
    using namespace styles;
    // Every size below is a value for scale 1 passed through scaled(s, n), e.g. 82×24 for the
    // screenshot button.
    const double s = uiScale;
    QWidget *central = centralWidget();
    central->setStyleSheet(centralSheet());

    screenshotButton->setMinimumSize(scaled(s, 82), scaled(s, 24));
    tableButton->setMinimumSize(scaled(s, 82), scaled(s, 24));
    fileButton->setMinimumSize(scaled(s, 72), scaled(s, 24));
    historyButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    settingsButton->setMinimumSize(scaled(s, 58), scaled(s, 24));
    // Built once and shared by the five toolbar buttons.
    const QString buttonSheet = toolbarButtonSheet(s);
    for (QPushButton *button : {screenshotButton, tableButton, fileButton, historyButton, settingsButton})
        button->setStyleSheet(buttonSheet);
    extractButton->setStyleSheet(menuButtonSheet(s));

    resultEdit->setStyleSheet(resultEditSheet(s));
    // The status label's look follows whether the HTTP server currently exists.
    httpStatusLabel->setStyleSheet(httpStatusSheet(s, controller_->httpServer() != nullptr));
    // failureShown decides whether the save-location label keeps its failure look across a
    // rescale.
    saveLocationLabel->setStyleSheet(failureShown ? failureLabelSheet(s) : statusLabelSheet(s));
    hotkeyHintLabel->setStyleSheet(hotkeyHintSheet(s));
    // The hint's window was measured in the font it had; show the same step again in this one.
    if (hintOffset > 0)
        --hintOffset;
    scrollHotkeyHint();

    // Never thinner than 3 px, even when a small scale makes scaled(s, 4) smaller than that.
    progressBar->setFixedHeight(std::max(3, scaled(s, 4)));
    progressBar->setFixedWidth(scaled(s, 120));
    progressBar->setStyleSheet(progressBarSheet());

    const QString menus = menuSheet(s);
    layoutMenu->setStyleSheet(menus);
    // The extract button may have no menu; only an existing one gets the sheet.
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
    layoutButton->setStyleSheet(checkableButtonSheet(s, controller_->options().layout_mode));
    for (QCheckBox *box : {autoSaveCheck, autoCopyCheck, coordCheck})
        box->setStyleSheet(checkBoxSheet(s));
    hotkeyCombo->setStyleSheet(comboBoxSheet(s));
    hotkeyCombo->setMinimumWidth(scaled(s, 118));
    statusTextLabel->setStyleSheet(statusLabelSheet(s));
    // Re-run after the checkbox sheets change, so the auto toggles keep their state-dependent look
    // at the new scale.
    refreshAutoToggles();

    QFont font = QApplication::font();
    // The pixel size comes from the base font size and the scale; set on the central widget, it
    // reaches its children.
    font.setPixelSize(centralFontPx(baseFontPx, s));
    central->setFont(font);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first; the new scale comes from the new size against the base size.
    QMainWindow::resizeEvent(event);
    const double t = styles::scaleForSize(event->size(), baseWidth, baseHeight);
    // uiScale only moves when the change matters, so small resizes compare against the last
    // applied scale and rebuild no sheets.
    if (styles::scaleChangeMatters(uiScale, t, baseWidth, baseHeight)) {
        uiScale = t;
        applyStyles();
    }
}
