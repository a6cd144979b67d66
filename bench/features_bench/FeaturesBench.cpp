// Times the work done on the GUI thread after every recognition:
//   - one history append when the history is full (300 entries of 2,000 characters each,
//     about 1.2 MB of JSON read, parsed and rewritten whole);
//   - type detection, suggested name and structured text of every type over a
//     5,000-character page with 300 blocks (no keyword, so the table grid is built).
// Usage: features_bench [repetitions]
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "features/DocumentExtractors.h"
#include "features/DocumentTypes.h"
#include "features/FieldExtraction.h"
#include "features/HistoryStore.h"
#include "features/TypeDetection.h"

using namespace features;

namespace {

template <typename F>
double millisPerRun(int reps, F &&f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reps; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / reps;
}

}  // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir dir;
    HistoryStore store(dir.path());
    const QString content = QString::fromUtf8("识别结果文本 line of text ").repeated(100).left(2000);
    QJsonArray full;
    for (int i = 0; i < HistoryStore::maxEntries; ++i)
        full.append(HistoryStore::makeEntry(content, QString(), QString(), QDateTime::currentDateTime()));
    store.write(full);
    const double append = millisPerRun(reps, [&] { store.append(content, QString(), QString()); });
    std::printf("history append, 300 x 2000 chars: %.2f ms\n", append);

    std::vector<OcrBlock> blocks;
    QString page;
    for (int row = 0; row < 100; ++row) {
        for (int col = 0; col < 3; ++col) {
            OcrBlock b;
            b.text = "cell " + std::to_string(row) + "-" + std::to_string(col);
            const int x = col * 300, y = row * 30;
            b.box = {x, y, x + 120, y, x + 120, y + 20, x, y + 20};
            blocks.push_back(b);
            page += QString::fromStdString(b.text) + (col == 2 ? "\n" : "  ");
        }
    }
    page = page.left(5000);
    const double detect = millisPerRun(reps, [&] { detectDocumentType(page, blocks); });
    const double name = millisPerRun(reps, [&] { suggestBaseName(page, blocks, QStringLiteral("OCR")); });
    std::printf("detectDocumentType, 5000 chars / 300 blocks: %.2f ms\n", detect);
    std::printf("suggestBaseName, same page: %.2f ms\n", name);
    for (const ExtractType &type : extractTypes()) {
        const double ms = millisPerRun(reps, [&] { formatStructuredResult(type.key, page); });
        std::printf("formatStructuredResult(%s), same page: %.2f ms\n", qUtf8Printable(type.key), ms);
    }
    return 0;
}
