#pragma once
#include <QString>
#include <string>
#include <vector>

// Which files the command line reads, and how folders are expanded into files.

bool isImagePath(const QString &path);
bool isPdfPath(const QString &path);
// Absolute UTF-8 paths of the images and PDFs under a folder: sub-folders first, then the
// folder's own files, each in case-insensitive name order; hidden entries are skipped and
// symbolic links to folders are not followed.
std::vector<std::string> collectFolderFiles(const QString &folder);

// One input of a run: a file to read, or a path named on the command line that cannot be
// read, with the reason ("no such file", "permission denied", "symbolic link loop", "not a
// regular file", "not an image or PDF file").
struct InputEntry {
    std::string path;
    std::string problem;   // empty for a file to read
};

// Folders expand to their files; named files are kept when they are images or PDFs; every
// other named path is kept with its problem, so that each gets its own answer. Nothing is
// opened: a FIFO or a device named on the command line is refused from its type alone.
std::vector<InputEntry> expandInputPaths(const std::vector<std::string> &paths);
