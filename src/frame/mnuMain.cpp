#include "frame/mnuMain.h"

#include "frame/frmMain.h"
#include "frame/frmStart.h"
#include "frame/mnuError.h"
#include "frame/mnuINI.h"
#include "platform/AppError.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <limits>

namespace mnuMain {

namespace {
std::unique_ptr<AppState> &stateHolder()
{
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
    const double value = std::nearbyint(ToNumber(text)); // rounds half to even by default
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        throw AppError(6, QStringLiteral("Overflow"));
    return static_cast<T>(value);
}

const QString kIni = QStringLiteral("Settings");
} // namespace

AppState &State()
{
    return *stateHolder();
}

void ResetState()
{
    stateHolder() = std::make_unique<AppState>();
}

bool Main()
{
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
    if (t.isEmpty())
        typeMismatch();
    bool ok = false;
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
    const auto read = [&](const char *key, const QString &def) { return mnuINI::ReadIni(kIni, QString::fromLatin1(key), def, file, 256); };
    s.Language = read("cboLanguage", QStringLiteral("English"));
    s.ArchiveAlias = read("txtAlias", QString());
    s.ArchiveHost = read("txtNode", QString());
    s.ArchivePort = read("txtPort", QString());
    s.LocalAET = read("txtAETMe", QString());
    s.ArchiveAET = read("txtAET", QString());
    s.LocalPort = read("txtPortMe", QString());
    s.SQLServerIPs = read("txtSQLIP", QString());
    s.DirectSQL = ToInt16(read("chkSQLcon", QStringLiteral("0")));
    const double vez = std::floor(ToNumber(read("VEZ", QStringLiteral("0"))));
    if (vez < std::numeric_limits<qint16>::min() || vez > std::numeric_limits<qint16>::max())
        throw AppError(6, QStringLiteral("Overflow"));
    s.VEZMode = static_cast<qint16>(vez);
}

bool CheckInI(QWidget *window)
{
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
    s.LabelRecordset.SetFilter(QStringLiteral("ComponentName='%1'").arg(key));
    if (s.LabelRecordset.IsEOF())
        return Default;
    const QVariant value = s.LabelRecordset.Field(s.Language + QStringLiteral("Value"));
    if (value.isNull())
        throw AppError(94, QStringLiteral("Invalid use of Null"));
    return value.toString();
}

QString LabelConnectionString(const QString &programFolder)
{
    return QStringLiteral("driver=microsoft access driver (*.mdb);DBQ=") + QDir(programFolder).filePath(QStringLiteral("language.mdb"));
}

void ReportError(long number, const QString &description, const QString &where, const QString &procedure)
{
    mnuError::WriteErrorLog(description, number, where, procedure);
    MsgBox(QString::number(number) + QStringLiteral(" - ") + description, MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
}

bool Relabel(const std::function<void()> &setTexts, const std::function<QString()> &where, const QString &procedure)
{
    AppState &s = State();
    const auto closeAll = [&s] {
        s.LabelRecordset.Close();
        s.LangConnection.Close();
    };
    try {
        s.LangConnection.Open();
        s.LabelRecordset.Open(QStringLiteral("SELECT ComponentName, %1Value FROM tblComponents").arg(s.Language), s.LangConnection);
        setTexts();
        closeAll();
        return true;
    } catch (const AppError &e) {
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
    Relabel([&] { text = GetLabel(key, Default); },
            [] {
                const frmMain *main = frmMain::Instance();
                return main ? main->StatusText() : QString();
            },
            procedure);
    return text;
}

} // namespace mnuMain
