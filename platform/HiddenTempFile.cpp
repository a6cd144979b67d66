#include "platform/HiddenTempFile.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

HiddenTempFile createHiddenTempFile(const QString &folder, const QString &name, int mode)
{
    HiddenTempFile temp;
    temp.error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString hidden = QStringLiteral(".%1.%2.tmp")
                                   .arg(name)
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        temp.path = encodeFileName(QDir(folder).filePath(hidden));
        temp.fd = ::open(temp.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (temp.fd >= 0) {
            temp.error = 0;
            return temp;
        }
        temp.error = errno;
        if (temp.error != EEXIST)
            break;
    }
    temp.path.clear();
    return temp;
}
