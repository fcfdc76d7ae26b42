#pragma once
// The error log Log/Error.txt beside the program: one line per trapped error,
// "date time - number - description - where - procedure", appended and closed per line.
#include <QString>

namespace mnuError {
// Appends one line. It never throws: when the log cannot be written (folder not
// creatable, file read-only) the line goes to the standard error stream instead and the
// caller's own handling goes on. Returns whether the log file was written.
bool WriteErrorLog(const QString &Description, long Number, const QString &Where, const QString &Procedure);

// The path of the log file.
QString LogPath();
}
