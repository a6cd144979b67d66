// Lays out recorded recognitions again, without the engine: reads the JSON lines that
// `Pellmor --cli --coords` prints (one per page, blocks in the engine's order) and prints,
// for each page and each strategy key given, one JSON line {"file", "strategy", "text"}.
// Layout traces are sent to /dev/null. A page of 50 blocks lays out in well under a second,
// so layout changes can be measured on real pages without recognising them again.
// Usage: layout_replay RECORDED.jsonl STRATEGY...
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <string>
#include <vector>

#include "layout/Layout.h"

namespace {

std::vector<OcrBlock> blocksOf(const QJsonObject &page)
{
    std::vector<OcrBlock> blocks;
    for (const QJsonValue &value : page.value("blocks").toArray()) {
        const QJsonObject o = value.toObject();
        OcrBlock b;
        b.text = o.value("text").toString().toStdString();
        b.score = static_cast<float>(o.value("score").toDouble());
        for (const QJsonValue &v : o.value("box").toArray())
            b.box.push_back(v.toInt());
        b.angle = o.value("angle").toInt();
        b.angleScore = static_cast<float>(o.value("angleScore").toDouble());
        b.end = "\n";
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::string joined(const std::vector<OcrBlock> &blocks)
{
    std::string text;
    for (const OcrBlock &b : blocks)
        text += b.text + b.end;
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: layout_replay RECORDED.jsonl STRATEGY...\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "layout_replay: cannot read %s\n", argv[1]);
        return 1;
    }
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    while (!file.atEnd()) {
        const QJsonObject page = QJsonDocument::fromJson(file.readLine()).object();
        if (!page.contains("blocks"))
            continue;
        for (int i = 2; i < argc; ++i) {
            std::vector<OcrBlock> blocks = blocksOf(page);
            dup2(null, STDERR_FILENO);
            if (std::string(argv[i]) != "none")
                applyLayout(blocks, argv[i]);
            dup2(saved, STDERR_FILENO);
            QJsonObject out;
            out.insert("file", page.value("file"));
            out.insert("strategy", QString::fromLatin1(argv[i]));
            out.insert("text", QString::fromStdString(joined(blocks)));
            std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
        }
    }
    return 0;
}
