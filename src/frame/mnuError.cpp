/*
 * Appends trapped errors to a log file. WriteErrorLog builds the line "date time - number -
 * description - where - procedure", and LogText turns it into Latin-1 bytes with escapes. The
 * bytes, with CRLF added, are appended to LogPath in the Log folder beside the program; that
 * folder is created when missing. If any of this fails, the line goes to stderr instead.
 */
#include "frame/mnuError.h"

#include "platform/AppInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstdio>

namespace {
// The system's general date format: short date, a blank, long time (without a zone).
QString generalDateTime(const QDateTime &now)
{
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Strips the zone letter 't' and the blank it leaves, so a long format "HH:mm:ss t" becomes
    // "HH:mm:ss".
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(now.time(), timeFormat);
}
} // namespace

QByteArray mnuError::LogText(const QString &text)
{
    QByteArray out;
    // toUcs4 joins surrogate pairs, so an emoji arrives as one code, 0x1F600, and is written as
    // "\U0001F600".
    for (const char32_t code : text.toUcs4()) {
        // Control characters (C0, DEL, C1) are written as codes too: a line break in a
        // description must not start what looks like another entry.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (code <= 0xFF && !control)
            out += char(code);
        else if (code <= 0xFFFF)
            out += "\\u" + QByteArray::number(uint(code), 16).toUpper().rightJustified(4, '0');
        else
            out += "\\U" + QByteArray::number(uint(code), 16).toUpper().rightJustified(8, '0');
    }
    return out;
}

QString mnuError::LogPath()
{
    return QDir(AppInfo::ProgramFile(QStringLiteral("Log"))).filePath(QStringLiteral("Error.txt"));
}

bool mnuError::WriteErrorLog(const QString &Description, long Number, const QString &Where, const QString &Procedure)
{
    const QString line = generalDateTime(QDateTime::currentDateTime()) + QStringLiteral(" - ") + QString::number(Number)
                         + QStringLiteral(" - ") + Description + QStringLiteral(" - ") + Where
                         + QStringLiteral(" - ") + Procedure;
    try {
        const QString folder = AppInfo::ProgramFile(QStringLiteral("Log"));
        QDir dir(folder);
        // Only the single level Log is created, inside the program folder. A failed mkdir skips
        // straight to the stderr fallback.
        if (dir.exists() || QDir(AppInfo::ProgramFolder()).mkdir(QStringLiteral("Log"))) {
            QFile file(LogPath());
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                const QByteArray data = LogText(line) + "\r\n";
                // A short write counts as a failure, so the line also goes to stderr even if part
                // of it reached the file.
                const bool written = file.write(data) == data.size();
                file.close();
                if (written)
                    return true;
            }
        }
    } catch (...) {
    }
    std::fprintf(stderr, "Vantrel: the error log could not be written: %s\n", line.toLocal8Bit().constData());
    return false;
}
