/*
 * Thin wrappers over ProfileFile. ReadIni passes its arguments through, with Size moved before the
 * file name. WriteIni refuses to write to a file that exists but cannot be read, and reports it
 * once.
 */
#include "frame/mnuINI.h"

#include "frame/mnuMain.h"
#include "platform/ProfileFile.h"

QString mnuINI::ReadIni(const QString &Section, const QString &Key, const QString &Default,
                        const QString &FileName, int Size)
{
    return ProfileFile::GetString(Section, Key, Default, Size, FileName);
}

bool mnuINI::WriteIni(const QString &Section, const QString &Key, const QString &Value, const QString &FileName)
{
    if (ProfileFile::FileAccess(FileName) == ProfileFile::Access::Unreadable) {
        mnuMain::ReportUnreadableSettings(FileName, QStringLiteral("WriteIni"));
        return false;
    }
    return ProfileFile::WriteString(Section, Key, Value, FileName);
}
