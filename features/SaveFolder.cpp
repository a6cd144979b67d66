#include "features/SaveFolder.h"

#include "platform/PrivateFiles.h"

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
    const QString folder = proposed.absolutePath();
    // Made private, as auto-save makes it: the exports proposed there are results too.
    if (!QFileInfo::exists(folder))
        makePrivatePath(folder, ExistingFolder::KeepMode);
    if (isWritableFolder(folder))
        return proposedPath;
    return QDir(fallbackSaveFolder()).filePath(proposed.fileName());
}

} // namespace features
