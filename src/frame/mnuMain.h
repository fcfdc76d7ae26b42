#pragma once
// The main module: the start-up procedure, the process-wide application state, the
// settings values, the label lookup and the settings-file guard.
#include "platform/Ado.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class StudyForm;
class DicomViewer;
class ToolkitGlobal;

namespace mnuMain {

// The application state: one record for the whole run. Each field has its writers
// (named beside it); everything else only reads it.
struct AppState {
    // Settings values, written by ReadSettings (SQLServerIPs also by the main window's load).
    QString Language = QStringLiteral("English");
    QString ArchiveAlias;
    QString ArchiveHost;
    QString ArchivePort; // text; converted to a 32-bit integer at each use
    QString ArchiveAET;
    QString LocalAET;
    QString LocalPort; // text; converted to a 32-bit integer at each use
    QString SQLServerIPs;
    qint16 DirectSQL = 0;
    qint16 VEZMode = 0;

    // Destination of the next send: -1 the archive node, 0 the node chosen in the Send-to menu.
    qint16 SendMode = -1;
    QString TargetHost;
    QString TargetPort;
    QString TargetAET;

    // Study windows: the one last clicked, dropped on or retrieved into, and its viewer.
    QPointer<StudyForm> ActiveForm;
    QPointer<DicomViewer> ActiveViewer;
    // The window whose cut images wait to be pasted.
    QPointer<StudyForm> SourceForm;
    qint16 WindowCount = 0;
    qint16 StudyNumber = 0;
    bool OriginalOpen = false;

    // Viewer mouse logic.
    qint32 LastMouseX = 0;
    qint32 LastMouseY = 0;
    qint16 AnchorIndex = 0;
    qint16 RangeIndex = 0;
    qint16 AnchorWindow = 0;
    bool PopupFromMenu = false;

    // Label tables: MsgText 1..16, StatebarText 0..8 (7 is the idle text), GridLabels 2..8.
    std::array<QString, 17> MsgText;
    std::array<QString, 9> StatebarText;
    std::array<QString, 9> GridLabels;

    // The label database (connection string set by the main window's load; open only
    // during a relabelling) and the archive's SQL Server connection.
    AdoConnection LangConnection;
    AdoRecordset LabelRecordset;
    AdoConnection SqlConn;

    // Problems with the settings file already reported in this run (each is reported once).
    QStringList ReportedSettingsProblems;

    // New UIDs and the node check; made on first use.
    std::shared_ptr<ToolkitGlobal> DicomGlobalObj;
};

AppState &State();
// Puts every field back to its start value (tests).
void ResetState();

// The start-up procedure: ends at once when another instance runs, otherwise shows the
// splash. Returns false when the program is to end without running.
bool Main();

// Path of Settings.ini in the program folder.
QString SettingsPath();

// Loads the ten keys of section Settings into the application state, each as soon as
// it is read. A chkSQLcon or VEZ value that is not a number, or a chkSQLcon other than 0
// or 1, gets its default "0" for this run and is reported once (file, section, key and value), so start-up and the settings
// dialog go on and the operator can repair it. A file that is there but cannot be read is
// reported once as well; its keys then give their defaults.
void ReadSettings();

// A window size (twips) held by a key of section Size: the value as a number, or Default's
// when the value is not a number (reported once: file, section, key and value).
double SizeSetting(const QString &key, const QString &value, const QString &Default);

// The port number held by a key of section Settings, as every user converts it. A value
// that is not a whole number from 1 to 65535 raises AppError 13 whose description names
// the file, the section, the key and the value and says how to repair it.
qint32 PortSetting(const QString &key, const QString &value);
// The same for a key of another section (the node list's ports).
qint32 PortSetting(const QString &section, const QString &key, const QString &value);

// Reports a problem of the settings file once per run (the same problem text is not shown
// again): one log line with the procedure text, one critical box titled "Vantrel".
void ReportSettingsProblem(const QString &text, const QString &procedure);
// The report for a settings file that is there but cannot be read; once per run.
void ReportUnreadableSettings(const QString &fileName, const QString &procedure);

// A text of the label table in the current language, looked up on its own, outside any
// relabelling; %1, %2, ... in it are filled from args. The default (filled the same way)
// when the label database, the language column or the key is missing; nothing is reported.
QString LabelText(const QString &key, const QString &Default, const QStringList &args = {});
// Several texts of the label table at once, with one read of the label database: each key's
// text in the current language, or its default, as LabelText gives them (without filling).
// Before the main window has set the label connection (the splash), the label database of
// the program folder is read in the language of Settings.ini.
QHash<QString, QString> LabelTexts(const QList<std::pair<QString, QString>> &keysAndDefaults);
// Labels a window that has no relabelling of its own, with one read of the label database:
// each widget (a label, a button or check box, a group box, or a window for its caption)
// takes the text of its key, its current text being the default.
void LabelWidgets(const QList<std::pair<QWidget *, QString>> &widgetsAndKeys);

// True when Settings.ini exists (the settings are then re-read). Otherwise logs
// "Settings.ini is not available", ends the busy state of the window, shows MSG_1 and
// MSG_2 and returns false without touching the settings values.
bool CheckInI(QWidget *window);

// The current language's text of the key, or Default when the label table has no row
// for it. Only inside a relabelling. A row without a value in the language column
// raises AppError (94, "Invalid use of Null").
QString GetLabel(const QString &key, const QString &Default);

// One relabelling: opens the label database, queries the current language's column,
// runs setTexts (which calls GetLabel), and closes recordset and connection. A failure
// anywhere is logged with where() and procedure, shown as a critical box titled
// "Vantrel", and what was opened is closed (closing what is not open does nothing, so
// the box appears once). Returns false after a failure.
bool Relabel(const std::function<void()> &setTexts, const std::function<QString()> &where,
             const QString &procedure);

// One label of the current language, looked up outside a relabelling; Default when the
// label table has no row for it or cannot be read (that failure is reported as a
// relabelling's is, with the procedure text).
QString Label(const QString &key, const QString &Default, const QString &procedure);

// The connection string of the label database for a program folder.
QString LabelConnectionString(const QString &programFolder);

// The common trap: logs the error and shows "number - description" critical, titled "Vantrel".
void ReportError(long number, const QString &description, const QString &where, const QString &procedure);
// The text of a critical error box: the number, " - " and the description; a failure of a
// DICOM peer gets one more sentence on what the operator checks.
QString ErrorBoxText(long number, const QString &description);

// A text converted to a number: a decimal number (the system's decimal
// separator or ".") with blanks around it allowed; anything else raises AppError 13.
double ToNumber(const QString &text);
// ToNumber rounded to a 16-bit integer (banker's rounding: halves go to the even number);
// out of range raises AppError 6 ("Overflow").
qint16 ToInt16(const QString &text);
qint32 ToInt32(const QString &text);

} // namespace mnuMain
