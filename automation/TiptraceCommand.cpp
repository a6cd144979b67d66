/*
 * Runs the automation command from the command line. runTiptraceCommand parses the arguments and,
 * when they are complete, takes the picture before starting the engine. tiptraceMain checks the
 * engine and turns any exception into a failure answer. runTiptrace reports argument errors,
 * recognises the picture, optionally saves an annotated copy and performs the action through
 * performTiptraceAction. It then prints one JSON answer, with "[tiptrace] " lines on standard
 * error. The help and answer printers can also be called on their own.
 */
#include "automation/TiptraceCommand.h"

#include "automation/TiptraceActions.h"
#include "automation/TiptraceArgs.h"
#include "automation/TiptraceDesktop.h"
#include "automation/TiptraceSession.h"
#include "documents/TiptraceJson.h"
#include "engine/EngineHolder.h"
#include "engine/EngineStart.h"
#include "platform/ConsoleLines.h"

#include <QFile>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

// Each entry becomes one line of the help text.
const char *const kHelpLines[] = {
    "========================================",
    "        Tiptrace 模式 (集成于 Pellmor)",
    "========================================",
    "",
    "用法:",
    "  显式前缀: Pellmor --tt [选项] [参数]",
    "  隐式触发: Pellmor -click \"确定\"   (含 Tiptrace 动作参数即进入)",
    "",
    "功能选项 (中英文等价):",
    "  -get/-获取              获取区域文本, 复制到剪贴板",
    "  -click <文字>/-单击     单击文字位置",
    "  -double <文字>/-双击    双击文字位置",
    "  -right <文字>/-右击     右击文字位置",
    "  -move <文字>/-移动      移动鼠标到文字位置 (不点击)",
    "  -check <文字>/-检查     检查是否包含文字 (是/否)",
    "  -pos <文字>/-坐标       获取文字坐标, 复制到剪贴板",
    "  -posall/-全部坐标       获取所有文字坐标",
    "  -list/-列表             列出所有文字块 (JSON 数组)",
    "",
    "附加参数:",
    "  -n <数字>/-第几个       第几个匹配 (默认 1)",
    "  -r <x,y,w,h>/-区域      屏幕区域 (默认全屏)",
    "  -loc <位置>/-位置       center/topleft/topright/bottomleft/bottomright",
    "                          中心/左上/右上/左下/右下 (默认 center)",
    "  -output <路径>/-输出    保存带框标注的图片",
    "  -image <路径>           识别指定图片 (不截屏)",
    "  -h/-help/-帮助          显示本帮助",
    "",
    "输出: Tiptrace 风格 JSON {\"success\":..,\"data\":..,\"message\":..}",
    "",
    "示例:",
    "  Pellmor --tt -get",
    "  Pellmor --tt -click \"确定\"",
    "  Pellmor --tt -pos \"菜单\" -loc topleft",
    "  Pellmor --tt -check \"登录\" -r 0,0,500,500",
    "  Pellmor --tt -list -image ~/test.png",
    "  Pellmor -click \"确定\"    (隐式触发, 等价 --tt)",
};

// Whether two paths name one file (the same inode), or the output would replace the input.
bool sameFile(const std::string &a, const std::string &b)
{
    // Both stat buffers are zero-initialised.
    struct stat sa {
    }, sb{};
    const QByteArray na = QFile::encodeName(QString::fromStdString(a));
    const QByteArray nb = QFile::encodeName(QString::fromStdString(b));
    // A path that cannot be stat'ed counts as a different file. For example, an output file that
    // does not exist yet gives false, so saving goes ahead.
    if (::stat(na.constData(), &sa) != 0 || ::stat(nb.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file or the part of the screen that a complete command reads.
TiptracePicture takePicture(const TiptraceArgs &args)
{
    // -image takes precedence over -r. Without -r, grabScreen gets zero for all four values.
    if (!args.image.empty())
        return TiptraceSession::readImage(args.image);
    return args.hasRegion ? TiptraceSession::grabScreen(args.regionX, args.regionY, args.regionW, args.regionH)
                          : TiptraceSession::grabScreen(0, 0, 0, 0);
}

// For help or an argument error, runTiptrace returns before it uses a picture, so none is taken.
bool readsPicture(const TiptraceArgs &args)
{
    return !args.help && args.error == TiptraceArgsError::None;
}

int runTiptrace(EngineHolder *engine, const std::vector<std::string> &arguments, TiptracePicture *taken)
{
    // Parsed again here; the parser has no side effects, so the result matches the earlier parse
    // in runTiptraceCommand.
    const TiptraceArgs args = parseTiptraceArgs(arguments);
    // Help wins over any argument error.
    if (args.help) {
        printTiptraceHelp();
        return TiptraceExit::Done;
    }
    switch (args.error) {
    case TiptraceArgsError::None:
        break;
    // UnknownArgument and MissingAction print the help to standard error and no JSON. The other
    // errors print a failure JSON; all of them return NotDone.
    case TiptraceArgsError::UnknownArgument:
        cliErr("[tiptrace] 未知参数: " + args.offending);
        printTiptraceHelp(true);
        return TiptraceExit::NotDone;
    case TiptraceArgsError::MissingAction:
        cliErr("[tiptrace] 未指定动作");
        printTiptraceHelp(true);
        return TiptraceExit::NotDone;
    case TiptraceArgsError::BadOccurrence:
        cliErr("[tiptrace] 无效的 -n 参数: " + args.offending);
        printTiptraceResult(false, "", "无效的 -n 参数");
        return TiptraceExit::NotDone;
    case TiptraceArgsError::BadRegion:
        cliErr("[tiptrace] 无效的区域参数: " + args.offending + " (" + args.reason + ")");
        printTiptraceResult(false, "", "无效的区域参数");
        return TiptraceExit::NotDone;
    case TiptraceArgsError::EmptyText:
        cliErr("[tiptrace] 缺少要查找的文字");
        printTiptraceResult(false, "", "缺少 text 参数");
        return TiptraceExit::NotDone;
    }
    // Leftover words are warned about only once the command is known to be valid.
    for (const std::string &word : args.ignored)
        cliErr("[tiptrace] 忽略多余参数: " + word);

    TiptraceSession session(engine);
    // A picture taken in advance is moved in. Otherwise it is taken now, e.g. when the early take
    // threw or tiptraceMain was called directly.
    TiptracePicture picture = taken ? std::move(*taken) : takePicture(args);
    // A negative count means the picture could not be used. The message depends on its source, and
    // lastError is shown only for the screen.
    const int n = session.recognizePicture(picture);
    if (!args.image.empty()) {
        if (n < 0) {
            cliErr("[tiptrace] 图片识别失败: " + args.image);
            printTiptraceResult(false, "", "图片检测失败");
            return TiptraceExit::NotDone;
        }
    } else if (n < 0) {
        cliErr("[tiptrace] 屏幕截图失败");
        if (!session.lastError().empty())
            cliErr("[tiptrace] " + session.lastError());
        printTiptraceResult(false, "", "屏幕截图失败");
        return TiptraceExit::NotDone;
    }

    if (!args.output.empty()) {
        // The annotated copy is a by-product: when it cannot be saved the action still runs.
        // It never takes the place of the picture it annotates.
        if (!args.image.empty() && sameFile(args.output, args.image)) {
            cliErr("[tiptrace] 保存标注图片失败");
            cliErr("[tiptrace] 输出路径与 -image 相同, 不覆盖输入图片: " + args.output);
        } else if (!session.saveAnnotatedImage(args.output)) {
            cliErr("[tiptrace] 保存标注图片失败");
            cliErr("[tiptrace] 无法写入: " + args.output);
        } else {
            cliErr("[tiptrace] 已保存标注图片: " + args.output);
        }
    }

    TiptraceRequest request;
    request.action = args.action;
    request.text = args.text;
    request.occurrence = args.occurrence;
    request.location = args.location;
    // The command-line front keeps the clipboard after exit and uses its own click wording.
    const TiptraceOutcome outcome = performTiptraceAction(session, request, TiptraceFront::CommandLine);
    if (!outcome.note.empty())
        cliErr("[tiptrace] " + outcome.note);
    // list prints its own document from the session rather than the outcome's data.
    if (outcome.isList)
        printTiptraceList(session);
    else
        printTiptraceResult(outcome.success, outcome.data, outcome.message);
    // The exit code follows the outcome alone; a failed annotated-copy save does not affect it.
    return outcome.success ? TiptraceExit::Done : TiptraceExit::NotDone;
}

}  // namespace

std::string tiptraceHelpText()
{
    std::string text;
    for (const char *line : kHelpLines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Writes one JSON document through cliOut.
void printTiptraceResult(bool success, const std::string &data, const std::string &message)
{
    cliOut(tiptraceResultJson(success, data, message));
}

void printTiptraceList(const TiptraceSession &session)
{
    // Writes the session's blocks together with its origin, with scores written as floats.
    cliOut(tiptraceListJson(session.blocks(), session.originX(), session.originY(), ListScore::Float));
}

// Written with fwrite and fflush directly. Argument errors pass true, so the help stays off
// standard output.
void printTiptraceHelp(bool toStandardError)
{
    FILE *stream = toStandardError ? stderr : stdout;
    const std::string text = tiptraceHelpText();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int tiptraceMain(EngineHolder *engine, const std::vector<std::string> &arguments, TiptracePicture *picture)
{
    // No engine or no handle ends with a line on standard error only; no JSON answer is written.
    if (!engine || !engine->handle()) {
        cliErr("[tiptrace] OCR 引擎未初始化");
        return TiptraceExit::NotDone;
    }
    try {
        return runTiptrace(engine, arguments, picture);
    } catch (...) {
        const std::string why = currentExceptionText();
        cliErr("[tiptrace] " + why);
        printTiptraceResult(false, "", why);
        return TiptraceExit::NotDone;
    }
}

int runTiptraceCommand(EngineStart *start, const std::vector<std::string> &arguments)
{
    // The engine takes longest to start; reading a file or the screen needs none of it. A
    // picture that cannot be taken is reported where the command would have taken it.
    std::unique_ptr<TiptracePicture> picture;
    // An exception while parsing or taking the picture is swallowed. runTiptrace then takes the
    // picture again inside tiptraceMain's handler, which reports it.
    try {
        const TiptraceArgs args = parseTiptraceArgs(arguments);
        if (readsPicture(args))
            picture = std::make_unique<TiptracePicture>(takePicture(args));
    } catch (...) {
        picture.reset();  // taken again, and reported, by the command itself
    }
    // Initialised only after the picture is taken; start may already be under way from main.
    EngineHolder engine;
    // A failed init returns EngineFailed without writing a JSON answer.
    if (!engine.init(start)) {
        cliErr("[tiptrace] failed to init OCR engine");
        return TiptraceExit::EngineFailed;
    }
    return tiptraceMain(&engine, arguments, picture.get());
}
