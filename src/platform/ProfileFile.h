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
// it was. The file is 8-bit text (Latin-1), or UTF-8 when it starts with a UTF-8 byte order
// mark (kept on writing); lines may end in CR LF, LF or CR alone, and are written with CR LF. A write never replaces
// a file that exists but cannot be read, and never stores a text that would not read back
// as it was written (a character outside Latin-1, a line break): it returns false instead.
#include <QString>

namespace ProfileFile {
enum class Access {
    Missing,    // no such file
    Readable,   // read as 8-bit text
    Unreadable, // there, but it cannot be opened or read, or it is no 8-bit text (NUL bytes)
};
Access FileAccess(const QString &fileName);

// Whether a text can be stored in the file and read back unchanged.
bool Storable(const QString &text);

QString GetString(const QString &section, const QString &key, const QString &defaultValue,
                  int size, const QString &fileName);
// Returns false when the file could not be written or the write was refused; callers of the settings file do
// not examine it (a missing file is reported by the next existence check).
bool WriteString(const QString &section, const QString &key, const QString &value,
                 const QString &fileName);
}
