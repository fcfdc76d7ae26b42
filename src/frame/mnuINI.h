#pragma once
// Reading Settings.ini key by key.
#include <QString>

namespace mnuINI {
// A size for ReadIni that reads any value whole.
constexpr int WholeValue = 32768;

// The value of the key in that section of the file, or Default when the file, the
// section or the key is missing; at most Size - 1 characters. Every caller passes 256.
QString ReadIni(const QString &Section, const QString &Key, const QString &Default,
                const QString &FileName, int Size);
// Writes one key; the rest of the file stays as it was. A file that is there but cannot
// be read is left as it is and reported once (mnuMain::ReportUnreadableSettings); false is
// returned then, and when the write failed.
bool WriteIni(const QString &Section, const QString &Key, const QString &Value, const QString &FileName);
}
