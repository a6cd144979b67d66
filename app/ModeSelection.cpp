/*
 * Chooses what the program does from its arguments, checking in a fixed order: a help word, then
 * automation words, then the Qt parser's options for screenshot, file, server and finally windowed
 * mode. The first match returns at once, so an earlier test overrides every later one.
 */
#include "app/ModeSelection.h"

#include "app/InputPaths.h"
#include "platform/FileNames.h"
#include "platform/InputFile.h"

#include <QCommandLineParser>

const std::vector<std::string> &tiptraceWords()
{
    static const std::vector<std::string> words = {
        "-get",  "-获取",  "-click", "-单击", "-double", "-双击",   "-right",    "-右击", "-move",
        "-移动", "-check", "-检查",  "-pos",  "-坐标",   "-posall", "-全部坐标", "-list", "-列表",
    };
    return words;
}

// A linear scan is used because the list is short, and a match must be exact, including case.
static bool isTiptraceWord(const std::string &s)
{
    for (const auto &w : tiptraceWords())
        if (w == s)
            return true;
    return false;
}

bool isHelpRequest(const QStringList &rawArgs)
{
    // The scan starts at index 1 to skip the program name, and a help word anywhere wins, because
    // selectMode tests it before anything else.
    for (int i = 1; i < rawArgs.size(); ++i) {
        const QString &a = rawArgs[i];
        if (a == "-h" || a == "--help" || a == "/?")
            return true;
    }
    return false;
}

bool looksLikeWindowedLaunch(const QStringList &rawArgs)
{
    static const QStringList modeWords = {"--cli", "--shot", "--server", "--port", "--tt", "-tt"};
    for (int i = 1; i < rawArgs.size(); ++i) {
        const QString &a = rawArgs[i];
        // A "-click" or "-pos" prefix also counts, so a variant such as "-posall" or "-clickx"
        // rules out a windowed launch even when it is not an exact word.
        if (modeWords.contains(a) || a.startsWith("-click") || a.startsWith("-pos") ||
            isTiptraceWord(a.toStdString()) || isInputPath(a))
            return false;
    }
    return true;
}

bool isInputPath(const QString &arg)
{
    // An argument starting with a dash is never a path, so an option can never be taken for a
    // file.
    if (arg.startsWith('-'))
        return false;
    const PathCheck check = checkInputPath(arg);
    if (check.isFolder)
        return true;
    // A regular file counts here by its name alone, while a named file in expandInputPaths may
    // also count by its content.
    if (check.isRegularFile)
        return isImagePath(arg) || isPdfPath(arg);
    return false;
}

ModeChoice selectMode(const QStringList &rawArgs, const QStringList &appArgs)
{
    ModeChoice c;
    if (isHelpRequest(rawArgs)) {
        c.mode = RunMode::Usage;
        return c;
    }

    std::vector<std::string> utf8;
    for (int i = 1; i < appArgs.size(); ++i)
        utf8.push_back(appArgs[i].toStdString());
    for (const auto &a : utf8) {
        // Any automation word anywhere switches the whole command to Tiptrace, and every other
        // argument is passed on in its original order.
        if (a == "--tt" || a == "-tt" || isTiptraceWord(a)) {
            c.mode = RunMode::Tiptrace;
            for (const auto &b : utf8)
                if (b != "--tt" && b != "-tt")
                    c.tiptraceArgs.push_back(b);
            return c;
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription("Karvo");
    parser.addOption({{"c", "cli"}, "CLI mode"});
    parser.addOption({{"s", "shot"}, "Screenshot mode"});
    parser.addOption({"region", "Screenshot region: x,y,w,h", "rect", ""});
    parser.addOption({{"k", "coords"}, "Return coordinates"});
    parser.addOption({{"l", "layout"}, "Enable layout"});
    parser.addOption({"layout-strategy", "Layout strategy", "strategy", QString::fromUtf8(c.strategy.c_str())});
    parser.addOption({{"d", "pdf"}, "Generate searchable PDF"});
    parser.addOption({{"S", "server"}, "HTTP server mode"});
    parser.addOption({{"p", "port"}, "HTTP port", "port", "1616"});
    parser.addPositionalArgument("images", "Images, PDFs or folders", "[paths...]");
    // Success is not required: unknown options are reported and the known ones still count.
    parser.parse(appArgs);
    c.unknownOptions = parser.unknownOptionNames();

    c.coords = parser.isSet("coords");
    c.layout = parser.isSet("layout");
    c.strategy = parser.value("layout-strategy").toStdString();
    c.pdf = parser.isSet("pdf");
    c.region = parser.value("region").toStdString();
    const QStringList positional = parser.positionalArguments();

    // Shot is tested before files, so "--shot a.png" is a screenshot run.
    if (parser.isSet("shot")) {
        c.mode = RunMode::Shot;
        return c;
    }
    bool anyInput = false;
    // One readable positional is enough for file mode without "--cli", and then every positional
    // is kept, even unreadable ones, so each gets its own answer.
    for (const QString &p : positional)
        anyInput = anyInput || isInputPath(p);
    if (parser.isSet("cli") || anyInput) {
        c.mode = positional.isEmpty() ? RunMode::FilesNoPath : RunMode::Files;
        for (const QString &p : positional)
            c.paths.push_back(shownFileName(p));
        return c;
    }
    // "--port" alone also selects the server.
    if (parser.isSet("server") || parser.isSet("port")) {
        c.mode = RunMode::Server;
        c.port = serverPortFromOption(parser.value("port"));
        return c;
    }
    c.mode = RunMode::Window;
    c.endOtherCopies = looksLikeWindowedLaunch(rawArgs);
    return c;
}

quint16 serverPortFromOption(const QString &value)
{
    bool ok = false;
    // "8080" gives 8080, while "0", "70000" or "abc" each give 1616.
    const uint port = value.toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535)
        return 1616;
    return quint16(port);
}
