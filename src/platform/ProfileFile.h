#pragma once
// Profile (INI) files read and written one key at a time, the way the settings file
// has always been handled: the file is opened for every call and nothing is cached.
//
// Reading: section and key names match without regard to letter case or to blanks
// around them; a value loses the blanks around it and one pair of enclosing quotes;
// the result is cut to size - 1 characters. The default is returned when the file,
// the section or the key is missing.
//
// Writing: replaces the value of the key in its section, or adds the key at the end of
// the section, or adds the section at the end of the file; every other line stays as
// it was. The file is 8-bit text (Latin-1) with CR LF line ends.
#include <QString>

namespace ProfileFile {
QString GetString(const QString &section, const QString &key, const QString &defaultValue,
                  int size, const QString &fileName);
// Returns false when the file could not be written; callers of the settings file do
// not examine it (a missing file is reported by the next existence check).
bool WriteString(const QString &section, const QString &key, const QString &value,
                 const QString &fileName);
}
