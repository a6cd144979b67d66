#pragma once
#include "layout/LayoutStrategies.h"
#include "pipeline/PdfDpi.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <string>

// The query map of a request target: raw bytes as Latin-1, no percent-decoding, later keys
// replace earlier ones, a piece without "=" is a key with an empty value.
QHash<QString, QString> parseQuery(const QByteArray &target);

// Per-request recognition options taken from the query string.
struct RequestOptions {
    bool coords = false;
    bool layout = false;
    bool pdf = false;
    int pdfDpi = kDefaultPdfDpi;
    // Not checked here: a key the layout step does not know lays out as its fallback.
    std::string layoutStrategy = layoutStrategyKey(LayoutStrategy::SingleLine);

    static RequestOptions fromQuery(const QHash<QString, QString> &query);
};

// The target up to its first "?".
QByteArray routePath(const QByteArray &target);
