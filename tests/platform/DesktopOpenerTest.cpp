// The desktop opener run for real: a stand-in xdg-open on PATH answers as the real one does.
#include "platform/DesktopOpener.h"

#include "../mainwindow/QtPrint.h"
#include "../support/StandInOpener.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The outcome once the opener has answered; nullopt when it never did within the bound.
template <typename Start>
std::optional<OpenOutcome> outcomeOf(Start start)
{
    std::optional<OpenOutcome> outcome;
    QObject context;
    start(&context, [&](const OpenOutcome &o) { outcome = o; });
    static_cast<void>(QTest::qWaitFor([&] { return outcome.has_value(); }, 60000));
    return outcome;
}

std::optional<OpenOutcome> openFolder(const QString &folder)
{
    return outcomeOf([&](QObject *context, OpenDone done) { openFolderOnDesktop(folder, context, done); });
}

std::optional<OpenOutcome> openUrl(const QUrl &url)
{
    return outcomeOf([&](QObject *context, OpenDone done) { openUrlOnDesktop(url, context, done); });
}

}  // namespace

TEST(DesktopOpener, ExitCodesBecomeReasons)
{
    struct Case {
        int exitCode;
        QString errorOutput;
        QString reason;
    };
    const QString noMethod = QStringLiteral("xdg-open: no method available for opening '/data/历史'");
    const Case cases[] = {
        // The handlers it tried first are noise; its own line is the one quoted.
        {3, QStringLiteral("/usr/bin/xdg-open: 882: www-browser: not found\n") + noMethod + QStringLiteral("\n"),
         QStringLiteral("桌面没有可以打开它的程序。\n") + noMethod},
        {2, QStringLiteral("xdg-open: file '/gone' does not exist\n"),
         QStringLiteral("要打开的目录或文件不存在。\nxdg-open: file '/gone' does not exist")},
        {4, QStringLiteral("nautilus: cannot open display\n"),
         QStringLiteral("打开它的程序运行失败。\nnautilus: cannot open display")},
        {5, QString(), QStringLiteral("没有读取它的权限。")},
        {1, QString(), QStringLiteral("打开程序不接受这个地址。")},
        {9, QString(), QStringLiteral("打开程序 xdg-open 失败（退出码 9）。")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(openerFailureReason(c.exitCode, c.errorOutput), c.reason) << c.exitCode;

    // A handler that writes a page gives one shortened line.
    const QString reason = openerFailureReason(4, QString(5000, QLatin1Char('x')));
    EXPECT_LT(reason.size(), 400);
    EXPECT_TRUE(reason.endsWith(QStringLiteral("…")));
}

TEST(DesktopOpener, AFolderOpenedIsHandedOverByItsPath)
{
    StandInOpener opener;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("识别 历史"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto outcome = openFolder(folder);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->opened);
    EXPECT_TRUE(outcome->reason.isEmpty());
    EXPECT_EQ(opener.requests(), QStringList{folder});

    // A relative name goes as an absolute path, so "-x" is never taken for an option.
    const QString dashed = dir.filePath(QStringLiteral("-x"));
    ASSERT_TRUE(QDir().mkpath(dashed));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto relative = openFolder(QStringLiteral("-x"));
    QDir::setCurrent(before);
    ASSERT_TRUE(relative.has_value());
    EXPECT_TRUE(relative->opened);
    EXPECT_EQ(opener.requests().value(1), dashed);
}

TEST(DesktopOpener, EveryWayOfFailingSaysWhy)
{
    StandInOpener opener;
    QTemporaryDir dir;

    // A folder that is not there: the opener is not asked.
    auto outcome = openFolder(dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->opened);
    EXPECT_EQ(outcome->reason, QStringLiteral("目录不存在。"));
    EXPECT_TRUE(opener.requests().isEmpty());

    // The opener is there but has no handler for it.
    opener.answer(3, QStringLiteral("xdg-open: no method available for opening '%1'").arg(dir.path()));
    outcome = openFolder(dir.path());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->opened);
    EXPECT_EQ(outcome->reason,
              QStringLiteral("桌面没有可以打开它的程序。\nxdg-open: no method available for opening '") + dir.path() +
                  QStringLiteral("'"));

    // A web address goes as it is written.
    opener.answer(4);
    outcome = openUrl(QUrl(QStringLiteral("http://127.0.0.1:1616")));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->opened);
    EXPECT_EQ(outcome->reason, QStringLiteral("打开它的程序运行失败。"));
    EXPECT_EQ(opener.requests().last(), QStringLiteral("http://127.0.0.1:1616"));

    // No opener at all: said before the call returns.
    opener.remove();
    std::optional<OpenOutcome> none;
    QObject context;
    openFolderOnDesktop(dir.path(), &context, [&](const OpenOutcome &o) { none = o; });
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->opened);
    EXPECT_EQ(none->reason, QStringLiteral("没有找到打开程序 xdg-open（由 xdg-utils 提供）。"));
}
