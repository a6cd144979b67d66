/*
 * These tests cover selectMode, which turns a full argument list (program name first) into a
 * ModeChoice. A ModeChoice holds the run mode, whether other running copies should end, option
 * flags and values, the port, the paths and the Tiptrace arguments. They also cover isInputPath.
 * The fixture makes a one-byte a.png and an empty notes.txt in a temporary folder before each
 * test.
 */
#include "app/ModeSelection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts a program name in front, because selectMode reads a full argument list whose first entry is
// the program.
QStringList argv(std::initializer_list<const char *> rest)
{
    QStringList a{"Pellmor"};
    for (const char *s : rest)
        a << QString::fromUtf8(s);
    return a;
}

struct Case {
    std::vector<const char *> args;
    RunMode mode;
    bool endsOthers;
};

class ModeSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        image = dir.filePath("a.png");
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file holds a single byte, not a picture, yet it still counts as an input path.
        f.write("x");
        f.close();
        QFile t(dir.filePath("notes.txt"));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    }
    // Passes the same list as both parameters of selectMode.
    ModeChoice select(const QStringList &a) { return selectMode(a, a); }
    QTemporaryDir dir;
    QString image;
};

}  // namespace

TEST_F(ModeSelection, PicksTheModeFromTheArguments)
{
    const std::string img = image.toStdString();
    const std::string folder = dir.path().toStdString();
    const std::string txt = dir.filePath("notes.txt").toStdString();
    // Each case gives the arguments after the program name, the expected mode and the expected
    // endOtherCopies. Only a plain window launch ends other copies: with no arguments, with a bare
    // text file, or with an unknown option. --cli turns the same text file into a Files run.
    // --shot wins over --cli.
    const std::vector<std::pair<std::vector<std::string>, std::pair<RunMode, bool>>> cases = {
        {{}, {RunMode::Window, true}},
        {{"/?"}, {RunMode::Usage, false}},
        {{"--cli", "/?"}, {RunMode::Usage, false}},
        {{"-h"}, {RunMode::Usage, false}},
        {{"--help"}, {RunMode::Usage, false}},
        {{"-单击", "确定"}, {RunMode::Tiptrace, false}},
        {{"--cli", "-get"}, {RunMode::Tiptrace, false}},
        {{"--tt", "-list"}, {RunMode::Tiptrace, false}},
        {{"-clickall"}, {RunMode::FilesNoPath, false}},
        {{"--cli"}, {RunMode::FilesNoPath, false}},
        {{"--cli", folder}, {RunMode::Files, false}},
        {{img}, {RunMode::Files, false}},
        {{txt}, {RunMode::Window, true}},
        {{"--cli", txt}, {RunMode::Files, false}},
        {{"--shot", "--cli", img}, {RunMode::Shot, false}},
        {{"-s"}, {RunMode::Shot, false}},
        {{"--server"}, {RunMode::Server, false}},
        {{"-S"}, {RunMode::Server, false}},
        {{"--port", "8080"}, {RunMode::Server, false}},
        {{"-p", "8080"}, {RunMode::Server, false}},
        {{"--port=8080"}, {RunMode::Server, false}},
        {{"--bogus"}, {RunMode::Window, true}},
    };
    for (const auto &c : cases) {
        QStringList a{"Pellmor"};
        std::string joined;
        for (const auto &s : c.first) {
            a << QString::fromStdString(s);
            // The joined arguments name the failing case in the message.
            joined += s + " ";
        }
        const ModeChoice m = select(a);
        EXPECT_EQ(int(m.mode), int(c.second.first)) << joined;
        EXPECT_EQ(m.endOtherCopies, c.second.second) << joined;
    }
}

TEST_F(ModeSelection, ReadsOptionValues)
{
    // "single_para" is consumed as the value of --layout-strategy, not as a path. The remaining
    // arguments become paths in order.
    auto m =
        select(argv({"--cli", "--coords", "--layout", "--layout-strategy", "single_para", "--pdf", "x.png", "y.png"}));
    EXPECT_EQ(m.mode, RunMode::Files);
    EXPECT_TRUE(m.coords);
    EXPECT_TRUE(m.layout);
    EXPECT_TRUE(m.pdf);
    EXPECT_EQ(m.strategy, "single_para");
    EXPECT_EQ(m.paths, (std::vector<std::string>{"x.png", "y.png"}));

    // Without options the strategy defaults to multi_para and every flag is off.
    m = select(argv({"--cli", "a.png"}));
    EXPECT_EQ(m.strategy, "multi_para");
    EXPECT_FALSE(m.coords || m.layout || m.pdf);

    m = select(argv({"--shot", "--region", "10,20,300,200"}));
    EXPECT_EQ(m.region, "10,20,300,200");

    // An unknown option is recorded without its leading dashes.
    m = select(argv({"--cli", "--frobnicate", "a.png"}));
    EXPECT_TRUE(m.unknownOptions.contains("frobnicate"));
}

TEST_F(ModeSelection, PortFallsBackTo1616)
{
    // A port of 0, a negative port, one above 65535 or one that is not a number falls back to
    // 1616, while 65535 is kept.
    const std::vector<std::pair<const char *, int>> cases = {
        {"8080", 8080}, {"0", 1616}, {"abc", 1616}, {"70000", 1616}, {"65535", 65535}, {"-1", 1616},
    };
    for (const auto &c : cases) {
        const ModeChoice m = select(argv({"--port", c.first}));
        EXPECT_EQ(m.mode, RunMode::Server) << c.first;
        EXPECT_EQ(m.port, c.second) << c.first;
    }
}

TEST_F(ModeSelection, TiptraceArgumentsLoseOnlyTheModeWords)
{
    // Every --tt and -tt is dropped wherever it appears. All other words, including "-n 2", stay
    // in order.
    const ModeChoice m = select(argv({"--tt", "-click", "保存", "--tt", "-n", "2", "-tt"}));
    EXPECT_EQ(m.mode, RunMode::Tiptrace);
    EXPECT_EQ(m.tiptraceArgs, (std::vector<std::string>{"-click", "保存", "-n", "2"}));
}

TEST_F(ModeSelection, InputPathRules)
{
    EXPECT_TRUE(isInputPath(image));
    EXPECT_TRUE(isInputPath(dir.path()));
    EXPECT_FALSE(isInputPath(dir.filePath("notes.txt")));
    EXPECT_FALSE(isInputPath(dir.filePath("missing.png")));
    // A leading dash makes the argument an option, even though the rest names an existing file.
    EXPECT_FALSE(isInputPath("-" + image));
}
