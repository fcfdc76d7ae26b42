#pragma once
// The program's language beyond the label table: the toolkit's own texts (the buttons of
// message boxes and dialogs, the calendar) and the format of dates follow the language
// chosen in Settings.ini, not the system's language.
#include <QString>

namespace ProgramLanguage {
// The language key of Settings.ini ("English" when absent).
QString FromSettings();
// Installs the toolkit's translation for the language and makes its locale the default one:
// "Deutsch" gives German texts and German dates; any other language keeps English texts and
// the system's date format. Returns false when the translation file was not found.
bool Apply(const QString &language);
}
