#include "platform/ProfileFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

QStringList readLines(const QString &fileName, bool *exists)
{
    QFile file(fileName);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return {};
    const QString text = QString::fromLatin1(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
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

QString ProfileFile::GetString(const QString &section, const QString &key,
                               const QString &defaultValue, int size, const QString &fileName)
{
    const int limit = qMax(0, size - 1);
    bool exists = false;
    const QStringList lines = readLines(fileName, &exists);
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
    bool exists = false;
    QStringList lines = readLines(fileName, &exists);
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
    QByteArray data;
    for (const QString &line : lines)
        data += line.toLatin1() + "\r\n";
    file.write(data);
    return file.commit();
}
