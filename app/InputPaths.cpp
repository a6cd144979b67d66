/*
 * Turns the paths given on the command line into one flat list of inputs, each either a file to
 * read or a path paired with the reason it cannot be read. expandInputPaths classifies each named
 * path by its kind and hands folders to collectFolderFiles, which walks them recursively. Nothing
 * in either function opens a file.
 */
#include "app/InputPaths.h"

#include "documents/FileKinds.h"
#include "documents/ImageInput.h"
#include "platform/FileNames.h"
#include "platform/InputFile.h"

#include <algorithm>

std::vector<InputEntry> collectFolderFiles(const QString &folder)
{
    QString unlisted;
    std::vector<FolderEntry> entries = readFolder(folder, &unlisted);
    // A folder the walk reached but cannot list (too deep for a path, or closed to this user)
    // is named with its reason instead of passing over what it holds in silence.
    if (entries.empty() && !unlisted.isEmpty() && checkInputPath(folder).kind != PathKind::Missing)
        return {{shownFileName(folder), unlisted.toStdString()}};
    // Ties under case-insensitive order fall back to an exact comparison, so the order is fixed:
    // "a.png" and "A.png" compare equal ignoring case, and the plain comparison then puts "A.png"
    // first.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        const int byCase = a.name.compare(b.name, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    const auto pathOf = [&](const FolderEntry &e) { return shownFileName(folder + QLatin1Char('/') + e.name); };

    std::vector<InputEntry> out;
    for (const FolderEntry &e : entries) {
        // The first pass takes only entries that look like folders, skipping hidden ones, so every
        // sub-folder's contents come before this folder's own files.
        if (e.name.startsWith(QLatin1Char('.')) || !e.check.isFolder)
            continue;
        if (e.isLink)
            out.push_back({pathOf(e), "symbolic link to a folder"});
        else if (e.check.kind != PathKind::Folder)
            out.push_back({pathOf(e), e.check.reason.toStdString()});
        else {
            // The recursion gets the real joined path, not the shown form, and its entries are
            // spliced into the output in place.
            auto inner = collectFolderFiles(folder + QLatin1Char('/') + e.name);
            std::move(inner.begin(), inner.end(), std::back_inserter(out));
        }
    }
    // In the second pass, a file is listed only when its name is recognised; any other file is
    // dropped without a message.
    for (const FolderEntry &e : entries) {
        if (e.name.startsWith(QLatin1Char('.')) || e.check.isFolder)
            continue;
        if (isRecognisedPath(e.name))
            out.push_back({pathOf(e), e.check.reason.toStdString()});
    }
    return out;
}

std::vector<InputEntry> expandInputPaths(const std::vector<std::string> &paths)
{
    std::vector<InputEntry> out;
    for (const auto &p : paths) {
        const QString path = fileNameFromShown(p);
        const QString absolute = absoluteFileName(path);
        const PathCheck check = checkInputPath(path);
        switch (check.kind) {
        case PathKind::Folder: {
            auto inner = collectFolderFiles(absolute);
            std::move(inner.begin(), inner.end(), std::back_inserter(out));
            break;
        }
        case PathKind::RegularFile:
            // Named, a file is told by its content, as when it is the only input.
            if (isRecognisedPath(path) || fileHoldsReadablePicture(path))
                out.push_back({shownFileName(absolute), {}});
            else
                out.push_back({shownFileName(absolute), "not an image or PDF file"});
            break;
        // Missing, unreadable or special paths keep the absolute shown name with the check's
        // reason, so each one gets its own error document.
        default:
            out.push_back({shownFileName(absolute), check.reason.toStdString()});
            break;
        }
    }
    return out;
}
