// Runs the built Pellmor on small fixtures and checks what a caller of the command line sees:
// the JSON lines on standard output, the progress lines that matter, exit codes, files written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "tests/support/AnyNameTempDir.h"
#include "tests/support/BlankPng.h"
#include "tests/support/HandMadePictures.h"
#include "tests/support/JpegPagesPdf.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <zlib.h>

namespace {

const QString kPellmor = QStringLiteral(KARVO_BINARY_DIR "/Pellmor");

struct CliRun {
    int exitCode = -1;
    QList<QJsonObject> docs;
    QStringList outLines;
    QString err;
};

// wrapper: a program that runs Pellmor with its arguments (setpriv), or empty.
CliRun pellmor(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               bool expectJson = true, const QStringList &wrapper = {}, int timeoutMs = 240000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (wrapper.isEmpty())
        p.start(kPellmor, args);
    else
        p.start(wrapper.first(), wrapper.mid(1) + QStringList{kPellmor} + args);
    if (!p.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "Pellmor did not end within " << timeoutMs << " ms";
        p.kill();
        p.waitForFinished();
    }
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
    p.waitForFinished(120000);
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
// The word's left edge and the middle of its height, in points. The middle, not the top:
// the text layer's font is not the input's, and fonts differ in how far above the letters
// their boxes reach.
QPointF wordAt(const QString &pdf, int page, const QString &word)
{
    const QString html =
        tool("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                                          "yMax=\"([0-9.]+)\">%1</word>")
                               .arg(QRegularExpression::escape(word)))
            .match(html);
    return m.hasMatch() ? QPointF(m.captured(1).toDouble(), (m.captured(2).toDouble() + m.captured(3).toDouble()) / 2)
                        : QPointF(-1, -1);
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

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The PDF's text as pdftotext reads it holds the words.
bool pdfHolds(const QString &file, const QString &want)
{
    QProcess text;
    text.start("pdftotext", {file, "-"});
    text.waitForFinished(120000);
    return text.exitCode() == 0 && holds(QString::fromUtf8(text.readAllStandardOutput()), want);
}

// A TIFF of several pages, uncompressed 8-bit grey, one strip a page: Qt's own writer makes
// one page only.
QByteArray multiPageTiff(const QList<QImage> &pages)
{
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray out = QByteArray("II") + le16(42) + le32(0);
    int linkAt = 4;  // where the offset of the next page's directory goes
    for (const QImage &page : pages) {
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const quint32 w = quint32(grey.width()), h = quint32(grey.height());
        const quint32 dataAt = quint32(out.size());
        for (int y = 0; y < grey.height(); ++y)
            out.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
        if (out.size() % 2)
            out.append('\0');
        out.replace(linkAt, 4, le32(quint32(out.size())));
        struct Entry {
            quint16 tag, type;  // type 3: 16-bit, 4: 32-bit
            quint32 value;
        };
        const Entry entries[] = {{256, 4, w},      {257, 4, h}, {258, 3, 8}, {259, 3, 1},    {262, 3, 1},
                                 {273, 4, dataAt}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
        out += le16(quint16(std::size(entries)));
        for (const Entry &e : entries)
            out +=
                le16(e.tag) + le16(e.type) + le32(1) + (e.type == 3 ? le16(quint16(e.value)) + le16(0) : le32(e.value));
        linkAt = out.size();
        out += le32(0);
    }
    return out;
}

// Wrappers that start Pellmor (their first argument) with the given arguments.
// Standard output on a full device.
const QStringList kStdoutOnDevFull = {"sh", "-c", R"(exec "$0" "$@" >/dev/full)"};
// Standard output into a pipe whose reader has gone before Pellmor starts, and SIGPIPE at its
// default action, as a shell pipeline would leave them.
const QStringList kStdoutIntoClosedPipe = {"/usr/bin/python3", "-c",
                                           "import os, signal, sys\n"
                                           "r, w = os.pipe()\nos.close(r)\nos.dup2(w, 1)\n"
                                           "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
                                           "os.execv(sys.argv[1], sys.argv[1:])\n"};
// Every file Pellmor writes may hold 512 bytes at most, as on a disk that is full; a write
// past that fails (EFBIG) rather than ending the process.
// Standard output closed, as `Pellmor ... >&-` leaves it.
const QStringList kStdoutClosed = {"sh", "-c", R"(exec "$0" "$@" >&-)"};
const QStringList kSmallFilesOnly = {"sh", "-c", R"(ulimit -f 1; trap '' XFSZ; exec "$0" "$@")"};
// Arguments written with \xNN escapes become those bytes: QProcess cannot pass an argument
// that is not UTF-8.
const QStringList kArgumentsAsBytes = {
    "bash", "-c",
    R"sh(exe=$0; args=(); for a in "$@"; do args+=("$(printf '%b' "$a")"); done; exec "$exe" "${args[@]}")sh"};

// Pellmor as another user can run it: the executable and the libraries it finds through its
// RUNPATH (our own from the build tree, ONNX Runtime from .deps) copied into a folder everyone
// may enter, since that user may be unable to reach the clone at all (one inside a 0700 home).
// LD_LIBRARY_PATH, searched before the RUNPATH, points the loader at the copies.
struct ReachableCopy {
    QTemporaryDir dir;
    QString executable;
    QString libraries() const { return dir.path(); }
};

// Libraries the loader resolves for a program, by file name; "not found" for those it cannot.
QMap<QString, QString> loadedLibraries(const QString &program, const QProcessEnvironment &env)
{
    QProcess ldd;
    ldd.setProcessEnvironment(env);
    ldd.start("ldd", {program});
    EXPECT_TRUE(ldd.waitForFinished(120000));
    QMap<QString, QString> found;
    const QRegularExpression line(QStringLiteral(R"(^\s*(\S+) => (.+?)(?: \(0x[0-9a-f]+\))?$)"));
    for (const QString &l : QString::fromUtf8(ldd.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            found.insert(m.captured(1), m.captured(2));
    }
    return found;
}

void makeReachableCopy(ReachableCopy &copy)
{
    ASSERT_TRUE(copy.dir.isValid());
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(copy.dir.path(), everyone));
    const QStringList clone{QFileInfo(QStringLiteral(KARVO_SOURCE_DIR)).canonicalFilePath() + '/',
                            QFileInfo(QStringLiteral(KARVO_BINARY_DIR)).canonicalFilePath() + '/'};
    const auto inClone = [&](const QString &file) {
        const QString real = QFileInfo(file).canonicalFilePath();
        return std::any_of(clone.begin(), clone.end(), [&](const QString &c) { return real.startsWith(c); });
    };
    const QMap<QString, QString> libraries = loadedLibraries(kPellmor, QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(libraries.contains("libkarvo_ocr.so")) << "ldd did not list Pellmor's libraries";
    for (auto it = libraries.begin(); it != libraries.end(); ++it) {
        if (!inClone(it.value()))
            continue;
        const QString target = copy.dir.filePath(it.key());
        ASSERT_TRUE(QFile::copy(it.value(), target)) << it.value().toStdString();
        ASSERT_TRUE(QFile::setPermissions(target, everyone));
    }
    copy.executable = copy.dir.filePath("Pellmor");
    ASSERT_TRUE(QFile::copy(kPellmor, copy.executable));
    ASSERT_TRUE(QFile::setPermissions(copy.executable, everyone));

    // Nothing the copy loads may come from the clone any more.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", copy.libraries());
    for (const auto &[name, file] : loadedLibraries(copy.executable, env).toStdMap()) {
        EXPECT_NE(file, QStringLiteral("not found")) << name.toStdString();
        EXPECT_FALSE(inClone(file)) << file.toStdString();
    }
}

// Starts Pellmor and waits until its first document is on standard output, or it ended;
// what it wrote there so far.
QByteArray startUntilFirstDocument(QProcess &p, const QStringList &args)
{
    p.start(kPellmor, args);
    QByteArray out;
    if (!p.waitForStarted())
        return out;
    while (!out.contains('\n') && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
    }
    return out;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QFile::exists(kPellmor)); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    // Permissions do not bind root: then a copy of Pellmor runs as nobody, who may enter the
    // test's folder (and the copy's, but perhaps not the clone). The wrapper for pellmor(),
    // empty when not root; it runs the copy in the place of the Pellmor it is given.
    QStringList runAsSomeonePermissionsBind()
    {
        if (geteuid() != 0)
            return {};
        EXPECT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
        copy = std::make_unique<ReachableCopy>();
        makeReachableCopy(*copy);
        return {"setpriv",
                "--reuid=65534",
                "--regid=65534",
                "--clear-groups",
                "env",
                "LD_LIBRARY_PATH=" + copy->libraries(),
                "sh",
                "-c",
                R"(exe=$1; shift 2; exec "$exe" "$@")",
                "sh",
                copy->executable};
    }
    QTemporaryDir dir;
    std::unique_ptr<ReachableCopy> copy;
};

}  // namespace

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

// Under a limit on the address space (ulimit -v, a service's LimitAS, a container) a run ends
// as runs end, with its document and exit code: the text where there is room for it, the
// reason where not ("OCR init failed" when the engine cannot start, the picture's error when a
// run cannot have its memory); never by a signal. The limits: one where the engine cannot
// start, two where its runs lack memory or just fit, one with room to spare.
TEST_F(Cli, UnderALimitOnTheAddressSpaceARunEndsWithItsDocument)
{
    const QString img = writeImage(path("a.png"), {"Hello Karvo 2026"});
    for (const qint64 mb : {250, 350, 500, 700, 1000, 3000}) {
        SCOPED_TRACE(mb);
        const CliRun r = pellmor({"--cli", img}, QProcessEnvironment::systemEnvironment(), true,
                                 {"prlimit", QStringLiteral("--as=%1").arg(mb << 20)});
        ASSERT_GE(r.exitCode, 0) << "ended by a signal: " << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), 1) << r.outLines.join("\n").toStdString();
        const QJsonObject d = r.docs[0];
        EXPECT_EQ(d.value("code").toInt(-1), r.exitCode);
        if (r.exitCode == 0)
            EXPECT_TRUE(holds(d.value("text").toString(), "Hello Karvo 2026"));
        else
            EXPECT_FALSE(d.value("msg").toString().isEmpty());
        if (mb >= 3000)
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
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
    // The missing path is answered first, and it makes the run a failure.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 5) << r.outLines.join("\n").toStdString();
    const QString root = QDir(dir.path()).absolutePath();
    EXPECT_EQ(r.docs[0].value("file").toString(), root + "/missing.png");
    EXPECT_EQ(r.docs[0].value("code").toInt(), 1);
    EXPECT_EQ(r.docs[0].value("msg").toString(), "no such file");
    EXPECT_EQ(r.docs[1].value("file").toString(), root + "/in/sub/b.jpg");
    EXPECT_EQ(r.docs[2].value("file").toString(), root + "/in/a.png");
    EXPECT_EQ(r.docs[3].value("file").toString(), root + "/doc.pdf_page1");
    EXPECT_EQ(r.docs[4].value("file").toString(), root + "/doc.pdf_page2");
    const QString text = joined(r);
    for (const char *want : {"Bravo 222", "Alpha 111", "Page one text", "Page two text"})
        EXPECT_TRUE(holds(text, want)) << want << "\n" << text.toStdString();
    EXPECT_TRUE(r.err.contains("(multi-file)"));
    EXPECT_TRUE(r.err.contains("[cli] found 3 file(s)"));
    EXPECT_TRUE(r.err.contains("[cli] (3/3) " + root + "/doc.pdf"));
    EXPECT_TRUE(r.err.contains("[cli] PDF: " + root + "/doc.pdf (2 pages)"));
    EXPECT_TRUE(r.err.contains("[cli] done, 3 file(s), 0 failed, 1 skipped"));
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
    const QString root = QDir(dir.path()).absolutePath();
    EXPECT_EQ(r.outLines, (QStringList{R"({"file":")" + root + R"(/nothing1.png","code":1,"msg":"no such file"})",
                                       R"({"file":")" + root + R"(/nothing2.png","code":1,"msg":"no such file"})",
                                       R"({"code":1,"msg":"no image or PDF files found"})"}));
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
    text.waitForFinished(120000);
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
    const QString letter = writeSizedPdf(path("letter.pdf"), {{QSizeF(612, 792), "Letter Falcon", QPointF(120, 500)},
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
    const QByteArray before = readAll(pdf);
    const CliRun r = pellmor({"--cli", "--pdf", img, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(pdf), before);
    EXPECT_TRUE(pdfHolds(path("a_1.pdf"), "Clash 9")) << r.err.toStdString();
    EXPECT_TRUE(pdfHolds(path("a_ocr.pdf"), "Original pdf"));
}

TEST_F(Cli, SearchablePdfTakesTheNextFreeNameAndSaysWhichOne)
{
    // An unrelated file of the output's name stays as it is.
    const QString img = writeImage(path("report.png"), {"Quarterly 31"});
    writeBytes(path("report.pdf"), "not ours");
    writeBytes(path("report_1.pdf"), "not ours either");
    CliRun r = pellmor({"--cli", "--pdf", img});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(path("report.pdf")), "not ours");
    EXPECT_EQ(readAll(path("report_1.pdf")), "not ours either");
    EXPECT_TRUE(pdfHolds(path("report_2.pdf"), "Quarterly 31"));
    const QString root = QDir(dir.path()).absolutePath();
    EXPECT_TRUE(r.err.contains("[cli] wrote searchable pdf: " + root + "/report_2.pdf\n")) << r.err.toStdString();

    // Two inputs of one run that share a base name get an output each.
    QDir(dir.path()).mkpath("pair");
    writeImage(path("pair/scan.png"), {"From the PNG 1"});
    writeImage(path("pair/scan.jpg"), {"From the JPEG 2"});
    r = pellmor({"--cli", "--pdf", path("pair")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString a = path("pair/scan.pdf"), b = path("pair/scan_1.pdf");
    EXPECT_TRUE(r.err.contains("[cli] wrote searchable pdf: " + root + "/pair/scan.pdf\n"));
    EXPECT_TRUE(r.err.contains("[cli] wrote searchable pdf: " + root + "/pair/scan_1.pdf\n"));
    EXPECT_TRUE((pdfHolds(a, "From the JPEG 2") && pdfHolds(b, "From the PNG 1")) ||
                (pdfHolds(a, "From the PNG 1") && pdfHolds(b, "From the JPEG 2")));
    EXPECT_EQ(QDir(path("pair")).entryList(QDir::Files | QDir::Hidden).size(), 4) << "a temporary file was left";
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
        // The program is called Pellmor here; nothing in the text is named as a Windows file.
        EXPECT_TRUE(r.outLines.contains("  Pellmor --cli <image|folder>        OCR files/folders")) << word;
        // Option lines as the program has always written them (the README says more).
        EXPECT_TRUE(r.outLines.contains("  --region <x,y,w,h>                   Screenshot region")) << word;
        EXPECT_TRUE(r.outLines.contains("  --pdf                                Generate searchable PDF")) << word;
        EXPECT_FALSE(r.outLines.join('\n').contains(".exe")) << word;
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kPellmor, {"--help"});
    p.waitForFinished();
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
}

TEST_F(Cli, PicturesOverThePixelLimitAreRefusedFromTheirHeader)
{
    // 9000 x 9000 is just over the limit; 20000 x 20000 at one bit per pixel is 50 KB on disk.
    ASSERT_TRUE(writeBlankPng(path("over.png"), 9000, 9000, true));
    ASSERT_TRUE(writeBlankPng(path("huge.png"), 20000, 20000, false));
    const QString tooLarge = R"j({"code":1,"msg":"image too large (more than 80 million pixels)"})j";
    for (const char *name : {"over.png", "huge.png"}) {
        const CliRun r = pellmor({"--cli", path(name)});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.outLines, QStringList{tooLarge}) << name;
        EXPECT_FALSE(r.err.contains("initializing OCR engine")) << name;
    }
    EXPECT_TRUE(pellmor({"--cli", path("huge.png")}).err.contains("20000 x 20000 pixels"));

    // In a run of several files it fails alone.
    const QString good = writeImage(path("good.png"), {"Fits 80"});
    const CliRun r = pellmor({"--cli", path("huge.png"), good});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.docs.size(), 2) << r.outLines.join("\n").toStdString();
    EXPECT_EQ(r.docs[0].value("file").toString(), QDir(dir.path()).absoluteFilePath("huge.png"));
    EXPECT_EQ(r.docs[0].value("msg").toString(), "image too large (more than 80 million pixels)");
    EXPECT_EQ(r.docs[1].value("code").toInt(-1), 0);
    EXPECT_TRUE(holds(r.docs[1].value("text").toString(), "Fits 80"));
}

TEST_F(Cli, TheEngineReadsTheLoadedPictureNotAFileOfIt)
{
    // The engine's own decoder would refuse every picture over this pixel limit; the engine
    // is handed the pixels as loaded, so its decoder plays no part.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OPENCV_IO_MAX_IMAGE_PIXELS", "1000");
    const QString img = writeImage(path("a.png"), {"Read in place"});
    CliRun r = pellmor({"--cli", img}, env);
    EXPECT_EQ(r.exitCode, 0) << r.outLines.join("\n").toStdString();
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_TRUE(holds(r.docs[0].value("text").toString(), "Read in place"));
    EXPECT_FALSE(r.err.contains("BMP")) << r.err.toStdString();

    const QString other = writeImage(path("b.png"), {"Also in place"});
    r = pellmor({"--cli", img, other}, env);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.docs.size(), 2);
    EXPECT_TRUE(holds(r.docs[1].value("text").toString(), "Also in place"));
    EXPECT_TRUE(r.err.contains("[cli] done, 2 file(s), 0 failed"));
}

TEST_F(Cli, EveryNamedPathGetsItsOwnAnswer)
{
    const QString good = writeImage(path("good.png"), {"Present 5"});
    const QString root = QDir(dir.path()).absolutePath();
    const auto abs = [&](const char *name) { return root + "/" + name; };
    ASSERT_EQ(symlink(abs("loop.png").toLocal8Bit().constData(), abs("loop.png").toLocal8Bit().constData()), 0);
    ASSERT_EQ(mkfifo(abs("fifo.png").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(mkfifo(abs("fifo.pdf").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", abs("device.png").toLocal8Bit().constData()), 0);
    writeBytes(abs("notes.txt"), "not an image");

    const QList<QPair<QString, QString>> problems = {
        {abs("missing.png"), "no such file"},           {abs("loop.png"), "symbolic link loop"},
        {abs("fifo.png"), "not a regular file"},        {abs("device.png"), "not a regular file"},
        {abs("notes.txt"), "not an image or PDF file"},
    };
    QStringList args = {"--cli", good};
    for (const auto &p : problems)
        args << p.first;
    // A FIFO used to be opened for reading and wait for a writer for ever.
    CliRun r = pellmor(args, QProcessEnvironment::systemEnvironment(), true, {}, 120000);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.docs.size(), problems.size() + 1) << r.outLines.join("\n").toStdString();
    for (int i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(r.docs[i].value("file").toString(), problems[i].first);
        EXPECT_EQ(r.docs[i].value("code").toInt(), 1);
        EXPECT_EQ(r.docs[i].value("msg").toString(), problems[i].second) << problems[i].first.toStdString();
        EXPECT_TRUE(r.err.contains("[cli] skipped " + problems[i].first + ": " + problems[i].second));
    }
    EXPECT_EQ(r.docs.last().value("file").toString(), good);
    EXPECT_TRUE(holds(r.docs.last().value("text").toString(), "Present 5"));
    EXPECT_TRUE(r.err.contains("[cli] done, 1 file(s), 0 failed, 5 skipped"));

    // One path alone: the same refusal, in the one-path run's words.
    r = pellmor({"--cli", abs("fifo.png")}, QProcessEnvironment::systemEnvironment(), true, {}, 120000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.outLines, QStringList{R"({"code":1,"msg":"cannot load image"})"});
    EXPECT_TRUE(r.err.contains("[cli] failed to load image: not a regular file"));
    r = pellmor({"--cli", abs("fifo.pdf")}, QProcessEnvironment::systemEnvironment(), true, {}, 120000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.outLines, QStringList{R"({"file":")" + abs("fifo.pdf") + R"(","code":1,"msg":"cannot load PDF"})"});
    EXPECT_FALSE(r.err.contains("initializing OCR engine"));
}

TEST_F(Cli, UnreadablePathsAreNamed)
{
    const QStringList wrapper = runAsSomeonePermissionsBind();
    const QString root = QDir(dir.path()).absolutePath();
    writeImage(path("secret.png"), {"Hidden"});
    QDir(dir.path()).mkpath("locked");
    writeImage(path("locked/inner.png"), {"Hidden too"});
    ASSERT_TRUE(QFile::setPermissions(path("secret.png"), {}));
    ASSERT_TRUE(QFile::setPermissions(path("locked"), {}));

    const CliRun r =
        pellmor({"--cli", path("secret.png"), path("locked")}, QProcessEnvironment::systemEnvironment(), true, wrapper);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_EQ(r.outLines, (QStringList{R"({"file":")" + root + R"(/secret.png","code":1,"msg":"permission denied"})",
                                       R"({"file":")" + root + R"(/locked","code":1,"msg":"permission denied"})",
                                       R"({"code":1,"msg":"no image or PDF files found"})"}))
        << r.err.toStdString();
}

TEST_F(Cli, AFolderRunStopsAfterTheCurrentFileOnSignals)
{
    QDir(dir.path()).mkpath("many");
    const QString first = writeImage(path("many/p00.png"), {"Page of many"});
    const int count = 40;
    for (int i = 1; i < count; ++i)
        ASSERT_TRUE(QFile::copy(first, path(QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0')))));

    for (const auto &[signal, name] :
         std::vector<std::pair<int, QString>>{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name.toStdString());
        QProcess p;
        QByteArray out = startUntilFirstDocument(p, {"--cli", path("many")});
        ASSERT_TRUE(out.contains('\n')) << "no document before the end";
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(120000));
        out += p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());

        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(p.exitCode(), 128 + signal);
        EXPECT_TRUE(out.endsWith('\n')) << "the last line was cut";
        const QList<QByteArray> lines = out.trimmed().split('\n');
        EXPECT_LT(lines.size(), count);
        for (const QByteArray &line : lines) {
            QJsonParseError e{};
            const QJsonObject doc = QJsonDocument::fromJson(line, &e).object();
            EXPECT_EQ(e.error, QJsonParseError::NoError) << line.constData();
            EXPECT_EQ(doc.value("code").toInt(-1), 0) << line.constData();
        }
        EXPECT_TRUE(err.contains(QStringLiteral("[cli] stopped by %1 after %2 of %3 file(s), 0 failed\n")
                                     .arg(name)
                                     .arg(lines.size())
                                     .arg(count)))
            << err.right(400).toStdString();
        // One summary: a stopped run does not also call itself done.
        EXPECT_FALSE(err.contains("[cli] done,")) << err.right(400).toStdString();
    }
}

TEST_F(Cli, ALongPdfStopsBetweenPagesAndWritesNoIncompleteSearchablePdf)
{
    QList<QStringList> pages;
    for (int i = 1; i <= 30; ++i)
        pages << QStringList{QStringLiteral("Page number %1").arg(i)};
    const QString pdf = writePdf(path("long.pdf"), pages);

    QProcess p;
    QByteArray out = startUntilFirstDocument(p, {"--cli", "--pdf", pdf});
    ASSERT_TRUE(out.contains('\n')) << "no page before the end";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(120000));
    out += p.readAllStandardOutput();
    const QString err = QString::fromUtf8(p.readAllStandardError());

    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_LT(lines.size(), 30);
    for (const QByteArray &line : lines)
        EXPECT_EQ(QJsonDocument::fromJson(line).object().value("code").toInt(-1), 0) << line.constData();
    EXPECT_TRUE(err.contains(QStringLiteral("[cli] stopped by SIGTERM before page %1 of ").arg(lines.size() + 1)))
        << err.right(400).toStdString();
    EXPECT_FALSE(QFile::exists(path("long_ocr.pdf")));
}

// A searchable PDF is written into the folder of its input as its pages come. A run killed
// outright (SIGKILL, a crash, a power cut) must not leave a copy of the document there that
// others can read and that nothing ever removes: what it leaves is the user's alone, and the
// next run into that folder takes away what killed runs left (an older version's too).
TEST_F(Cli, AKilledSearchablePdfRunLeavesNothingThatOutlivesTheNextRun)
{
    QList<QStringList> pages;
    for (int i = 1; i <= 4; ++i)
        pages << QStringList{QStringLiteral("Killed page %1").arg(i)};
    const QString pdf = writePdf(path("long.pdf"), pages);
    const auto leftovers = [&] {
        return QDir(dir.path()).entryList({".long_ocr.pdf.*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };

    QProcess p;
    QByteArray out = startUntilFirstDocument(p, {"--cli", "--pdf", pdf});
    ASSERT_TRUE(out.contains('\n')) << "no page before the end";
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_FALSE(QFile::exists(path("long_ocr.pdf")));
    for (const QString &name : leftovers()) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString() << " can be read by others";
    }

    // What an older version left behind when it was killed.
    const QString older = path(".long_ocr.pdf.0badf00d.tmp");
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 a document cut short");
    }
    const CliRun r = pellmor({"--cli", "--pdf", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(path("long_ocr.pdf")));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(Cli, StandardOutputThatCannotBeWrittenEndsTheRunWithAMessage)
{
    QDir(dir.path()).mkpath("three");
    const QString img = writeImage(path("three/a.png"), {"Lost 1"});
    ASSERT_TRUE(QFile::copy(img, path("three/b.png")));
    ASSERT_TRUE(QFile::copy(img, path("three/c.png")));
    struct Case {
        const char *what;
        QStringList wrapper, args;
        QString reason;
    };
    const Case cases[] = {
        {"one image, full device", kStdoutOnDevFull, {"--cli", img}, "No space left on device"},
        {"usage text, full device", kStdoutOnDevFull, {"--help"}, "No space left on device"},
        {"one image, closed pipe", kStdoutIntoClosedPipe, {"--cli", img}, "Broken pipe"},
        {"a folder, closed pipe", kStdoutIntoClosedPipe, {"--cli", path("three")}, "Broken pipe"},
        {"one image, closed standard output", kStdoutClosed, {"--cli", img}, "Bad file descriptor"},
        {"a folder, closed standard output", kStdoutClosed, {"--cli", path("three")}, "Bad file descriptor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = pellmor(c.args, QProcessEnvironment::systemEnvironment(), false, c.wrapper);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QString message = "[error] cannot write to standard output: " + c.reason + "\n";
        EXPECT_EQ(r.err.count(message), 1) << r.err.toStdString();
    }
    // The folder run ends after the file whose result was lost, and says so once.
    const CliRun r =
        pellmor({"--cli", path("three")}, QProcessEnvironment::systemEnvironment(), false, kStdoutIntoClosedPipe);
    EXPECT_TRUE(r.err.contains("[cli] (1/3) "));
    EXPECT_FALSE(r.err.contains("[cli] (2/3) ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] stopped on a failed write to standard output after 1 of 3 file(s), 0 failed\n"))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("[cli] done,"));
}

// A progressive JPEG whose one scan stands thousands of times is decoded over again for each
// copy: a few megabytes hold a decoder for hours. It is refused before anything decodes it,
// with the reason, and the engine is not started for it; so is a PDF holding it, as a whole,
// before any page is drawn.
TEST_F(Cli, AJpegOfTooManyScansIsRefusedWithTheReason)
{
    const QByteArray bomb = repeatedscan::flatJpegWithRepeatedScan(512, 512, 2000);
    const struct {
        const char *name;
        QByteArray bytes;
        const char *told;
    } cases[] = {
        {"scans.jpg", bomb, "[cli] failed to load image: "},
        {"scans.pdf", jpegPagesPdf(bomb, 512, 512, {false, true, false}), "[cli] failed to load PDF: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        const CliRun r = pellmor({"--cli", file});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), 1) << r.outLines.join("\n").toStdString();
        EXPECT_EQ(r.docs[0].value("msg").toString(), "JPEG with too many scans (more than 1000 for its size)");
        EXPECT_TRUE(r.err.contains(c.told)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("JPEG with too many scans (more than 1000 for its size)\n")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("[cli] initializing OCR engine...")) << r.err.toStdString();
    }
}

// A picture that takes long to decode (a JPEG with as many scans as its size allows; larger
// pictures of the kind take minutes) is read under the run's stop: a stop signal while it is
// read (or, on a machine fast enough, while it is recognised) ends the run as stopped, with no
// result, and not once the decoding is done.
TEST_F(Cli, AStopSignalEndsTheReadingOfAPicture)
{
    const QString jpeg = path("slow.jpg");
    {
        QFile f(jpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(repeatedscan::flatJpegWithRepeatedScan(2000, 2000, 600));
    }
    QProcess p;
    p.start(kPellmor, {"--cli", jpeg});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    while (!err.contains("[cli] loading image: ") && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("[cli] loading image: ")) << err.constData();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(120000));
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << err.constData();
    EXPECT_FALSE(p.readAllStandardOutput().contains('{')) << "a result after the stop";
    EXPECT_TRUE(err.contains("[cli] stopped by SIGTERM ")) << err.constData();
}

TEST_F(Cli, ASearchablePdfThatCannotBeWrittenFailsItsFile)
{
    const QString img = writeImage(path("scan.png"), {"Full disk 12"});
    const QString pdf = writePdf(path("report.pdf"), {{"Full disk 34"}});
    struct Case {
        QString input, output;
    };
    for (const Case &c : {Case{img, path("scan.pdf")}, Case{pdf, path("report_ocr.pdf")}}) {
        SCOPED_TRACE(c.input.toStdString());
        const CliRun r =
            pellmor({"--cli", "--pdf", c.input}, QProcessEnvironment::systemEnvironment(), true, kSmallFilesOnly);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), 2) << r.outLines.join("\n").toStdString();
        // The text was recognised; the file still has a failing line, for its PDF is missing.
        EXPECT_EQ(r.docs[0].value("code").toInt(-1), 0);
        EXPECT_TRUE(holds(r.docs[0].value("text").toString(), "Full disk"));
        EXPECT_EQ(r.docs[1].value("code").toInt(), 1);
        EXPECT_EQ(r.docs[1].value("file").toString(), c.input);
        EXPECT_EQ(r.docs[1].value("msg").toString(), "cannot write searchable PDF: File too large");
        EXPECT_TRUE(r.err.contains("[cli] failed to write PDF: " + c.output));
        EXPECT_FALSE(QFile::exists(c.output));
        // The document was not made, and its own line says so before the failure is named.
        const int done = r.err.indexOf("[PdfTextLayer] buildSearchablePdf done: ok=0,");
        EXPECT_GE(done, 0) << r.err.toStdString();
        EXPECT_LT(done, r.err.indexOf("[cli] failed to write PDF: ")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("ok=1")) << r.err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary file was left";
}

TEST_F(Cli, NamesThatAreNotUtf8AreReadAndNamedSoTheyMapBackToTheirBytes)
{
    AnyNameTempDir bytesDir;
    const QByteArray root = bytesDir.bytes();
    const QString shownRoot = QString::fromUtf8(root);
    // On disk: "caf" + Latin-1 e-acute, and two bytes that start no character.
    const QString sample = writeImage(path("sample.png"), {"Bytes 2718"});
    ASSERT_EQ(::mkdir((root + "/in").constData(), 0700), 0);
    for (const QByteArray &name : {QByteArray("caf\xe9.png"), QByteArray("\xff\xfe.png")})
        ASSERT_EQ(::link(QFile::encodeName(sample).constData(), (root + "/in/" + name).constData()), 0);
    const QString cafe = shownRoot + "/in/caf\\xe9.png";
    const QString ff = shownRoot + "/in/\\xff\\xfe.png";

    for (const char *locale : {"C.UTF-8", "C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", locale);
        env.insert("LC_ALL", locale);
        const CliRun r = pellmor({"--cli", shownRoot + "/in"}, env);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), 2) << r.outLines.join("\n").toStdString();
        EXPECT_EQ(r.docs[0].value("file").toString(), cafe);
        EXPECT_EQ(r.docs[1].value("file").toString(), ff);
        for (const QJsonObject &d : r.docs)
            EXPECT_TRUE(holds(d.value("text").toString(), "Bytes 2718")) << d.value("file").toString().toStdString();
        EXPECT_TRUE(r.err.contains("[cli] found 2 file(s)"));
    }

    // Named as arguments, with or without --cli; the searchable PDF takes the same bytes.
    CliRun r = pellmor({"--pdf", cafe}, QProcessEnvironment::systemEnvironment(), true, kArgumentsAsBytes);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_TRUE(holds(r.docs[0].value("text").toString(), "Bytes 2718"));
    EXPECT_EQ(::access((root + "/in/caf\xe9.pdf").constData(), R_OK), 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] wrote searchable pdf: " + shownRoot + "/in/caf\\xe9.pdf"));
    r = pellmor({"--cli", ff, cafe}, QProcessEnvironment::systemEnvironment(), true, kArgumentsAsBytes);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 2);
    EXPECT_EQ(r.docs[0].value("file").toString(), ff);
    EXPECT_EQ(r.docs[1].value("file").toString(), cafe);
}

TEST_F(Cli, AFolderWalkNamesWhatItSkips)
{
    const QStringList wrapper = runAsSomeonePermissionsBind();
    const QString root = QDir(dir.path()).absolutePath();
    const auto abs = [&](const char *name) { return root + "/walk/" + name; };
    const auto bytes = [&](const char *name) { return QFile::encodeName(abs(name)); };
    QDir(dir.path()).mkpath("walk/locked");
    QDir(dir.path()).mkpath("elsewhere");
    writeImage(abs("good.png"), {"Walked 99"});
    writeImage(abs("locked/inner.png"), {"Behind a lock"});
    ASSERT_TRUE(QFile::setPermissions(abs("locked"), {}));
    ASSERT_EQ(symlink(QFile::encodeName(path("elsewhere")).constData(), bytes("linked")), 0);
    ASSERT_EQ(symlink(bytes("gone.png").constData(), bytes("broken.png")), 0);
    ASSERT_EQ(symlink(bytes("loop.png").constData(), bytes("loop.png")), 0);
    ASSERT_EQ(mkfifo(bytes("fifo.png").constData(), 0644), 0);

    const CliRun r = pellmor({"--cli", root + "/walk"}, QProcessEnvironment::systemEnvironment(), true, wrapper);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QList<QPair<QString, QString>> skipped = {
        {abs("linked"), "symbolic link to a folder"}, {abs("locked"), "permission denied"},
        {abs("broken.png"), "no such file"},          {abs("fifo.png"), "not a regular file"},
        {abs("loop.png"), "symbolic link loop"},
    };
    ASSERT_EQ(r.docs.size(), skipped.size() + 1) << r.outLines.join("\n").toStdString();
    for (int i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(r.docs[i].value("file").toString(), skipped[i].first);
        EXPECT_EQ(r.docs[i].value("msg").toString(), skipped[i].second);
        EXPECT_TRUE(r.err.contains("[cli] skipped " + skipped[i].first + ": " + skipped[i].second + "\n"))
            << skipped[i].first.toStdString();
    }
    EXPECT_TRUE(holds(r.docs.last().value("text").toString(), "Walked 99"));
    EXPECT_TRUE(r.err.contains("[cli] done, 1 file(s), 0 failed, 5 skipped\n")) << r.err.toStdString();
}

TEST_F(Cli, APictureOfSeveralPagesSaysThatOnlyTheFirstWasRead)
{
    // The text is on the second page: reading the first alone finds nothing, and says so.
    QImage blank(700, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString text = writeImage(path("page2.png"), {"Second page 4711"});
    writeBytes(path("two.tif"), multiPageTiff({blank, QImage(text)}));

    for (const QStringList &args :
         {QStringList{"--cli", path("two.tif")}, QStringList{"--cli", path("two.tif"), text}}) {
        const CliRun r = pellmor(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_GE(r.docs.size(), 1);
        EXPECT_EQ(r.docs[0].value("blockCount").toInt(-1), 0);
        EXPECT_TRUE(r.err.contains("[cli] " + args[1] + ": only the first of 2 pages was read\n"))
            << r.err.toStdString();
    }
    // A picture of one page gets no such line.
    EXPECT_FALSE(pellmor({"--cli", text}).err.contains("only the first"));
}

TEST_F(Cli, ARunLeavesNothingInTheTemporaryFolder)
{
    // The runtime's usage-data client used to leave a log and a device id here on every run.
    QTemporaryDir tmp, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    // Qt makes a runtime folder under TMPDIR when the session names none; a desktop session
    // always names one.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    const QString img = writeImage(path("a.png"), {"Nothing left 5"});
    const QString pdf = writePdf(path("b.pdf"), {{"Nothing left 6"}});
    const CliRun r = pellmor({"--cli", "--pdf", img, pdf}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.docs.size(), 2);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(Cli, ACutShortPictureIsRefusedLikeACutShortPng)
{
    // Decoders fill a picture whose data stops early with grey (JPEG) or with nothing (BMP,
    // GIF) and call it read; such a file is refused as a cut PNG is, not answered with the
    // text of the part that arrived (a BMP cut to 60 % used to read as its lower lines).
    QImage picture(QImage(writeImage(path("whole.png"), {"Upper line 1234", "Lower line 5678"})));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
    }
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "BMP"));
    }
    const QByteArray gif =
        handmade::gifOf(picture.convertToFormat(QImage::Format_Mono).convertToFormat(QImage::Format_RGB32));
    QFile pngFile(path("whole.png"));
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    const QByteArray png = pngFile.readAll();
    writeBytes(path("cut.jpg"), jpeg.left(jpeg.size() / 2));
    writeBytes(path("cut.png"), png.left(png.size() / 2));
    writeBytes(path("cut60.bmp"), bmp.left(bmp.size() * 6 / 10));
    writeBytes(path("cut20.bmp"), bmp.left(bmp.size() * 2 / 10));
    writeBytes(path("cut.gif"), gif.left(gif.size() * 6 / 10));
    writeBytes(path("whole.jpg"), jpeg);
    // Every scan whole, only the two-byte end marker missing: what every viewer shows in full.
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
    writeBytes(path("unended.jpg"), jpeg.left(jpeg.size() - 2));
    writeBytes(path("whole.gif"), gif);
    for (const char *name : {"cut.jpg", "cut.png", "cut60.bmp", "cut20.bmp", "cut.gif"}) {
        SCOPED_TRACE(name);
        const CliRun r = pellmor({"--cli", path(name)});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), 1) << r.outLines.join("\n").toStdString();
        EXPECT_EQ(r.docs[0].value("code").toInt(), 1);
        EXPECT_EQ(r.docs[0].value("msg").toString(), "cannot load image");
    }
    // One run for the three (one engine start).
    const CliRun whole = pellmor({"--cli", path("whole.jpg"), path("unended.jpg"), path("whole.gif")});
    EXPECT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    ASSERT_EQ(whole.docs.size(), 3);
    for (const QJsonObject &doc : whole.docs)
        EXPECT_TRUE(holds(doc.value("text").toString(), "Lower line")) << doc.value("file").toString().toStdString();
}

TEST_F(Cli, APictureWithoutTextAndPdfSaysWhyNoPdfWasWritten)
{
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(path("blank.png")));
    const CliRun r = pellmor({"--cli", "--pdf", path("blank.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 1);
    EXPECT_EQ(r.docs[0].value("blockCount").toInt(-1), 0);
    EXPECT_TRUE(r.err.contains("[cli] no text found, no searchable PDF written for " + path("blank.png") + "\n"))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("blank.pdf")));
}

TEST_F(Cli, AFolderTooDeepToOpenIsNamedAsSkipped)
{
    // Folders nested deeper than a path name may reach: the walk cannot open the deepest one,
    // and says so instead of passing over it.
    const QString root = QDir(dir.path()).absolutePath() + "/deep";
    QDir(dir.path()).mkpath("deep");
    writeImage(root + "/top.png", {"On top 42"});
    const QByteArray part(200, 'd');
    const QString cwd = QDir::currentPath();
    ASSERT_EQ(::chdir(QFile::encodeName(root).constData()), 0);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdir(part.constData(), 0755), 0);
        ASSERT_EQ(::chdir(part.constData()), 0);
    }
    ASSERT_TRUE(QImage(writeImage(path("inner.png"), {"Deep down"})).save("inner.png"));
    ASSERT_EQ(::chdir(QFile::encodeName(cwd).constData()), 0);

    const CliRun r = pellmor({"--cli", root});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(": file name too long\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] skipped " + root + "/" + QString(part))) << r.err.toStdString();
    bool named = false;
    for (const QJsonObject &doc : r.docs)
        named = named || doc.value("msg").toString() == "file name too long";
    EXPECT_TRUE(named);
    EXPECT_TRUE(holds(r.docs.last().value("text").toString(), "On top"));
    // QDir cannot remove a tree deeper than a path name may be; rm walks it relative.
    EXPECT_EQ(QProcess::execute("rm", {"-rf", root}), 0);
}

TEST_F(Cli, EveryLineOfALongScreenshotIsRead)
{
    // Twenty lines of 18-pixel text on a 480 x 3200 picture: nothing on the way from the file to
    // the engine may shrink it to the detector's default size, where they are 6 pixels high.
    const QString base = QStringLiteral(KARVO_SOURCE_DIR "/tests/engine/fixtures/long_screenshot");
    QFile truth(base + ".txt");
    ASSERT_TRUE(truth.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(truth.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 20);
    const CliRun r = pellmor({"--cli", "--coords", base + ".png"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.docs.size(), 1);
    const QJsonArray blocks = r.docs[0].value("blocks").toArray();
    EXPECT_EQ(blocks.size(), lines.size());
    QStringList texts;
    for (const auto &b : blocks)
        texts << b.toObject().value("text").toString().remove(' ');
    for (QString line : lines)
        EXPECT_EQ(texts.count(line.remove(' ')), 1) << line.toStdString();
}

// Everything about an input's searchable PDF comes after the input's result documents, a
// failure to write it included: a reader meets the pages of one input together.
TEST_F(Cli, ASearchablePdfThatCannotBeWrittenIsToldAfterItsInputsPages)
{
    const QStringList wrapper = runAsSomeonePermissionsBind();
    QDir(dir.path()).mkpath("readonly");
    const QString pdf = writePdf(path("readonly/three.pdf"), {{"Page one 1"}, {"Page two 2"}, {"Page three 3"}});
    const QString img = writeImage(path("readonly/scan.png"), {"Lone page 4"});
    ASSERT_TRUE(QFile::setPermissions(path("readonly"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    struct Case {
        QString input;
        QStringList labels;    // the "file" of each result document ("" for a lone picture)
        QString lastProgress;  // the input's last progress line
    } const cases[] = {
        {pdf, {pdf + "_page1", pdf + "_page2", pdf + "_page3"}, "[cli] " + pdf + "_page3: "},
        {img, {""}, "[cli] done, "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const CliRun r = pellmor({"--cli", "--pdf", c.input}, QProcessEnvironment::systemEnvironment(), true, wrapper);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        ASSERT_EQ(r.docs.size(), c.labels.size() + 1) << r.outLines.join("\n").toStdString();
        for (int i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(r.docs[i].value("code").toInt(-1), 0) << i;
            EXPECT_EQ(r.docs[i].value("file").toString(), c.labels[i]);
        }
        EXPECT_EQ(r.docs.last().value("code").toInt(), 1);
        EXPECT_EQ(r.docs.last().value("file").toString(), c.input);
        EXPECT_TRUE(r.docs.last().value("msg").toString().startsWith("cannot write searchable PDF: "))
            << r.outLines.join("\n").toStdString();
        const int failure = r.err.indexOf("[cli] failed to write PDF: ");
        EXPECT_GT(failure, r.err.indexOf(c.lastProgress)) << r.err.toStdString();
        EXPECT_GE(r.err.indexOf(c.lastProgress), 0) << r.err.toStdString();
    }
}

// The searchable PDF's own lines: its page count when the document opens, the pages as they
// go in, whether it was made at its end, and only then where it went.
TEST_F(Cli, TheSearchablePdfLinesFrameItsPages)
{
    const QString pdf = writePdf(path("three.pdf"), {{"Page one 1"}, {"Page two 2"}, {"Page three 3"}});
    const QString img = writeImage(path("scan.png"), {"Lone page 4"});
    struct Case {
        QString input;
        QStringList inOrder;
    } const cases[] = {
        {pdf,
         {"[cli] PDF: " + pdf + " (3 pages)\n", "[PdfTextLayer] buildSearchablePdf: pages=3\n",
          "[cli] " + pdf + "_page1: ", "[PdfTextLayer] === processing page 0 ===\n",
          "[cli] " + pdf + "_page3: ", "[PdfTextLayer] === processing page 2 ===\n",
          "[PdfTextLayer] buildSearchablePdf done: ok=1, output.size=", "[cli] wrote searchable pdf: "}},
        {img,
         {"[cli] done, ", "[PdfTextLayer] buildSearchablePdf: pages=1\n", "[PdfTextLayer] === processing page 0 ===\n",
          "[PdfTextLayer] buildSearchablePdf done: ok=1, output.size=", "[cli] wrote searchable pdf: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const CliRun r = pellmor({"--cli", "--pdf", c.input});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        int at = -1;
        for (const QString &line : c.inOrder) {
            const int next = r.err.indexOf(line, at + 1);
            EXPECT_GT(next, at) << line.toStdString() << " not after the line before it:\n" << r.err.toStdString();
            at = std::max(at, next);
        }
        EXPECT_EQ(r.err.count("[PdfTextLayer] buildSearchablePdf: pages="), 1) << r.err.toStdString();
    }
}

// Qt's X11 platform aborts the process when DISPLAY names a display it cannot open; the
// program treats such a display as none at all.
TEST_F(Cli, ADisplayThatCannotBeOpenedIsLikeNoDisplay)
{
    int number = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    const QString reason = "cannot open X11 display " + display;
    struct Case {
        const char *what;
        QString platform;  // QT_QPA_PLATFORM, empty for unset
        QStringList args;
        int exitCode;
        QString err;
        QString out;
    } const cases[] = {
        {"screenshot",
         "",
         {"--shot"},
         3,
         "[cli] screen capture needs an X11 display (" + reason + ")\n",
         R"({"code":3,"msg":"cannot grab screen"})"},
        {"screenshot on xcb",
         "xcb",
         {"--shot"},
         3,
         "[cli] screen capture needs an X11 display (" + reason + ")\n",
         R"({"code":3,"msg":"cannot grab screen"})"},
        {"window", "", {}, 1, "[error] the windowed application needs an X11 display (" + reason + ")\n", ""},
        {"files",
         "",
         {"--cli", path("missing.png")},
         1,
         "[cli] loading image: ",
         R"({"code":1,"msg":"cannot load image"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.remove("QT_QPA_PLATFORM");
        if (!c.platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", c.platform);
        const CliRun r = pellmor(c.args, env, false);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Reinstalling")) << r.err.toStdString();
        EXPECT_EQ(r.outLines.join('\n'), c.out);
    }
}
