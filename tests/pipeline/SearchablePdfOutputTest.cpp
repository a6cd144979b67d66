// The searchable PDF of a run, into each place a front end can send it, read back with
// poppler-utils.
#include "pipeline/SearchablePdfOutput.h"

#include "pipeline/RecognitionPipeline.h"
#include "../support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

RecognisedPage page(const std::string &text)
{
    RecognisedPage p;
    p.status = RecognisedPage::Recognised;
    p.image = QImage(400, 120, QImage::Format_RGB32);
    p.image.fill(Qt::white);
    OcrBlock block;
    block.text = text;
    block.score = 0.9f;
    block.box = {20, 30, 300, 30, 300, 70, 20, 70};
    p.blocks.push_back(block);
    return p;
}

QString pdfText(const QString &pdf)
{
    QProcess proc;
    proc.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return QString();
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
}

}  // namespace

// Every page reaches the reader of the finished document, wherever the front end sends it: a
// temporary file copied where the user wants it, or a name beside the input that a file
// already there never loses.
TEST(SearchablePdfOutput, EveryPageReachesTheDocumentWhereverItGoes)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("scan.pdf"));
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's file");
    }
    struct Case {
        const char *name;
        std::function<std::unique_ptr<SearchablePdfOutput>()> make;
        // Where the finished document is, to read it.
        std::function<QString(SearchablePdfOutput &)> place;
    };
    const std::vector<Case> cases = {
        {"a temporary file, saved where asked", [] { return SearchablePdfOutput::temporary("[test]"); },
         [&dir](SearchablePdfOutput &out) {
             const QString path = dir.filePath(QStringLiteral("chosen.pdf"));
             QString error;
             EXPECT_TRUE(out.saveAs(path, &error)) << error.toStdString();
             return path;
         }},
        {"beside its input", [&dir] { return SearchablePdfOutput::beside(dir.path(), QStringLiteral("scan")); },
         [](SearchablePdfOutput &out) { return out.writtenPath(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SearchablePdfOutput> out = c.make();
        out->start(2);
        out->addPage(page("Northwind"));
        out->addPage(page("Harbour"));
        ASSERT_TRUE(out->finish());
        EXPECT_EQ(out->failure().kind, SearchablePdfOutput::Failure::None);
        const QString pdf = c.place(*out);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_NE(pdf, taken);
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("Northwind"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Harbour"))) << text.toStdString();
        EXPECT_EQ(text.count(QLatin1Char('\f')), 2) << text.toStdString();
    }
    EXPECT_EQ(fileBytes(taken), QByteArray("someone else's file"));
}

// A document that cannot be made, or that has no page, fails without leaving a file behind;
// the failure says what went wrong in the system's words.
TEST(SearchablePdfOutput, ADocumentThatCannotBeMadeLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone"));
    {
        std::unique_ptr<SearchablePdfOutput> out = SearchablePdfOutput::beside(missing, QStringLiteral("scan"));
        out->start(1);
        out->addPage(page("Northwind"));
        EXPECT_FALSE(out->finish());
        EXPECT_EQ(out->failure().kind, SearchablePdfOutput::Failure::CannotCreate);
        EXPECT_FALSE(out->failure().detail.empty());
        EXPECT_TRUE(out->writtenPath().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    {
        std::unique_ptr<SearchablePdfOutput> out = SearchablePdfOutput::beside(dir.path(), QStringLiteral("empty"));
        out->start(1);
        EXPECT_FALSE(out->finish());
        EXPECT_EQ(out->failure().kind, SearchablePdfOutput::Failure::None);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}
