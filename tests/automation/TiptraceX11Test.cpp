// The automation command against a real window under Xvfb: recognition of the real screen,
// real pointer input through XTest, the clipboard read back by xclip after the command exited.
#include "TiptraceTestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One run of the command. json stays an empty object when the output is not a JSON object.
struct Answer {
    int exitCode = -1;
    QJsonObject json;
    QByteArray raw;
    QByteArray err;
};

// The pointer is parked before each run so that a later pointer check cannot pass on a position
// left by an earlier step. The output is trimmed so exact comparisons ignore the final newline.
Answer tiptrace(const QStringList &args)
{
    parkPointer();
    const RunResult r = runTiptrace(args);
    Answer a;
    a.exitCode = r.exitCode;
    a.raw = r.out.trimmed();
    a.err = r.err;
    a.json = QJsonDocument::fromJson(a.raw).object();
    return a;
}

class TiptraceOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One window serves every test of the suite. A failed start leaves window null, and each
        // test's SetUp then fails at once.
        window = sharedTargetWindow();
        ASSERT_NE(window, nullptr) << "the test window did not come up";
    }
    void SetUp() override
    {
        ASSERT_NE(window, nullptr);
        // Log lines left from earlier tests are dropped so that each test reads only what it
        // caused.
        window->takeLog();
    }

    // The point reported must lie on the named button, and the pointer must stand there.
    static void expectPointOn(const Answer &a, const QString &name)
    {
        int x = 0, y = 0;
        // The reported point is in screen coordinates and is checked against the button's
        // rectangle on the screen.
        ASSERT_TRUE(parsePoint(a.json.value("data").toString().toUtf8(), x, y)) << a.raw.constData();
        EXPECT_TRUE(window->button(name).contains(x, y)) << x << "," << y << " is not on " << name.toStdString() << "\n"
                                                         << a.raw.constData();
    }
    static void expectPointerAt(const Answer &a)
    {
        // The pointer position comes from xdotool, a reader independent of the command, and must
        // equal the reported point exactly.
        int x = 0, y = 0, px = -1, py = -1;
        ASSERT_TRUE(parsePoint(a.json.value("data").toString().toUtf8(), x, y));
        ASSERT_TRUE(pointerPosition(px, py));
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, y);
    }

    static TargetWindow *window;
};

TargetWindow *TiptraceOnScreen::window = nullptr;

TEST_F(TiptraceOnScreen, SecondSaveIsSaveAs)
{
    // Of the two buttons holding "save", the second on screen is "Save as".
    const Answer a = tiptrace({"-click", "save", "-n", "2"});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    EXPECT_TRUE(a.json.value("success").toBool());
    expectPointOn(a, "Save as");
    const QString point = a.json.value("data").toString();
    EXPECT_EQ(a.json.value("message").toString(), "已单击: save (" + point + ")");
    const QStringList log = window->takeLog();
    EXPECT_TRUE(log.contains("click\tSave as")) << log.join('\n').toStdString();
    // Only the matched button is clicked, never the plain "Save" above it.
    EXPECT_FALSE(log.contains("click\tSave"));
    expectPointerAt(a);

    // Asking past the last match fails with the exact JSON answer, and no click reaches the
    // window.
    const Answer third = tiptrace({"-click", "save", "-n", "3"});
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_EQ(third.raw, QByteArray("{\"success\":false,\"data\":\"\",\"message\":\"未找到指定文字\"}"));
    EXPECT_TRUE(window->takeLog().filter("click").isEmpty());
}

TEST_F(TiptraceOnScreen, DoubleRightAndMove)
{
    Answer a = tiptrace({"-double", "Cancel"});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    expectPointOn(a, "Cancel");
    expectPointerAt(a);
    QStringList log = window->takeLog();
    // Qt turns the second press of a double click into the double-click event.
    EXPECT_EQ(log.filter(QRegularExpression("^double\tleft\t.*\tCancel$")).size(), 1) << log.join('\n').toStdString();
    // The two presses of a double click each log a click line, and the second press also logs one
    // double line.
    EXPECT_EQ(log.filter("click\tCancel").size(), 2) << log.join('\n').toStdString();

    // "-右击" is a right-click action. The window logs one right press on "Save" and no click line.
    a = tiptrace({"-右击", "save"});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    expectPointOn(a, "Save");
    EXPECT_TRUE(a.json.value("message").toString().startsWith("已右击: save ("));
    log = window->takeLog();
    EXPECT_EQ(log.filter(QRegularExpression("^press\tright\t.*\tSave$")).size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("click").isEmpty());

    // "-move" only moves the pointer. The top-left point must still lie on the button, and no
    // press reaches the window.
    a = tiptrace({"-move", "cancel", "-loc", "topleft"});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    expectPointOn(a, "Cancel");
    expectPointerAt(a);
    EXPECT_TRUE(window->takeLog().filter(QRegularExpression("^(press|double|click)")).isEmpty());
}

TEST_F(TiptraceOnScreen, RegionWithOffsetHitsTheButtonInside)
{
    // Only the lower button lies in the region, whose corner is far from the screen's.
    const QRect saveAs = window->button("Save as");
    // The region reaches 30 px beyond "Save as" on each side and 25 px above and below it. The
    // point the command reports must still be in screen coordinates, not relative to the region's
    // corner, or expectPointOn fails.
    const QRect region = saveAs.adjusted(-30, -25, 30, 25);
    const QString r =
        QStringLiteral("%1,%2,%3,%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height());
    Answer a = tiptrace({"-pos", "Save", "-r", r});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    expectPointOn(a, "Save as");

    a = tiptrace({"-click", "Save", "-r", r});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    expectPointOn(a, "Save as");
    const QStringList log = window->takeLog();
    EXPECT_TRUE(log.contains("click\tSave as")) << log.join('\n').toStdString();

    // A region reaching past the screen's edge is clipped; one wholly outside it is a failure.
    a = tiptrace({"-check", "Save", "-r", QStringLiteral("%1,%2,5000,5000").arg(saveAs.x() - 10).arg(saveAs.y() - 10)});
    EXPECT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    EXPECT_EQ(a.json.value("data").toString(), "是");
    // The screen is 1280x800, as the annotated picture below shows, so a region at 3000,3000 holds
    // nothing. Three values are not a region.
    a = tiptrace({"-get", "-r", "3000,3000,100,100"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.raw, QByteArray("{\"success\":false,\"data\":\"\",\"message\":\"屏幕截图失败\"}"));
    a = tiptrace({"-get", "-r", "0,0,500"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.json.value("message").toString(), "无效的区域参数");
}

TEST_F(TiptraceOnScreen, GetLeavesTheTextOnTheClipboard)
{
    const Answer a = tiptrace({"-get"});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    const QString text = a.json.value("data").toString();
    EXPECT_EQ(a.json.value("message").toString(), "文本已复制到剪贴板");
    const QStringList lines = text.split('\n');
    // The text comes back one block per line.
    EXPECT_TRUE(lines.contains("Save")) << text.toStdString();
    EXPECT_TRUE(lines.contains("Cancel")) << text.toStdString();
    EXPECT_TRUE(lines.contains("Save as")) << text.toStdString();
    // The command has exited; the text is still there to paste.
    EXPECT_EQ(QString::fromUtf8(clipboardText()), text);

    const Answer check = tiptrace({"-check", "Cancel"});
    // Each -check replaces the clipboard with its answer. The check is case-sensitive, so "cancel"
    // is not found.
    EXPECT_EQ(check.raw, QByteArray("{\"success\":true,\"data\":\"是\",\"message\":\"检查完成\"}"));
    EXPECT_EQ(clipboardText(), QByteArray("是"));
    const Answer lower = tiptrace({"-check", "cancel"});
    EXPECT_EQ(lower.json.value("data").toString(), "否");
}

TEST_F(TiptraceOnScreen, PosAllAndAnnotatedPicture)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("annotated.png");
    const Answer a = tiptrace({"-posall", "-loc", "topleft", "-output", out});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    const QStringList lines = a.json.value("data").toString().split('\n');
    // Each line reads "name: x,y". mid(6) skips the six characters of "Save: ".
    const QStringList save = lines.filter(QRegularExpression("^Save: "));
    ASSERT_EQ(save.size(), 1) << lines.join('\n').toStdString();
    int x = 0, y = 0;
    ASSERT_TRUE(parsePoint(save[0].mid(6).toUtf8(), x, y));
    // The top-left point of a recognised box may lie a little outside the button's own rectangle,
    // hence the 10 px margin.
    EXPECT_TRUE(window->button("Save").adjusted(-10, -10, 10, 10).contains(x, y)) << x << "," << y;
    EXPECT_TRUE(a.err.contains("[tiptrace] 已保存标注图片: "));
    const QImage picture(out);
    ASSERT_FALSE(picture.isNull());
    // The annotated copy is the whole screen. Every second row is sampled for the green box
    // outline.
    EXPECT_EQ(picture.size(), QSize(1280, 800));
    // The green outline of a found box.
    int green = 0;
    for (int px = 0; px < picture.width(); ++px)
        for (int py = 0; py < picture.height(); py += 2)
            green += picture.pixel(px, py) == qRgb(0, 255, 0);
    EXPECT_GT(green, 100);
}

TEST_F(TiptraceOnScreen, AClickIsDoneWhenItsAnnotatedCopyCannotBeSaved)
{
    QTemporaryDir dir;
    // The target directory does not exist, so the copy cannot be saved. The click must still
    // happen exactly once.
    const Answer a = tiptrace({"-click", "Cancel", "-output", dir.filePath("missing/annotated.png")});
    ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
    EXPECT_TRUE(a.json.value("success").toBool());
    expectPointOn(a, "Cancel");
    EXPECT_TRUE(a.err.contains("[tiptrace] 保存标注图片失败\n")) << a.err.constData();
    EXPECT_EQ(window->takeLog().filter("click\tCancel").size(), 1);
}

TEST_F(TiptraceOnScreen, ImagesAndArgumentErrors)
{
    QTemporaryDir dir;
    // A blank white picture holds no text: an empty list and empty text, both successes.
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankPath = dir.filePath("blank.png");
    ASSERT_TRUE(blank.save(blankPath));

    Answer a = tiptrace({"-list", "-image", blankPath});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.raw, QByteArray("{\"success\":true,\"data\":[],\"message\":\"识别完成\"}"));
    a = tiptrace({"-get", "-image", blankPath});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.raw, QByteArray("{\"success\":true,\"data\":\"\",\"message\":\"文本已复制到剪贴板\"}"));

    // A missing picture fails with a fixed message, and the reason goes to standard error.
    a = tiptrace({"-list", "-image", dir.filePath("missing.png")});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.raw, QByteArray("{\"success\":false,\"data\":\"\",\"message\":\"图片检测失败\"}"));
    EXPECT_TRUE(a.err.contains("[tiptrace] 图片识别失败: "));

    // Nothing is captured or clicked for a command that is not complete.
    a = tiptrace({"-click"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.raw, QByteArray("{\"success\":false,\"data\":\"\",\"message\":\"缺少 text 参数\"}"));
    a = tiptrace({"-click", "save", "-n", "two"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.json.value("message").toString(), "无效的 -n 参数");
    // An unknown option prints the usage on standard error and nothing on standard output. So does
    // an option without an action.
    a = tiptrace({"-clik", "save"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_TRUE(a.raw.isEmpty());
    EXPECT_TRUE(a.err.contains("Tiptrace 模式"));
    a = tiptrace({"-n", "2"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_TRUE(a.err.contains("Tiptrace 模式"));
    // -help wins over the action. The command prints the help, exits 0, and clicks nothing.
    a = tiptrace({"-click", "save", "-help"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_TRUE(a.raw.startsWith("========"));
    EXPECT_TRUE(window->takeLog().filter(QRegularExpression("^(press|double|click)")).isEmpty());
}

// A picture with the one word "Save", saved as dir/name.
QString savePicture(const QTemporaryDir &dir, const QString &name)
{
    // A white 600x200 picture with "Save" drawn centred at 48 px. The painter is scoped so it ends
    // before the picture is saved.
    QImage picture(600, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QFont font;
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 600, 200), Qt::AlignCenter, QStringLiteral("Save"));
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture.save(path));
    return path;
}

// A command on an image file shows nothing and reads no screen, but what it leaves on the
// desktop must still get there: the text on the clipboard, the pointer where it says.
TEST_F(TiptraceOnScreen, ACommandOnAnImageFileStillReachesTheClipboardAndThePointer)
{
    QTemporaryDir dir;
    const QString path = savePicture(dir, "save.png");
    struct Case {
        QStringList args;
        // For these cases the clipboard must always equal the answer's data.
        QString data;  // empty: a point, also on the clipboard
    } const cases[] = {
        {{"-get", "-image", path}, "Save"},
        {{"-check", "Save", "-image", path}, "是"},
        {{"-pos", "save", "-image", path}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Answer a = tiptrace(c.args);
        ASSERT_EQ(a.exitCode, 0) << a.raw.constData() << a.err.constData();
        const QString data = a.json.value("data").toString();
        if (!c.data.isEmpty()) {
            EXPECT_EQ(data, c.data);
        }
        int x = 0, y = 0;
        if (c.data.isEmpty()) {
            EXPECT_TRUE(parsePoint(data.toUtf8(), x, y)) << a.raw.constData();
        }
        EXPECT_EQ(QString::fromUtf8(clipboardText()), data);
    }

    // The point found in the picture is used as a screen position for the pointer.
    const Answer moved = tiptrace({"-move", "save", "-image", path});
    ASSERT_EQ(moved.exitCode, 0) << moved.raw.constData() << moved.err.constData();
    expectPointerAt(moved);

    // With an annotated copy the labels are drawn as on the screen's own runs.
    const QString out = dir.filePath("annotated.png");
    const Answer annotated = tiptrace({"-list", "-image", path, "-output", out});
    ASSERT_EQ(annotated.exitCode, 0) << annotated.raw.constData() << annotated.err.constData();
    EXPECT_TRUE(annotated.raw.contains("\"text\":\"Save\"")) << annotated.raw.constData();
    // The annotated copy has the input picture's size, not the screen's.
    EXPECT_EQ(QImage(out).size(), QSize(600, 200));
}

// Without an X display: the command reads pictures only.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY is removed so no X connection is possible. The offscreen platform lets Qt start
    // anyway.
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Without a display nothing can be clicked or kept on the clipboard: that is a failure, never
// "clicked" or "copied".
TEST(TiptraceWithoutDisplay, InputAndClipboardFailuresAreReported)
{
    QTemporaryDir dir;
    const QString path = savePicture(dir, "save.png");
    const QProcessEnvironment env = withoutDisplay();
    // The picture is recognised, but the click cannot be done, so the run fails with exit code 1.
    RunResult r = runTiptrace({"-click", "save", "-image", path}, env);
    EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
    QJsonObject json = QJsonDocument::fromJson(r.out).object();
    EXPECT_FALSE(json.value("success").toBool()) << r.out.constData();
    EXPECT_EQ(json.value("message").toString(), "鼠标操作失败");
    EXPECT_TRUE(r.err.contains("[tiptrace] 鼠标操作失败: ")) << r.err.constData();

    r = runTiptrace({"-get", "-image", path}, env);
    EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
    json = QJsonDocument::fromJson(r.out).object();
    EXPECT_FALSE(json.value("success").toBool());
    // A failed copy still returns the recognised text in data.
    EXPECT_EQ(json.value("data").toString(), "Save");
    EXPECT_EQ(json.value("message").toString(), "复制到剪贴板失败");

    // The point itself is still found in the picture's coordinates.
    r = runTiptrace({"-list", "-image", path}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("\"text\":\"Save\"")) << r.out.constData();
}

// The annotated copy is a by-product: one that cannot be saved is said on standard error and
// the action still runs. It never replaces the picture it annotates.
TEST(TiptraceWithoutDisplay, AnAnnotatedCopyThatCannotBeSavedLeavesTheActionAndItsInput)
{
    QTemporaryDir dir;
    const QString path = savePicture(dir, "input.png");
    // The input's bytes are read first so they can be compared after the runs.
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    const QProcessEnvironment env = withoutDisplay();
    struct Case {
        QString output;
    } const cases[] = {{path}, {dir.filePath("./input.png")}, {dir.filePath("missing/annotated.png")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const RunResult r = runTiptrace({"-list", "-image", path, "-output", c.output}, env);
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
        const QJsonObject json = QJsonDocument::fromJson(r.out).object();
        EXPECT_TRUE(json.value("success").toBool()) << r.out.constData();
        EXPECT_EQ(json.value("message").toString(), "识别完成");
        EXPECT_TRUE(r.out.contains("\"text\":\"Save\"")) << r.out.constData();
        // The failure is one exact line on standard error, and no success line appears with it.
        EXPECT_TRUE(r.err.split('\n').contains("[tiptrace] 保存标注图片失败")) << r.err.constData();
        EXPECT_FALSE(r.err.contains("已保存标注图片")) << r.err.constData();
    }
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before) << "the input picture was changed";
}

}  // namespace
