// Runs the built Pellmor on small fixtures and checks what a caller of the command line sees:
// the JSON lines on standard output, the progress lines that matter, exit codes, files written.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kPellmor = QStringLiteral(KARVO_BINARY_DIR "/Pellmor");

struct CliRun {
    int exitCode = -1;
    QList<QJsonObject> docs;
    QStringList outLines;
    QString err;
};

CliRun pellmor(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
              bool expectJson = true)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kPellmor, args);
    p.waitForFinished(240000);
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    const QByteArray out = p.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        r.outLines << QString::fromUtf8(line);
        if (!expectJson)
            continue;
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << "not JSON on stdout: " << line.constData();
        r.docs << doc.object();
    }
    return r;
}

void drawLines(QPainter &p, const QStringList &lines, int x, int y0, int step, int px)
{
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(px);
    p.setFont(f);
    p.setPen(Qt::black);
    int y = y0;
    for (const QString &l : lines) {
        p.drawText(x, y, l);
        y += step;
    }
}

QString writeImage(const QString &path, const QStringList &lines, bool transparent = false)
{
    QImage img(760, 80 + 70 * lines.size(), transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&img);
    drawLines(p, lines, 30, 60, 70, 36);
    p.end();
    EXPECT_TRUE(img.save(path));
    return path;
}

QString writePdf(const QString &path, const QList<QStringList> &pages)
{
    QPdfWriter w(path);
    w.setResolution(150);
    w.setPageSize(QPageSize(QPageSize::A5));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    for (int i = 0; i < pages.size(); ++i) {
        if (i)
            w.newPage();
        drawLines(p, pages[i], 60, 120, 90, 40);
    }
    p.end();
    return path;
}

// Pages of the given sizes in points, each with one line of text whose baseline starts at
// (x, y) points.
struct SizedPage {
    QSizeF points;
    QString text;
    QPointF at;
};
QString writeSizedPdf(const QString &path, const QList<SizedPage> &pages)
{
    QPdfWriter w(path);
    w.setResolution(72);
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setPageSize(QPageSize(pages.first().points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter p(&w);
    QFont f("DejaVu Sans");
    f.setPixelSize(24);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int i = 0; i < pages.size(); ++i) {
        if (i) {
            w.setPageSize(QPageSize(pages[i].points, QPageSize::Point, QString(), QPageSize::ExactMatch));
            w.newPage();
        }
        p.drawText(pages[i].at, pages[i].text);
    }
    p.end();
    return path;
}

QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "595 x 842" as pdfinfo prints the page's size in points.
QString pageSizeText(const QString &pdf, int page)
{
    const QString info = tool("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([0-9.]+ x [0-9.]+) pts").arg(page)).match(info);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("none: ") + info;
}

// Top-left corner of the word as pdftotext places it, in points; (-1, -1) when it is not there.
QPointF wordAt(const QString &pdf, int page, const QString &word)
{
    const QString html =
        tool("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>%1</word>")
                               .arg(QRegularExpression::escape(word)))
            .match(html);
    return m.hasMatch() ? QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QPointF(-1, -1);
}

// Whether recognised text holds the wanted words; blanks between words are the engine's call.
bool holds(const QString &text, const QString &want)
{
    QString a = text, b = want;
    return a.remove(' ').contains(b.remove(' '));
}

QString joined(const CliRun &r)
{
    QString s;
    for (const auto &d : r.docs)
        s += d.value("text").toString() + "\n";
    return s;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QFile::exists(kPellmor)); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Cli, OneImageGivesOneTextDocument)
{
    const QString img = writeImage(path("a.png"), {"Hello Karvo 2026", "识别文字"});
    const CliRun r = pellmor({"--cli", img});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 1) << r.outLines.join("\n").toStdString();
    const QJsonObject d = r.docs[0];
    EXPECT_EQ(d.value("code").toInt(-1), 0);
    EXPECT_FALSE(d.contains("file"));
    EXPECT_FALSE(d.contains("blocks"));
    EXPECT_EQ(d.value("blockCount").toInt(), 2);
    EXPECT_TRUE(holds(d.value("text").toString(), "Hello Karvo 2026"));
    EXPECT_TRUE(holds(d.value("text").toString(), "识别文字"));
    EXPECT_TRUE(r.err.contains("[cli] mode: text\n"));
    EXPECT_TRUE(r.err.contains("[cli] done, 2 blocks (text mode)"));
}

TEST_F(Cli, CoordsAndLayoutGiveTheFullDocument)
{
    const QString img = writeImage(path("a.png"), {"First line here", "Second line here"});
    CliRun r = pellmor({"--cli", "--coords", img});
    ASSERT_EQ(r.docs.size(), 1);
    const QJsonArray blocks = r.docs[0].value("blocks").toArray();
    ASSERT_EQ(blocks.size(), 2);
    for (const auto &b : blocks)
        EXPECT_EQ(b.toObject().value("box").toArray().size(), 8);

    r = pellmor({"--cli", "--layout", "--layout-strategy", "single_para", img});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_TRUE(r.docs[0].contains("blocks"));
    EXPECT_TRUE(r.err.contains("[cli] mode: text + layout(single_para)"));
    EXPECT_TRUE(r.err.contains("blocks (coords/layout mode)"));
}

TEST_F(Cli, TransparentImageIsReadAsIfOnWhite)
{
    const QString img = writeImage(path("t.png"), {"Transparent 42"}, true);
    const CliRun r = pellmor({"--cli", img});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_TRUE(holds(r.docs[0].value("text").toString(), "Transparent 42")) << r.outLines.join("").toStdString();
}

TEST_F(Cli, SeveralPathsFoldersAndPdfs)
{
    QDir(dir.path()).mkpath("in/sub");
    const QString a = writeImage(path("in/a.png"), {"Alpha 111"});
    writeImage(path("in/sub/b.jpg"), {"Bravo 222"});
    const QString pdf = writePdf(path("doc.pdf"), {{"Page one text"}, {"Page two text"}});
    const CliRun r = pellmor({"--cli", path("in"), pdf, path("missing.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 4) << r.outLines.join("\n").toStdString();
    const QString root = QDir(dir.path()).absolutePath();
    EXPECT_EQ(r.docs[0].value("file").toString(), root + "/in/sub/b.jpg");
    EXPECT_EQ(r.docs[1].value("file").toString(), root + "/in/a.png");
    EXPECT_EQ(r.docs[2].value("file").toString(), root + "/doc.pdf_page1");
    EXPECT_EQ(r.docs[3].value("file").toString(), root + "/doc.pdf_page2");
    const QString text = joined(r);
    for (const char *want : {"Bravo 222", "Alpha 111", "Page one text", "Page two text"})
        EXPECT_TRUE(holds(text, want)) << want << "\n" << text.toStdString();
    EXPECT_TRUE(r.err.contains("(multi-file)"));
    EXPECT_TRUE(r.err.contains("[cli] found 3 file(s)"));
    EXPECT_TRUE(r.err.contains("[cli] (3/3) " + root + "/doc.pdf"));
    EXPECT_TRUE(r.err.contains("[cli] PDF: " + root + "/doc.pdf (2 pages)"));
    EXPECT_TRUE(r.err.contains("[cli] done, 3 file(s), 0 failed"));
}

TEST_F(Cli, OneFolderRunsAsSeveralPathsAndOneFileHasNoFileKey)
{
    QDir(dir.path()).mkpath("one");
    writeImage(path("one/x.png"), {"Only file"});
    const CliRun r = pellmor({path("one")});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_FALSE(r.docs[0].contains("file"));
    EXPECT_TRUE(r.err.contains("(multi-file)"));
}

TEST_F(Cli, FailuresAndTheirExitCodes)
{
    QFile notes(path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an image");
    notes.close();

    CliRun r = pellmor({"--cli", path("notes.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.outLines, QStringList{R"({"code":1,"msg":"cannot load image"})"});

    r = pellmor({"--cli", path("nothing1.png"), path("nothing2.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.outLines, QStringList{R"({"code":1,"msg":"no image or PDF files found"})"});
    EXPECT_FALSE(r.err.contains("initializing OCR engine"));

    r = pellmor({"--cli"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("[error] CLI mode needs image, PDF or folder path."));
    EXPECT_TRUE(r.outLines.isEmpty());

    // A broken file inside a batch fails alone.
    const QString good = writeImage(path("good.png"), {"Good 7"});
    QFile bad(path("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG broken");
    bad.close();
    r = pellmor({"--cli", good, path("bad.png")});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.docs.size(), 2);
    EXPECT_EQ(r.docs[0].value("code").toInt(), 0);
    EXPECT_EQ(r.docs[1].value("code").toInt(), 1);
    EXPECT_EQ(r.docs[1].value("msg").toString(), "cannot load image");
    EXPECT_TRUE(r.err.contains("[cli] done, 2 file(s), 1 failed"));

    r = pellmor({"--cli", "--frobnicate", good});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("frobnicate"));
}

TEST_F(Cli, SearchablePdfs)
{
    const QString img = writeImage(path("scan.PNG"), {"Searchable 123"});
    CliRun r = pellmor({"--cli", "--pdf", img});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = path("scan.pdf");
    ASSERT_TRUE(QFile::exists(out)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] wrote searchable pdf: " + QDir(dir.path()).absolutePath() + "/scan.pdf"));
    QProcess text;
    text.start("pdftotext", {out, "-"});
    text.waitForFinished();
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains("Searchable"));

    const QString pdf = writePdf(path("report.final.pdf"), {{"Report page"}});
    r = pellmor({"--cli", "--pdf", pdf});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(QFile::exists(path("report.final_ocr.pdf")));

    // An image with no text writes no PDF.
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    blank.save(path("blank.png"));
    r = pellmor({"--cli", "--pdf", path("blank.png")});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_EQ(r.docs[0].value("blockCount").toInt(), 0);
    EXPECT_FALSE(QFile::exists(path("blank.pdf")));
}

TEST_F(Cli, SearchablePdfOfPdfPagesKeepsTheirSizesAndTextPlaces)
{
    const QString a4 = writeSizedPdf(path("a4.pdf"), {{QSizeF(595, 842), "Portrait Kestrel", QPointF(90, 200)},
                                                      {QSizeF(842, 595), "Landscape Heron", QPointF(400, 300)}});
    const QString letter =
        writeSizedPdf(path("letter.pdf"), {{QSizeF(612, 792), "Letter Falcon", QPointF(120, 500)},
                                           {QSizeF(792, 612), "Wide Osprey", QPointF(300, 150)}});
    const CliRun r = pellmor({"--cli", "--pdf", a4, letter});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    struct Case {
        QString input, output;
        int page;
        QString word;
    };
    const Case cases[] = {
        {a4, path("a4_ocr.pdf"), 1, "Portrait"},
        {a4, path("a4_ocr.pdf"), 2, "Landscape"},
        {letter, path("letter_ocr.pdf"), 1, "Letter"},
        {letter, path("letter_ocr.pdf"), 2, "Wide"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QFile::exists(c.output)) << r.err.toStdString();
        EXPECT_EQ(pageSizeText(c.output, c.page).toStdString(), pageSizeText(c.input, c.page).toStdString())
            << c.word.toStdString();
        // The line's first word: the recognised box is the ink's with a little margin, and the
        // text layer's font is not the input's, so later words drift. Its place is the page's,
        // not 150 / 72 times it.
        const QPointF want = wordAt(c.input, c.page, c.word);
        const QPointF got = wordAt(c.output, c.page, c.word);
        ASSERT_GE(want.x(), 0) << c.word.toStdString();
        ASSERT_GE(got.x(), 0) << c.word.toStdString() << " not found in " << c.output.toStdString();
        EXPECT_NEAR(got.x(), want.x(), 6) << c.word.toStdString();
        EXPECT_NEAR(got.y(), want.y(), 6) << c.word.toStdString();
    }
}

TEST_F(Cli, SearchablePdfNeverReplacesAnInputOfTheRun)
{
    const QString img = writeImage(path("a.png"), {"Clash 9"});
    const QString pdf = writePdf(path("a.pdf"), {{"Original pdf"}});
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const CliRun r = pellmor({"--cli", "--pdf", img, pdf});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(QFile::exists(path("a_ocr.pdf")));
}

TEST_F(Cli, HelpNeedsNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    for (const char *word : {"-h", "--help", "/?"}) {
        const CliRun r = pellmor({"--cli", word}, env, false);
        EXPECT_EQ(r.exitCode, 0) << word;
        EXPECT_TRUE(r.outLines.value(0).startsWith("Karvo (GUI / CLI / HTTP)")) << word;
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kPellmor, {"--help"});
    p.waitForFinished();
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
}
