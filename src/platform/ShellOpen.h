#pragma once
// Asks the desktop to open a document, a web address or a mail address with the program
// the user chose for that kind, without waiting for it (as the Windows shell's "Open" does).
// The target is never turned into a command line: it goes to the desktop as one address.
//
// Tests install a handler that records each request and answers it, so nothing is opened.
#include <QString>
#include <QUrl>

#include <functional>

// Hands the target to the desktop (or to the installed handler). Returns whether the
// desktop accepted the request; whether a program really opened it is not known.
bool ShellOpen(const QString &target);

// The address the desktop gets for a target: a text that starts with a scheme ("mailto:",
// "https:") is that address, blanks after the colon dropped as the Windows shell drops
// them ("mailto: a@b" is "mailto:a@b"); a text starting with "www." is a web page over
// https; anything else is a file path, blanks and all.
QUrl ShellUrl(const QString &target);

// Replaces the desktop, e.g. in tests; an empty function restores it.
void SetShellOpenHandler(std::function<bool(const QString &)> handler);
