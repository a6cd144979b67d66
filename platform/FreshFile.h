#pragma once
#include <QByteArray>
#include <QString>

// Output the program names for itself (a searchable PDF next to its input) must never
// replace a file that is already there: an unrelated file of that name, or the output of
// another input of the same run.
//
// Writes bytes to folder/stem+suffix, or when that name is taken to the first free one of
// folder/stem_1+suffix, folder/stem_2+suffix, .... The file appears complete or not at all,
// with the mode a new file gets from the umask. Returns the path written, or an empty string
// with error set.
QString writeFreshFile(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                       QString *error = nullptr);
