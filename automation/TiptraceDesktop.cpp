/*
 * Turns automation commands into desktop effects. A pointer action becomes a button and a click
 * count for PointerInput. Text reaches the clipboard in one of two ways: through ClipboardKeeper
 * when the process is about to exit, or through the application's own QClipboard, which has to run
 * on the xcb platform. Every failure returns false, and fail copies the reason into the optional
 * error string.
 */
#include "automation/TiptraceDesktop.h"

#include "platform/ClipboardKeeper.h"
#include "platform/PointerInput.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Writes the reason only when the caller passed an error string, and returns false so that callers
// can return its result directly.
bool fail(std::string *error, const QString &why)
{
    if (error)
        *error = why.toStdString();
    return false;
}

}  // namespace

bool sendMouseAction(MouseAction action, int x, int y, std::string *error)
{
    PointerInput::Button button = PointerInput::Button::Left;
    // Move, and any action not listed, keeps the left button with zero clicks. RightClick switches
    // the button and sends one click.
    int clicks = 0;
    switch (action) {
    case MouseAction::LeftClick:
        clicks = 1;
        break;
    case MouseAction::DoubleClick:
        clicks = 2;
        break;
    case MouseAction::RightClick:
        button = PointerInput::Button::Right;
        clicks = 1;
        break;
    default:
        break;
    }
    QString why;
    if (!PointerInput::moveAndClick(x, y, button, clicks, &why))
        return fail(error, why);
    return true;
}

bool copyTextToClipboard(const std::string &text, ClipboardHolding holding, std::string *error)
{
    const QString value = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (holding == ClipboardHolding::AfterExit) {
        if (!ClipboardKeeper::keepText(value))
            return fail(error, QStringLiteral("the clipboard cannot be kept (no X11 display?)"));
        return true;
    }
    // A plain QCoreApplication, or a platform other than xcb, fails here before any text is set.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail(error, QStringLiteral("the clipboard needs an X11 display"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(value, QClipboard::Clipboard);
    // setText alone does not show that the X server handed this process the selection, so
    // ownership is checked before reporting success.
    if (!clipboard->ownsClipboard())
        return fail(error, QStringLiteral("the X server did not give us the clipboard"));
    return true;
}

// Click, Double and Right map to their button actions; every other TiptraceAction maps to Move.
MouseAction mouseAction(TiptraceAction action)
{
    switch (action) {
    case TiptraceAction::Click:
        return MouseAction::LeftClick;
    case TiptraceAction::Double:
        return MouseAction::DoubleClick;
    case TiptraceAction::Right:
        return MouseAction::RightClick;
    default:
        return MouseAction::Move;
    }
}
