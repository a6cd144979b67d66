#include "mainwindow/capture/CaptureFlow.h"

#include "capture/CaptureService.h"
#include "capture/RegionGrab.h"
#include "documents/FileKinds.h"
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionRunner.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/JobGate.h"
#include "platform/ScreenGrab.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

CaptureFlow::CaptureFlow(const WindowParts &parts, RecognitionRunner &recognition, CaptureService &screen,
                         QObject *parent)
    : QObject(parent), settings_(parts.settings), work_(parts.work), job_(parts.job), recognition_(recognition),
      results_(parts.results), view_(parts.view), screen_(screen)
{
    // Once the window is up and its event loop runs: capturing is what it stays on for.
    QTimer::singleShot(0, this, [this] { screen_.keepReady(); });
}

bool CaptureFlow::inProgress() const
{
    return screen_.screenTaken() || view_.surface().captureWindowOpen() || view_.surface().modalDialogOpen();
}

void CaptureFlow::warnNoEngine()
{
    view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("警告"), QStringLiteral("OCR 引擎未初始化"));
}

bool CaptureFlow::request(Purpose purpose, const QString &docType, Mode mode)
{
    // Checked before anything changes, so a second request cannot retarget the capture under way.
    if (screen_.screenTaken() || view_.surface().captureWindowOpen())
        return false;
    // Said before the window steps aside: a region marked now could only be thrown away.
    if (view_.surface().modalDialogOpen()) {
        results_.notice(modalDialogText());
        return false;
    }
    if (!work_.engine()) {
        warnNoEngine();
        return false;
    }
    if (job_.busy()) {
        results_.notice(JobGate::stillRunningText());
        return false;
    }
    screen_.claimScreen();
    state_ = State::WindowLeaving;
    purpose_ = purpose;
    docType_ = docType;
    view_.surface().hideForCapture();
    if (mode != Mode::Widget && mode != Mode::Window)
        prepareGrab();
    // The flow is the timer's context, so a request never outlives it.
    QTimer::singleShot(kWindowLeavingMs, this, [this, mode] { windowLeft(mode); });
    return true;
}

void CaptureFlow::startScreenshot(Mode mode)
{
    request(Purpose::Text, QString(), mode);
}

void CaptureFlow::startTableScreenshot()
{
    request(Purpose::Table, QString(), Mode::Rect);
}

void CaptureFlow::extractionScreenshot(const QString &docType)
{
    request(Purpose::Extraction, docType, Mode::Rect);
}

void CaptureFlow::endRequest()
{
    state_ = State::Idle;
    purpose_ = Purpose::Text;
    docType_.clear();
    screen_.releaseScreen();
}

void CaptureFlow::finish(bool activate)
{
    endRequest();
    view_.surface().returnFromCapture(activate);
}

void CaptureFlow::recognise(const QPixmap &image, Purpose purpose, const QString &docType)
{
    if (settings_.options().auto_sticker_after_screenshot)
        view_.surface().showSticker(image);
    if (purpose == Purpose::Extraction)
        recognition_.processStructuredImage(image, docType.isEmpty() ? QStringLiteral("id_card") : docType);
    else
        recognition_.processImage(image, purpose == Purpose::Table);
}

void CaptureFlow::prepareGrab()
{
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    work_.run([plan] { ScreenGrab::prepareGrab(plan); }, [] {});
}

void CaptureFlow::grabScreen(std::function<void(const QPixmap &, const QString &)> then)
{
    state_ = State::Grabbing;
    struct Grab {
        QImage picture;
        QString error;
    };
    auto grab = std::make_shared<Grab>();
    // What to read is Qt's to say, on this thread; the reading is the X server's.
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    QPointer<CaptureFlow> flow(this);
    work_.run([plan, grab] { grab->picture = ScreenGrab::grabPlanned(plan, &grab->error); },
              [flow, grab, then = std::move(then)] {
                  // The picture's pixels become the pixmap's as they are.
                  const QPixmap screen = QPixmap::fromImage(std::move(grab->picture));
                  if (flow)
                      then(screen,
                           screen.isNull() && grab->error.isEmpty() ? QStringLiteral("no picture") : grab->error);
              });
}

void CaptureFlow::windowLeft(Mode mode)
{
    if (mode == Mode::Widget || mode == Mode::Window) {
        // The picker shows itself over the primary screen and starts following the pointer.
        state_ = State::PickerOpen;
        view_.surface().openWidgetPicker(mode == Mode::Window);
        return;
    }
    grabScreen([this, mode](const QPixmap &screen, const QString &error) { screenGrabbed(mode, screen, error); });
}

void CaptureFlow::screenGrabbed(Mode mode, const QPixmap &screen, const QString &error)
{
    if (screen.isNull()) {
        finish(true);
        results_.notice(QStringLiteral("截图失败: ") + error);
        return;
    }
    if (mode == Mode::Full) {
        const Purpose purpose = purpose_;
        const QString docType = docType_;
        endRequest();
        recognise(screen, purpose, docType);
        // The window comes back without taking the focus from where the user works.
        view_.surface().returnFromCapture(false);
        return;
    }
    state_ = State::OverlayOpen;
    view_.surface().openCaptureOverlay(screen, mode == Mode::Free);
}

void CaptureFlow::overlayClosed(const QPixmap &image)
{
    const Purpose purpose = purpose_;
    const QString docType = docType_;
    finish(true);
    // No region: cancelled, or handed to a sticker or an extraction already.
    if (!image.isNull())
        recognise(image, purpose, docType);
}

void CaptureFlow::extractionRequested(const QPixmap &image, const QString &docType)
{
    // The overlay closes right after (with no region), which ends the capture.
    view_.surface().returnFromCapture(true);
    recognition_.processStructuredImage(image, docType);
}

void CaptureFlow::widgetSelected(const QRect &rect)
{
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        finish(true);
        return;
    }
    state_ = State::PickerLeaving;
    prepareGrab();
    QTimer::singleShot(kPickerLeavingMs, this, [this, rect] { pickerLeft(rect); });
}

void CaptureFlow::pickerLeft(const QRect &rect)
{
    grabScreen([this, rect](const QPixmap &screen, const QString &error) { pickedScreenGrabbed(rect, screen, error); });
}

void CaptureFlow::pickedScreenGrabbed(const QRect &rect, const QPixmap &screen, const QString &error)
{
    QPixmap image;
    if (!screen.isNull()) {
        // The picker reports the window in the X server's device pixels, as the grab is.
        const QPoint origin = ScreenGrab::primaryMapping().device().topLeft();
        ScreenPicture cut = cutRegion(screen, qint64(rect.x()) - origin.x(), qint64(rect.y()) - origin.y(),
                                      rect.width(), rect.height());
        if (!cut.picture.isNull())
            image = QPixmap::fromImage(std::move(cut.picture));
    }
    const Purpose purpose = purpose_;
    finish(true);
    if (image.isNull()) {
        results_.notice(QStringLiteral("截图失败: ") +
                        (screen.isNull() ? error : QStringLiteral("所选窗口不在屏幕上")));
        return;
    }
    recognise(image, purpose, QString());
}

void CaptureFlow::widgetPickerCancelled()
{
    finish(true);
}

void CaptureFlow::openImageForExtraction(const QString &docType)
{
    if (!work_.engine()) {
        warnNoEngine();
        return;
    }
    const QString file = view_.prompts().chooseFileToOpen(
        QStringLiteral("选择要提取的图片"), QStringLiteral("图片文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(false)));
    if (file.isEmpty())
        return;
    recognition_.processStructuredImageFile(file, docType);
}

void CaptureFlow::pinLastImage()
{
    const QPixmap &last = results_.lastPicture();
    if (last.isNull()) {
        view_.prompts().message(WindowPrompts::Box::Information, QStringLiteral("贴图"),
                                QStringLiteral("请先截图或导入图片。"));
        return;
    }
    view_.surface().showSticker(last);
}
