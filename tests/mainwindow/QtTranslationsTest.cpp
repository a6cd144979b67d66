// Qt's own dialogs speak the interface's language: message-box buttons, the file chooser and
// the text fields' context menu, for a Chinese user locale and for any other.
#include "mainwindow/view/QtTranslations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

struct Seen {
    QString ok, cancel, open, undo;
};

Seen qtTextsWith(const QLocale &userLocale)
{
    QTranslator *translator = installQtTranslations(userLocale);
    EXPECT_NE(translator, nullptr) << "no Qt translations installed (scripts/setup.sh installs them)";
    Seen seen;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("导出"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    seen.ok = box.button(QMessageBox::Ok)->text();
    seen.cancel = box.button(QMessageBox::Cancel)->text();
    // The toolkit's own chooser, as the desktop offers no other under a bare window manager.
    QFileDialog chooser(nullptr, QStringLiteral("选择图片或 PDF"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (auto *buttons = chooser.findChild<QDialogButtonBox *>())
        seen.open = buttons->button(QDialogButtonBox::Open)->text();
    seen.undo = QCoreApplication::translate("QLineEdit", "&Undo");
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return seen;
}

TEST(QtTranslations, QtTextsFollowTheChineseInterface)
{
    const struct {
        const char *locale;
        Seen expected;
    } cases[] = {
        // Locales without Chinese get the interface's Simplified Chinese.
        {"C", {"确定", "取消", "打开(&O)", "撤消(&U)"}},
        {"en_US", {"确定", "取消", "打开(&O)", "撤消(&U)"}},
        {"de_DE", {"确定", "取消", "打开(&O)", "撤消(&U)"}},
        {"zh_CN", {"确定", "取消", "打开(&O)", "撤消(&U)"}},
        {"zh_SG", {"确定", "取消", "打开(&O)", "撤消(&U)"}},
        // Traditional Chinese where the user reads it.
        {"zh_TW", {"確定", "取消", "開啟(&O)", "復原(&U)"}},
        {"zh_HK", {"確定", "取消", "開啟(&O)", "復原(&U)"}},
    };
    for (const auto &c : cases) {
        const Seen seen = qtTextsWith(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(seen.ok, c.expected.ok) << c.locale;
        EXPECT_EQ(seen.cancel, c.expected.cancel) << c.locale;
        EXPECT_EQ(seen.open, c.expected.open) << c.locale;
        EXPECT_EQ(seen.undo, c.expected.undo) << c.locale;
    }
    // Nothing stays installed: English again.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
}

}  // namespace
