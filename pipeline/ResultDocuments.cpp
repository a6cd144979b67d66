/*
 * Turns a page's blocks into its result document, full or text only as chosen, and names the pages
 * of a document from a zero-based index.
 */
#include "pipeline/ResultDocuments.h"

#include "documents/ResultJson.h"

namespace {

const char kPageMark[] = "_page";

}  // namespace

std::string ResultDocuments::page(const std::vector<OcrBlock> &blocks, const std::string &file,
                                  const std::string &pdf) const
{
    return full ? buildFullResultJson(blocks, file, pdf) : buildTextResultJson(blocks, file, pdf);
}

std::string pageLabel(const std::string &name, int index)
{
    // Index 0 of "scan" gives "scan_page1".
    return name + kPageMark + std::to_string(index + 1);
}

QString pageLabel(const QString &name, int index)
{
    return name + QLatin1String(kPageMark) + QString::number(index + 1);
}
