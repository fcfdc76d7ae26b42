#include "platform/ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

// The file's bytes; *access tells whether they could be read. A NUL byte means the file
// is no 8-bit text (a binary file, or text in a 16-bit encoding): it counts as unreadable.
QByteArray readBytes(const QString &fileName, ProfileFile::Access *access)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *access = QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink() ? ProfileFile::Access::Unreadable
                                                                                 : ProfileFile::Access::Missing;
        return {};
    }
    QByteArray data = file.readAll();
    const bool failed = file.error() != QFileDevice::NoError;
    *access = failed || data.contains('\0') ? ProfileFile::Access::Unreadable : ProfileFile::Access::Readable;
    return *access == ProfileFile::Access::Readable ? data : QByteArray();
}

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// The file's lines, whatever its line ends (CR LF, LF or CR alone). A file that starts with
// a UTF-8 byte order mark is UTF-8 text (*utf8 tells so); any other is 8-bit text.
QStringList readLines(const QString &fileName, ProfileFile::Access *access, bool *utf8 = nullptr)
{
    QByteArray data = readBytes(fileName, access);
    if (utf8)
        *utf8 = false;
    if (*access != ProfileFile::Access::Readable)
        return {};
    QString text;
    if (data.startsWith(kUtf8Mark)) {
        text = QString::fromUtf8(data.mid(kUtf8Mark.size()));
        if (utf8)
            *utf8 = true;
    } else {
        text = QString::fromLatin1(data);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The section name of a header line "[name]", or a null string for other lines.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    return t.mid(1, close - 1).trimmed();
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Splits "key = value" into its key; returns false for lines without '='.
bool keyOf(const QString &line, QString *key, QString *value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

ProfileFile::Access ProfileFile::FileAccess(const QString &fileName)
{
    Access access = Access::Missing;
    readBytes(fileName, &access);
    return access;
}

bool ProfileFile::Storable(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

QString ProfileFile::GetString(const QString &section, const QString &key,
                               const QString &defaultValue, int size, const QString &fileName)
{
    const int limit = qMax(0, size - 1);
    Access access = Access::Missing;
    const QStringList lines = readLines(fileName, &access);
    QString result = defaultValue.trimmed();
    bool inSection = false;
    for (const QString &line : lines) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && keyOf(line, &k, &v) && sameName(k, key)) {
            if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                                  || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
                v = v.mid(1, v.size() - 2);
            result = v;
            break;
        }
    }
    return result.left(limit);
}

bool ProfileFile::WriteString(const QString &section, const QString &key, const QString &value,
                              const QString &fileName)
{
    // A file that is there but cannot be read is never replaced: what it holds would be lost.
    Access access = Access::Missing;
    bool utf8 = false;
    QStringList lines = readLines(fileName, &access, &utf8);
    if (access == Access::Unreadable || !Storable(section) || !Storable(key) || !Storable(value))
        return false;
    const QString entry = key + QLatin1Char('=') + value;

    int sectionStart = -1; // index of the header line
    int sectionEnd = -1;   // index after the last non-blank line of the section
    int keyLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines[i]);
        if (!name.isNull()) {
            if (sectionStart >= 0)
                break;
            if (sameName(name, section)) {
                sectionStart = i;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (!lines[i].trimmed().isEmpty())
            sectionEnd = i + 1;
        QString k;
        if (keyLine < 0 && keyOf(lines[i], &k, nullptr) && sameName(k, key))
            keyLine = i;
    }

    if (keyLine >= 0)
        lines[keyLine] = entry;
    else if (sectionStart >= 0)
        lines.insert(sectionEnd, entry);
    else
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file keeps its encoding (and its byte order mark); line ends become CR LF.
    QByteArray data = utf8 ? kUtf8Mark : QByteArray();
    for (const QString &line : lines)
        data += (utf8 ? line.toUtf8() : line.toLatin1()) + "\r\n";
    file.write(data);
    return file.commit();
}
