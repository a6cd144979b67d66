#include "features/SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace features {

bool isWritableFolder(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".karvo-write-test-XXXXXX")));
    return probe.open();
}

QString fallbackSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isWritableFolder(documents))
        return documents;
    return QDir::homePath();
}

QString writableSaveProposal(const QString &proposedPath)
{
    const QFileInfo proposed(proposedPath);
    // A folder that is not there is not made for a proposal the user may never take (the
    // auto-save root appears with the first file auto-save writes into it).
    if (isWritableFolder(proposed.absolutePath()))
        return proposedPath;
    return QDir(fallbackSaveFolder()).filePath(proposed.fileName());
}

}  // namespace features
