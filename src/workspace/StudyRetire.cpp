#include "workspace/StudyRetire.h"
#include "frame/ProgramLanguage.h"

#include "dicom/AttributeCollection.h"
#include "dicom/DicomViewer.h"
#include "dicom/DimseConnection.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "workspace/StudyOps.h"
#include "workspace/StudySend.h"
#include "workspace/frmOriginal.h"

#include <QPushButton>
#include <QRegularExpression>

namespace {

QString mainStatusText() {
    const frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}

void stateBar(bool busy, const QString &text, QWidget *frm) {
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}

QString unsentWorkText() {
    return ProgramLanguage::Text(QStringLiteral("MSG_UnsentWork"),
                                 QStringLiteral("Study windows still hold images that were not sent. Send them before "
                                                "the original study is retired."));
}

// The Study Instance UID goes into an SQL statement and a request: only a valid UID does.
void requireStudyUID(const QString &uid) {
    static const QRegularExpression valid(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    if (uid.isEmpty() || uid.size() > 64 || !valid.match(uid).hasMatch())
        throw AppError(5, QStringLiteral("The original study has no valid Study Instance UID (\"%1\")").arg(uid));
}

} // namespace

namespace mnuMain {

bool OtherWindowsHoldUnsentImages(const StudyForm *except) {
    for (const StudyForm *form : StudyForm::LoadedForms())
        if (form != except && form->HasUnsentImages())
            return true;
    return false;
}

bool OriginalDueForRetire() {
    const frmOriginal *original = frmOriginal::Instance();
    return original && original->dcmViewer->Images().Count() == 0 && !OtherWindowsHoldUnsentImages(nullptr);
}

void ShowRetireWaiting() {
    const frmOriginal *original = frmOriginal::Instance();
    frmMain *main = frmMain::Instance();
    if (!main || !original || original->dcmViewer->Images().Count() != 0 || !OtherWindowsHoldUnsentImages(nullptr))
        return;
    main->StatusBarPanel(2)->setText(
        ProgramLanguage::Text(QStringLiteral("Statebar_RetireWaits"),
                              QStringLiteral("The original study is retired once the other study windows are sent.")));
}

QString RetireConnectionString(const QString &server) {
    return QStringLiteral("driver={SQL Server};server=") + server + QStringLiteral(";uid=P991;pwd=") +
           QStringLiteral("QmRnTp847") + QStringLiteral(";database=ZOVDB2");
}

QString RetireStatement(const QString &studyUID) {
    return QStringLiteral("Update tblStudies set fKeyStatusID = -1 where StudyUID = '") + studyUID + QStringLiteral("'");
}

void RetireStudy(const QString &studyUID) {
    AppState &s = State();
    requireStudyUID(studyUID);
    if (s.DirectSQL == 1) {
        long updated = 0;
        bool counted = true;
        for (const QString &server : s.SQLServerIPs.split(QLatin1Char(';'))) {
            s.SqlConn.ConnectionString = RetireConnectionString(server);
            s.SqlConn.Open();
            const long rows = s.SqlConn.Execute(RetireStatement(studyUID));
            s.SqlConn.Close();
            if (rows < 0)
                counted = false;
            else
                updated += rows;
        }
        if (counted && updated == 0)
            throw AppError(ErrorNumber::DatabaseError,
                           QStringLiteral("No server of \"%1\" holds the study %2; nothing was retired.")
                               .arg(s.SQLServerIPs, studyUID));
        return;
    }
    AttributeSet request;
    request.Attributes().Add(0x0019, 0x0010, QStringLiteral("ZUZUZIV"));
    request.Attributes().Add(0x0019, 0x0020, s.SQLServerIPs);
    request.Attributes().Add(0x0019, 0x0030, studyUID);
    if (!s.DicomGlobalObj)
        s.DicomGlobalObj = std::make_shared<ToolkitGlobal>();
    DimseConnection connection;
    connection.OpenAssociation(s.ArchiveHost, ToInt32(s.ArchivePort), s.LocalAET, s.ArchiveAET);
    connection.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"), s.DicomGlobalObj->MakeUID(), 10, request);
}

} // namespace mnuMain

// ---- frmOriginal -------------------------------------------------------------------------

void frmOriginal::wireStudyButtons() {
    connect(cmdSend, &QPushButton::clicked, this, &frmOriginal::cmdSend_Click);
    connect(cmdBIN, &QPushButton::clicked, this, &frmOriginal::cmdBIN_Click);
}

bool frmOriginal::HideStudy() {
    mnuMain::AppState &s = mnuMain::State();
    try {
        mnuMain::RetireStudy(txtStudyDate->Tag());
        setTag(QStringLiteral("Send"));
        return true;
    } catch (const std::exception &e) {
        if (s.SqlConn.State() == AdoState::adStateOpen)
            s.SqlConn.Close();
        const auto *app = dynamic_cast<const AppError *>(&e);
        const long number = app ? app->number() : ErrorNumber::DicomError;
        const QString description = app ? app->description() : QString::fromLocal8Bit(e.what());
        MsgBox(s.MsgText[15] + QStringLiteral("\r\n") + QString::number(number) + QStringLiteral(" - ") + description,
               MsgBoxStyle::vbCritical);
        mnuError::WriteErrorLog(description, number, QStringLiteral("frmOriginal"), QStringLiteral("SendToBIN"));
        return false;
    }
}

void frmOriginal::cmdBIN_Click() {
    mnuMain::AppState &s = mnuMain::State();
    if (mnuMain::OtherWindowsHoldUnsentImages(this)) {
        mnuError::WriteErrorLog(unsentWorkText(), 5, QStringLiteral("frmOriginal"), QStringLiteral("SendToBIN"));
        MsgBox(s.MsgText[15] + QStringLiteral("\r\n") + unsentWorkText(), MsgBoxStyle::vbCritical);
        return;
    }
    if (MsgBox(s.MsgText[13], MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion) == MsgBoxResult::vbNo)
        return;
    if (HideStudy())
        MsgBox(s.MsgText[14], MsgBoxStyle::vbOKOnly | MsgBoxStyle::vbInformation);
}

void frmOriginal::cmdSend_Click() {
    mnuMain::AppState &s = mnuMain::State();
    s.SendMode = -1;
    const QString oldStudy = txtStudyDate->Tag();
    QString newStudy;
    try {
        if (mnuMain::OtherWindowsHoldUnsentImages(this))
            throw AppError(5, unsentWorkText());
        // Checked before anything is sent: a study that cannot be retired is not resent.
        requireStudyUID(oldStudy);
        const QStringList servers = s.SQLServerIPs.split(QLatin1Char(';'));
        stateBar(true, s.StatebarText[0], this);
        if (s.DirectSQL == 1) {
            for (const QString &server : servers) {
                stateBar(true, s.StatebarText[0], this);
                s.SqlConn.ConnectionString = mnuMain::RetireConnectionString(server);
                s.SqlConn.Open();
                s.SqlConn.Close();
            }
        }
        if (!mnuMain::SendStudy(this))
            return;
        newStudy = dcmViewer->Images().Item(1)->StudyUID().toString();
        stateBar(true, s.StatebarText[8], this);
        mnuMain::RetireStudy(oldStudy);
        if (s.SqlConn.State() == AdoState::adStateOpen)
            s.SqlConn.Close();
    } catch (const std::exception &e) {
        if (s.SqlConn.State() == AdoState::adStateOpen)
            s.SqlConn.Close();
        const auto *app = dynamic_cast<const AppError *>(&e);
        const long number = app ? app->number() : ErrorNumber::DicomError;
        QString description = app ? app->description() : QString::fromLocal8Bit(e.what());
        if (!newStudy.isEmpty())
            description += QStringLiteral(" - The study was stored as the new study %1; the original study %2 was not "
                                          "retired (Delete Study retires it).")
                               .arg(newStudy, oldStudy);
        mnuError::WriteErrorLog(description, number, mainStatusText(), QStringLiteral("cmdSend_click"));
        MsgBox(QString::number(number) + QStringLiteral(" - ") + description, MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
        stateBar(false, QString(), this);
        return;
    }
    setTag(QStringLiteral("Send"));
    // The window now shows the new study: a later Update or Delete Study refers to it.
    txtStudyDate->setTag(newStudy);
    mnuMain::FillFields(this, dcmViewer->Images().Item(1));
    stateBar(false, QString(), this);
    MsgBox(s.MsgText[6], MsgBoxStyle::vbOKOnly);
}
