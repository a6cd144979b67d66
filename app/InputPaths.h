#pragma once
#include "documents/FileKinds.h"

#include <QString>
#include <string>
#include <vector>

// Which files the command line reads, and how folders are expanded into files. Paths are
// UTF-8 in the form platform/FileNames.h shows them (shownFileName), so a file whose name is
// not UTF-8 is read, and named, too. Pictures and PDFs are told by documents/FileKinds.h.

// One input of a run: a file to read, or a path that cannot be read, with the reason ("no
// such file", "permission denied", "symbolic link loop", "not a regular file", "not an image
// or PDF file", "symbolic link to a folder").
struct InputEntry {
    std::string path;
    std::string problem;  // empty for a file to read
};

// The images and PDFs under a folder as absolute paths: sub-folders first, then the folder's
// own files, each in case-insensitive name order; hidden entries are left out. What the walk
// cannot take but a user may have meant is listed with its problem: a sub-folder that cannot
// be listed, a symbolic link to a folder (not followed: a link back up the tree would make
// the walk endless), and an entry named as an image or PDF that is a FIFO, a device, a broken
// or looping link or an unreadable file.
std::vector<InputEntry> collectFolderFiles(const QString &folder);

// Folders expand to their entries; named files are kept when they are images or PDFs; every
// other named path is kept with its problem, so that each gets its own answer. Nothing is
// opened: a FIFO or a device is refused from its type alone.
std::vector<InputEntry> expandInputPaths(const std::vector<std::string> &paths);
