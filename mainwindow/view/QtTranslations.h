#pragma once
#include <QLocale>

class QTranslator;

// Qt's own texts (the file chooser, the buttons of message boxes, the context menus of text
// fields) in the language of the interface around them. The program's texts are Chinese, so
// a Chinese locale of the user picks the variant (Traditional for zh_TW, zh_HK and the like,
// else Simplified), and any other locale gets Simplified Chinese: an English "Cancel" beside
// "确认" helps nobody.
//
// Installs the translator into the running application (which owns it) and returns it, or
// returns null when the system carries no Qt translations (the texts then stay English).
QTranslator *installQtTranslations(const QLocale &userLocale);
