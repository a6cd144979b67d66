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
// Folders expand to their files; other paths are kept when they are images or PDFs.
std::vector<std::string> expandInputPaths(const std::vector<std::string> &paths);
