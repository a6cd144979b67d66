/*
 * Reads and shows hotkey texts. parseHotkey lower-cases the text, splits it on '+', trims each
 * word and ORs modifier words into the bits. A one-character word or an F key becomes the key
 * code. isNoHotkey and hotkeyDisplayText trim the text and recognise the forms that mean no
 * hotkey.
 */
#include "settings/HotkeyText.h"

#include "platform/GlobalHotkeys.h"

#include <QStringList>

bool parseHotkey(const QString &text, quint32 &modifiers, quint32 &keyCode)
{
    // This is set before any early return, so the modifiers always carry NoRepeat.
    modifiers = GlobalHotkeys::NoRepeat;
    keyCode = 0;
    if (text.isEmpty() || text == QStringLiteral("无"))
        return false;
    const QStringList parts = text.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        if (part == QLatin1String("ctrl") || part == QLatin1String("control")) {
            modifiers |= GlobalHotkeys::Control;
        } else if (part == QLatin1String("shift")) {
            modifiers |= GlobalHotkeys::Shift;
        } else if (part == QLatin1String("alt")) {
            modifiers |= GlobalHotkeys::Alt;
        } else if (part == QLatin1String("win")) {
            modifiers |= GlobalHotkeys::Win;
        } else if (part.size() == 1) {
            // The key code is the upper-case Latin-1 code, so 'a' and 'A' both give 65.
            keyCode = static_cast<unsigned char>(part.toUpper().at(0).toLatin1());
        } else if (part.startsWith(QLatin1Char('f'))) {
            bool ok = false;
            const int n = part.mid(1).toInt(&ok);
            if (!ok || n < 1 || n > 12)
                return false;
            // For example, 'f3' gives KeyF1 + 2.
            keyCode = GlobalHotkeys::KeyF1 - 1 + static_cast<quint32>(n);
        } else {
            return false;
        }
    }
    return keyCode != 0;
}

bool isNoHotkey(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == QStringLiteral("无");
}

QString hotkeyDisplayText(const QString &text)
{
    return isNoHotkey(text) ? QStringLiteral("未设置") : text.trimmed();
}
