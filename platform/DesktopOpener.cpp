#include "platform/DesktopOpener.h"

#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace {

const QString kOpener = QStringLiteral("xdg-open");

// The opener's own message ("xdg-open: no method available for opening '...'"), else the
// last thing it wrote; the lines of the handlers it tried before give no reason.
QString openerMessage(const QString &errorOutput)
{
    const QStringList lines = errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString message;
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(kOpener + QLatin1Char(':')))
            message = line.trimmed();
    }
    if (message.isEmpty() && !lines.isEmpty())
        message = lines.last().trimmed();
    constexpr int kLongest = 300;  // a handler may write a page; the box shows a line
    if (message.size() > kLongest)
        message = message.left(kLongest) + QStringLiteral("…");
    return message;
}

void runOpener(const QString &target, QObject *context, const OpenDone &done)
{
    const QString program = QStandardPaths::findExecutable(kOpener);
    if (program.isEmpty()) {
        done({false, QStringLiteral("没有找到打开程序 %1（由 xdg-utils 提供）。").arg(kOpener)});
        return;
    }
    // Its error stream goes to a file, not a pipe: the handler it starts inherits the stream
    // and may outlive it, and writing into a pipe nobody reads any more would kill it.
    auto errors = std::make_shared<QTemporaryFile>();
    // No parent: closing the window must not kill an opener whose handler is still running.
    auto *process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    if (errors->open())
        process->setStandardErrorFile(errors->fileName());
    else
        process->setStandardErrorFile(QProcess::nullDevice());

    QObject::connect(process, &QProcess::errorOccurred, context, [process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        done({false, QStringLiteral("无法启动打开程序 %1：%2").arg(kOpener, process->errorString())});
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), context,
                     [errors, done](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             done({true, QString()});
                             return;
                         }
                         errors->seek(0);
                         const QString output = QString::fromLocal8Bit(errors->readAll());
                         done({false, status == QProcess::CrashExit
                                          ? QStringLiteral("打开程序 %1 异常退出。").arg(kOpener)
                                          : openerFailureReason(exitCode, output)});
                     });
    // The temporary file goes with the process, which goes once the opener has ended (or
    // could not start), whether or not anyone still waits for the outcome.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                     [process, errors] { process->deleteLater(); });
    process->start(program, {target});
}

}  // namespace

QString openerFailureReason(int exitCode, const QString &errorOutput)
{
    QString reason;
    switch (exitCode) {
    case 1:
        reason = QStringLiteral("打开程序不接受这个地址。");
        break;
    case 2:
        reason = QStringLiteral("要打开的目录或文件不存在。");
        break;
    case 3:
        reason = QStringLiteral("桌面没有可以打开它的程序。");
        break;
    case 4:
        reason = QStringLiteral("打开它的程序运行失败。");
        break;
    case 5:
        reason = QStringLiteral("没有读取它的权限。");
        break;
    default:
        reason = QStringLiteral("打开程序 %1 失败（退出码 %2）。").arg(kOpener).arg(exitCode);
        break;
    }
    const QString message = openerMessage(errorOutput);
    return message.isEmpty() ? reason : reason + QLatin1Char('\n') + message;
}

void openUrlOnDesktop(const QUrl &url, QObject *context, OpenDone done)
{
    // A local file goes by its path: the opener reads no percent-encoded Chinese names wrong.
    runOpener(url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded), context, done);
}

void openFolderOnDesktop(const QString &folder, QObject *context, OpenDone done)
{
    const QFileInfo info(folder);
    if (!info.isDir()) {
        done({false, QStringLiteral("目录不存在。")});
        return;
    }
    // Absolute, so that no folder name is taken for one of the opener's options.
    runOpener(info.absoluteFilePath(), context, done);
}
