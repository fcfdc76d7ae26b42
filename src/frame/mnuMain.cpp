/*
 * Holds the program's shared state and the helpers around Settings.ini and the label database. One
 * AppState lives behind State() until ResetState replaces it. ReadSettings fills it from section
 * Settings and turns bad numeric options into defaults plus a report; each distinct problem text
 * is logged and shown once. Labels come from table tblComponents of language.mdb, column
 * "<Language>Value". LabelTexts opens its own connection, to the program folder's database before
 * the main window loads. Relabel, GetLabel and Label instead use the state's connection and
 * recordset: Relabel opens them, runs its callback and closes them again.
 */
#include "frame/mnuMain.h"

#include "frame/frmMain.h"
#include "frame/frmStart.h"
#include "frame/mnuError.h"
#include "frame/ProgramLanguage.h"
#include "frame/mnuINI.h"
#include "platform/AppError.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mnuMain {

namespace {
std::unique_ptr<AppState> &stateHolder()
{
    // Created on first use and then shared by every State() call.
    static std::unique_ptr<AppState> s = std::make_unique<AppState>();
    return s;
}

[[noreturn]] void typeMismatch()
{
    throw AppError(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch"));
}

template<typename T>
T toInteger(const QString &text)
{
    // For qint16, "40000" rounds to 40000 and raises Overflow (error 6); "2.5" becomes 2 and "3.5"
    // becomes 4.
    const double value = std::nearbyint(ToNumber(text)); // rounds half to even by default
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        throw AppError(6, QStringLiteral("Overflow"));
    return static_cast<T>(value);
}

const QString kIni = QStringLiteral("Settings");

// "%1" to "%9" replaced by the arguments in one pass, so an argument holding "%2" stays as it is.
QString filled(const QString &text, const QStringList &args)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        // Takes a single digit only. With args {"a%2", "b"}, "%1 of %2" gives "a%2 of b". A "%3"
        // stays literal, and "%10" gives the first argument followed by "0".
        if (text[i] == QLatin1Char('%') && n >= 1 && n <= args.size()) {
            out += args[n - 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The label database file named by the connection string.
QString labelDatabasePath()
{
    const QString connection = State().LangConnection.ConnectionString;
    const int at = connection.indexOf(QStringLiteral("DBQ="), 0, Qt::CaseInsensitive);
    // From "driver=...;DBQ=C:\x\language.mdb;..." this takes "C:\x\language.mdb". Without "DBQ=",
    // the whole string is returned.
    return at < 0 ? connection : connection.mid(at + 4).section(QLatin1Char(';'), 0, 0);
}

// The language column of the label table for a language, when the table has one.
QString languageColumn(const QStringList &columns, const QString &language)
{
    // The match ignores case, so "english" finds "EnglishValue" and the table's own spelling is
    // returned.
    const QString wanted = language + QStringLiteral("Value");
    for (const QString &column : columns) {
        if (column.compare(wanted, Qt::CaseInsensitive) == 0)
            return column;
    }
    return {};
}

// A numeric option of section Settings: its value, or its default when the value is no
// number (reported once, naming the file, section, key and value). `allowed` (when given)
// names the only values the option may hold; another number is reported as not one of them.
template<typename Convert>
auto numericSetting(const char *key, const QString &value, const QString &Default, Convert convert,
                    const QList<qint16> &allowed = {})
{
    // The order fixes the placeholders: %1 file, %2 section, %3 key, %4 value, %5 default.
    const QStringList args{SettingsPath(), kIni, QString::fromLatin1(key), value, Default};
    try {
        const auto converted = convert(value);
        // "2" for chkSQLcon converts but is not in {0, 1}, so INI_NotAnOption is reported. "x"
        // makes convert throw, and INI_NotANumber is reported instead.
        if (allowed.isEmpty() || allowed.contains(converted))
            return converted;
        ReportSettingsProblem(
            LabelText(QStringLiteral("INI_NotAnOption"),
                      QStringLiteral("Settings.ini (%1), section [%2], key %3: the value \"%4\" is neither 0 nor 1. "
                                     "The program uses %5 until it is corrected: open Settings, set the option "
                                     "and press Apply."),
                      args),
            QStringLiteral("ReadSettings"));
    } catch (const AppError &) {
        ReportSettingsProblem(
            LabelText(QStringLiteral("INI_NotANumber"),
                      QStringLiteral("Settings.ini (%1), section [%2], key %3: the value \"%4\" is not a number. "
                                     "The program uses %5 until it is corrected: open Settings, set the option "
                                     "and press Apply."),
                      args),
            QStringLiteral("ReadSettings"));
    }
    // Reached after either report; the option then holds its converted default.
    return convert(Default);
}
} // namespace

AppState &State()
{
    return *stateHolder();
}

void ResetState()
{
    // Replacing the state also clears ReportedSettingsProblems, so the same problems get reported
    // again.
    stateHolder() = std::make_unique<AppState>();
}

bool Main()
{
    // A second instance stops here without showing the splash.
    if (AppInfo::PreviousInstance())
        return false;
    // The common controls need no initialisation here.
    auto *splash = new frmStart();
    splash->show();
    return true;
}

QString SettingsPath()
{
    return AppInfo::ProgramFile(QStringLiteral("Settings.ini"));
}

double ToNumber(const QString &text)
{
    const QString t = text.trimmed();
    // Empty or blank-only text is a type mismatch, not zero.
    if (t.isEmpty())
        typeMismatch();
    bool ok = false;
    // The system locale is tried first, so "1,5" reads as 1.5 under a comma-decimal locale. If
    // that fails, the C locale accepts "1.5". A non-finite result is refused.
    double value = QLocale::system().toDouble(t, &ok);
    if (!ok)
        value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        typeMismatch();
    return value;
}

qint16 ToInt16(const QString &text)
{
    return toInteger<qint16>(text);
}

qint32 ToInt32(const QString &text)
{
    return toInteger<qint32>(text);
}

void ReadSettings()
{
    AppState &s = State();
    const QString file = SettingsPath();
    // The problem is reported, but reading goes on; every read then gets its default.
    if (ProfileFile::FileAccess(file) == ProfileFile::Access::Unreadable)
        ReportUnreadableSettings(file, QStringLiteral("ReadSettings"));
    const auto read = [&](const char *key, const QString &def, int size = 256) {
        return mnuINI::ReadIni(kIni, QString::fromLatin1(key), def, file, size);
    };
    s.Language = read("cboLanguage", QStringLiteral("English"));
    s.ArchiveAlias = read("txtAlias", QString());
    s.ArchiveHost = read("txtNode", QString());
    s.ArchivePort = read("txtPort", QString());
    s.LocalAET = read("txtAETMe", QString());
    s.ArchiveAET = read("txtAET", QString());
    s.LocalPort = read("txtPortMe", QString());
    // The server list is read whole: a server cut off here would be skipped by the retire.
    s.SQLServerIPs = read("txtSQLIP", QString(), mnuINI::WholeValue);
    const QString zero = QStringLiteral("0");
    // The retire way is chosen by this option: anything but 0 or 1 is a fault of the file.
    s.DirectSQL = numericSetting("chkSQLcon", read("chkSQLcon", zero), zero, ToInt16, {0, 1});
    // VEZ is floored, not rounded: "1.9" gives 1 and "-0.5" gives -1. Any value within qint16 is
    // accepted, because no allowed list is passed.
    s.VEZMode = numericSetting("VEZ", read("VEZ", zero), zero, [](const QString &text) {
        const double vez = std::floor(ToNumber(text));
        if (vez < std::numeric_limits<qint16>::min() || vez > std::numeric_limits<qint16>::max())
            throw AppError(6, QStringLiteral("Overflow"));
        return static_cast<qint16>(vez);
    });
}

double SizeSetting(const QString &key, const QString &value, const QString &Default)
{
    try {
        // Any finite number is accepted; there is no range check.
        return ToNumber(value);
    } catch (const AppError &) {
        ReportSettingsProblem(
            LabelText(QStringLiteral("INI_BadSize"),
                      QStringLiteral("Settings.ini (%1), section [%2], key %3: the value \"%4\" is not a number. "
                                     "The program uses %5 and stores the window's size there when the window closes."),
                      {SettingsPath(), QStringLiteral("Size"), key, value, Default}),
            QStringLiteral("ReadIni"));
        return ToNumber(Default);
    }
}

qint32 PortSetting(const QString &key, const QString &value)
{
    return PortSetting(kIni, key, value);
}

qint32 PortSetting(const QString &section, const QString &key, const QString &value)
{
    bool ok = false;
    const QString t = value.trimmed();
    const int port = t.toInt(&ok);
    // The digits test rejects "+80" and "8 0", which toInt alone might accept. "0" and "65536"
    // pass the test but fail the range and throw. Nothing is reported here; the caller handles it.
    const bool digits = !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    if (digits && ok && port >= 1 && port <= 65535)
        return port;
    throw AppError(ErrorNumber::TypeMismatch,
                   LabelText(QStringLiteral("INI_BadPort"),
                             QStringLiteral("Settings.ini (%1), section [%2], key %3: the value \"%4\" is not a port "
                                            "number from 1 to 65535. Open Settings, correct the port and press Apply."),
                             {SettingsPath(), section, key, value}));
}

void ReportSettingsProblem(const QString &text, const QString &procedure)
{
    AppState &s = State();
    // Duplicates are found by the full text, so the same key with a different bad value is
    // reported again.
    if (s.ReportedSettingsProblems.contains(text))
        return;
    s.ReportedSettingsProblems << text;
    mnuError::WriteErrorLog(text, -1, QStringLiteral("Settings.ini"), procedure);
    MsgBox(text, MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
}

void ReportUnreadableSettings(const QString &fileName, const QString &procedure)
{
    ReportSettingsProblem(
        LabelText(QStringLiteral("INI_Unreadable"),
                  QStringLiteral("Settings.ini cannot be read: %1. The program does not change it and works with "
                                 "default settings. Check that it is a text file that may be read, or restore it "
                                 "from a copy, then start the program again."),
                  {fileName}),
        procedure);
}

QHash<QString, QString> LabelTexts(const QList<std::pair<QString, QString>> &keysAndDefaults)
{
    const AppState &s = State();
    QHash<QString, QString> texts;
    for (const auto &[key, Default] : keysAndDefaults)
        texts.insert(key, Default);
    // Before the main window has loaded, the label connection is not set and the settings
    // are not read yet: the splash reads the program folder's label database in the
    // language that Settings.ini names.
    const bool beforeLoad = s.LangConnection.ConnectionString.isEmpty();
    const QString connectionString =
        beforeLoad ? LabelConnectionString(AppInfo::ProgramFolder()) : s.LangConnection.ConnectionString;
    // Before load, a missing language.mdb simply leaves the English defaults, with no error.
    if (beforeLoad && !QFileInfo::exists(AppInfo::ProgramFile(QStringLiteral("language.mdb"))))
        return texts;
    const QString language = beforeLoad ? ProgramLanguage::FromSettings() : s.Language;
    try {
        AdoConnection connection;
        connection.ConnectionString = connectionString;
        connection.Open();
        AdoRecordset labels;
        labels.Open(QStringLiteral("SELECT * FROM tblComponents"), connection);
        const QString column = languageColumn(labels.ColumnNames(), language);
        if (!column.isEmpty()) {
            for (const auto &entry : keysAndDefaults) {
                labels.SetFilter(QStringLiteral("ComponentName='%1'").arg(entry.first));
                if (!labels.IsEOF()) {
                    const QVariant value = labels.Field(column);
                    // A null cell keeps the default for that key.
                    if (!value.isNull())
                        texts.insert(entry.first, value.toString());
                }
            }
        }
        labels.Close();
        connection.Close();
    } catch (const std::exception &) {
        // Any failure restores every default. The result is then wholly default, never a mix of
        // found and default texts.
        for (const auto &[key, Default] : keysAndDefaults)
            texts.insert(key, Default);
    }
    return texts;
}

namespace {
QString widgetText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(w))
        return box->title();
    // Other widgets carry their text as a window title.
    return w->windowTitle();
}

void setWidgetText(QWidget *w, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    else if (auto *box = qobject_cast<QGroupBox *>(w))
        box->setTitle(text);
    else
        w->setWindowTitle(text);
}
} // namespace

void LabelWidgets(const QList<std::pair<QWidget *, QString>> &widgetsAndKeys)
{
    QList<std::pair<QString, QString>> keys;
    for (const auto &[widget, key] : widgetsAndKeys)
        keys.append({key, widgetText(widget)});
    const QHash<QString, QString> texts = LabelTexts(keys);
    for (const auto &[widget, key] : widgetsAndKeys)
        setWidgetText(widget, texts.value(key));
}

QString LabelText(const QString &key, const QString &Default, const QStringList &args)
{
    // The arguments are also filled into translated texts, so a translation must keep the %n
    // places.
    return filled(LabelTexts({{key, Default}}).value(key, Default), args);
}

bool CheckInI(QWidget *window)
{
    // If the file exists, the settings are read. If it is missing, this logs, updates the main
    // window's status bar when that window exists, and shows MsgText[1] and MsgText[2].
    if (QFileInfo::exists(SettingsPath())) {
        ReadSettings();
        return true;
    }
    mnuError::WriteErrorLog(QStringLiteral("Settings.ini is not available"), -1,
                            window ? window->windowTitle() : QString(), QStringLiteral("CheckInI"));
    if (frmMain *main = frmMain::Instance())
        main->StateBar(false, QString(), window);
    const AppState &s = State();
    MsgBox(s.MsgText[1] + QStringLiteral("\r\n") + s.MsgText[2], MsgBoxStyle::vbOKOnly);
    return false;
}

QString GetLabel(const QString &key, const QString &Default)
{
    AppState &s = State();
    // The state's recordset must already be open, which Relabel does before calling setTexts. A
    // missing row gives the default, while a null cell raises error 94.
    s.LabelRecordset.SetFilter(QStringLiteral("ComponentName='%1'").arg(key));
    if (s.LabelRecordset.IsEOF())
        return Default;
    const QVariant value = s.LabelRecordset.Field(s.Language + QStringLiteral("Value"));
    if (value.isNull())
        throw AppError(94, QStringLiteral("Invalid use of Null: the label database %1 holds no %2 text for the key %3")
                               .arg(labelDatabasePath(), s.Language, key));
    return value.toString();
}

QString LabelConnectionString(const QString &programFolder)
{
    return QStringLiteral("driver=microsoft access driver (*.mdb);DBQ=") + QDir(programFolder).filePath(QStringLiteral("language.mdb"));
}

void ReportError(long number, const QString &description, const QString &where, const QString &procedure)
{
    mnuError::WriteErrorLog(description, number, where, procedure);
    MsgBox(ErrorBoxText(number, description), MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
}

QString ErrorBoxText(long number, const QString &description)
{
    QString text = QString::number(number) + QStringLiteral(" - ") + description;
    if (number == ErrorNumber::DicomError)
        text += QStringLiteral("\r\n\r\n") +
                LabelText(QStringLiteral("Net_WhatToCheck"),
                          QStringLiteral("Please check the node's host, port and AE title in the settings (menu "
                                         "Settings), and whether the node is running."));
    return text;
}

bool Relabel(const std::function<void()> &setTexts, const std::function<QString()> &where, const QString &procedure)
{
    AppState &s = State();
    const auto closeAll = [&s] {
        s.LabelRecordset.Close();
        s.LangConnection.Close();
    };
    try {
        try {
            // Both the connection and the recordset are closed again by closeAll, on success and
            // on every failure.
            s.LangConnection.Open();
            // The language from the settings names a column of the table; it is used only
            // when the table has that column, never put into the query as it stands.
            s.LabelRecordset.Open(QStringLiteral("SELECT * FROM tblComponents"), s.LangConnection);
        } catch (const AppError &e) {
            // When no database path can be named, the original error is rethrown unchanged.
            if (labelDatabasePath().isEmpty())
                throw;
            throw AppError(e.number(), e.description() + LabelText(QStringLiteral("LNG_Unreadable"),
                                                                   QStringLiteral(" (label database %1: restore "
                                                                                  "language.mdb from the installation)"),
                                                                   {labelDatabasePath()}));
        }
        // An unknown language raises 3265 and lists the languages found. For columns
        // "EnglishValue" and "GermanValue", the list reads "English, German".
        if (languageColumn(s.LabelRecordset.ColumnNames(), s.Language).isEmpty()) {
            QStringList languages;
            for (const QString &column : s.LabelRecordset.ColumnNames()) {
                if (column.endsWith(QStringLiteral("Value"), Qt::CaseInsensitive))
                    languages << column.chopped(5);
            }
            throw AppError(3265, LabelText(QStringLiteral("LNG_NoLanguage"),
                                           QStringLiteral("Settings.ini (%1), section [%2], key %3: \"%4\" is not a "
                                                          "language of the label database %5 (%6). Open Settings, "
                                                          "choose the language and press Apply."),
                                           {SettingsPath(), kIni, QStringLiteral("cboLanguage"), s.Language,
                                            labelDatabasePath(), languages.join(QStringLiteral(", "))}));
        }
        // setTexts runs only once the language column is confirmed, so the field lookup in
        // GetLabel finds it.
        setTexts();
        closeAll();
        return true;
    } catch (const AppError &e) {
        // where is evaluated only when an error is reported.
        ReportError(e.number(), e.description(), where ? where() : QString(), procedure);
    } catch (const std::exception &e) {
        ReportError(ErrorNumber::DatabaseError, QString::fromLocal8Bit(e.what()), where ? where() : QString(), procedure);
    }
    closeAll();
    return false;
}

QString Label(const QString &key, const QString &Default, const QString &procedure)
{
    QString text = Default;
    // If Relabel fails before the lambda assigns, text keeps Default.
    Relabel([&] { text = GetLabel(key, Default); },
            [] {
                const frmMain *main = frmMain::Instance();
                return main ? main->StatusText() : QString();
            },
            procedure);
    return text;
}

} // namespace mnuMain
