/*
 * Maps the user's locale onto one of Qt's two Chinese catalogues and installs Qt's own translator
 * for it. interfaceLocale picks zh_CN or zh_TW, and installQtTranslations loads qtbase_<name> from
 * Qt's translations folder into the running application.
 */
#include "mainwindow/view/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

QLocale interfaceLocale(const QLocale &userLocale)
{
    if (userLocale.language() != QLocale::Chinese)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // Either the script or the region decides. A Hong Kong locale with no script set still gives
    // Chinese/Traditional/Taiwan, whose name() is zh_TW.
    const bool traditional = userLocale.script() == QLocale::TraditionalChineseScript ||
                             userLocale.country() == QLocale::Taiwan || userLocale.country() == QLocale::HongKong ||
                             userLocale.country() == QLocale::Macau;
    // Qt ships its Chinese catalogues as zh_CN and zh_TW only.
    return traditional ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                       : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

}  // namespace

QTranslator *installQtTranslations(const QLocale &userLocale)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application there is nothing to own the translator and nothing to install it
    // into.
    if (!app)
        return nullptr;
    const QLocale locale = interfaceLocale(userLocale);
    // Parented to the application, so it lives until the application ends.
    auto *translator = new QTranslator(app);
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // A Hong Kong user loads qtbase_zh_TW. If the load fails, the translator is deleted at once,
    // so nothing empty stays parented to the application.
    if (!translator->load(QStringLiteral("qtbase_") + locale.name(), folder)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}
