#pragma once
// The error log Log/Error.txt beside the program: one line per trapped error,
// "date time - number - description - where - procedure", appended and closed per line.
#include <QByteArray>
#include <QString>

namespace mnuError {
// Appends one line. It never throws: when the log cannot be written (folder not
// creatable, file read-only) the line goes to the standard error stream instead and the
// caller's own handling goes on. Returns whether the log file was written.
bool WriteErrorLog(const QString &Description, long Number, const QString &Where, const QString &Procedure);

// A line as the log stores it: Latin-1, each character outside Latin-1 and each control
// character (line breaks included) written as its code point, "\u0141" or "\u000D" (four hex
// digits) or "\U0001F600" (eight), so nothing is lost or turned into "?" and an entry stays
// on its line.
QByteArray LogText(const QString &text);

// The path of the log file.
QString LogPath();
}
