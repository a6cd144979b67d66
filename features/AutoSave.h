#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "engine/OcrBlock.h"

namespace features {

class HistoryWriter;

// The auto-save switches as the main window's settings hold them at the moment of saving.
struct AutoSaveOptions {
    bool autoSave = false;      // "auto_save": master switch for files and status text
    QString path;               // "auto_save_path": empty means the default root
    bool dateFolders = false;   // "auto_save_date_folders"
    bool saveImage = false;     // "save_original_image"
    bool saveMarkdown = false;  // "save_markdown"
};

// What one auto-save really did. Only files that were completely written have a path.
struct AutoSaveOutcome {
    QString folder;
    QString imagePath;
    QString textPath;
    QString markdownPath;
    QStringList failedPaths;  // files that were attempted but could not be written
    // For the main window's status line: empty when auto-save is off, "已保存" when every
    // file was written, otherwise a failure text naming what could not be written.
    QString status;
};

// The "auto_save_path" setting, or the documents folder + "/Karvo历史" when it is blank.
QString autoSaveRoot(const QString &pathSetting);

// prefix (trimmed, "OCR" when blank, runs of forbidden characters and white space as "_")
// + "_" + now as "yyyyMMdd_HHmmss".
QString makeBaseName(const QString &prefix, const QDateTime &now = QDateTime::currentDateTime());

// Writes the result files the options ask for (PNG image, UTF-8 text, Markdown table) and
// always appends a history entry that records the image and text files actually written (the
// entry is queued: the history's writer says when it could not be written).
// The base name comes from the content (suggestBaseName over text and the blocks it was
// recognised from) with fallbackHint; files of an earlier save are never replaced: a name
// already taken gets "_2", "_3", ....
AutoSaveOutcome autoSaveResult(const AutoSaveOptions &options, const QImage &image, const QString &text,
                               const std::vector<OcrBlock> &blocks, const QString &fallbackHint, HistoryWriter &history,
                               const QDateTime &now = QDateTime::currentDateTime());
// The same with the picture already encoded as PNG (empty when there is none), for callers
// that encode it away from the thread that saves.
AutoSaveOutcome autoSaveResult(const AutoSaveOptions &options, const QByteArray &png, const QString &text,
                               const std::vector<OcrBlock> &blocks, const QString &fallbackHint, HistoryWriter &history,
                               const QDateTime &now = QDateTime::currentDateTime());

}  // namespace features
