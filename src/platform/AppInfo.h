#pragma once
// What the program knows about itself: its folder (where Settings.ini, language.mdb,
// Log/ and the manuals live), its version, its title, whether another instance runs,
// and how it ends.
#include <QString>
#include <functional>

namespace AppInfo {
// The folder of the executable; tests point it at a folder of their own.
QString ProgramFolder();
void SetProgramFolder(const QString &folder);
// A file in the program folder.
QString ProgramFile(const QString &name);

int VersionMajor();
int VersionMinor();
int VersionRevision();
// "major.minor.revision", each a decimal integer.
QString VersionText();

// The application title shown by every message box without a title of its own.
QString Title();
void SetTitle(const QString &title);

// Decided once, at the first call: true when another instance of the program with the
// same program folder is running. The first instance holds a lock until it ends.
bool PreviousInstance();

// Ends the program at once. Tests install a handler instead (it must not return into
// code that assumes the program is gone; the handler usually throws or records).
[[noreturn]] void EndProgram();
void SetEndHandler(std::function<void()> handler);
}
