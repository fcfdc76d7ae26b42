#pragma once
// Reading Settings.ini key by key.
#include <QString>

namespace mnuINI {
// The value of the key in that section of the file, or Default when the file, the
// section or the key is missing; at most Size - 1 characters. Every caller passes 256.
QString ReadIni(const QString &Section, const QString &Key, const QString &Default,
                const QString &FileName, int Size);
// Writes one key; the rest of the file stays as it was. The result is not examined by
// the program's writers (the next settings check reports a file that is still missing).
bool WriteIni(const QString &Section, const QString &Key, const QString &Value, const QString &FileName);
}
