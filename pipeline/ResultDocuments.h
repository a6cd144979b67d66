#pragma once
#include "engine/OcrBlock.h"

#include <QString>

#include <string>
#include <vector>

// What a recognised page becomes for a reader of the command line or the service.

// The result document of one page: every block with its box, score and end when coordinates
// or a layout were asked for (a layout's ends are what it decided), else the text alone.
struct ResultDocuments {
    bool full = false;

    static ResultDocuments forOptions(bool coords, bool layout) { return {coords || layout}; }
    // file: the input the document answers, or empty; pdf: the Base64 searchable PDF, or empty.
    std::string page(const std::vector<OcrBlock> &blocks, const std::string &file = std::string(),
                     const std::string &pdf = std::string()) const;
};

// The name one page of a document goes by, in documents and saved files: "<name>_page<n>",
// index counted from 0, n from 1.
std::string pageLabel(const std::string &name, int index);
QString pageLabel(const QString &name, int index);
