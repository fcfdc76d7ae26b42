/*
 * Retires an original study in the archive and drives the original-study window's Delete Study and
 * Update Study buttons. RetireStudy checks the UID and then either runs an update on every SQL
 * server through onEachServer, which does each server's work off the user-interface thread and
 * builds a per-server report on failure, or sends a private DICOM request to the archive node.
 * frmOriginal keeps a list of every object it received and whether it was stored, so
 * ConfirmDiscarded and ConfirmDelete can count what retiring would hide. cmdSend_Click sends and
 * then retires, and the fields storedStudy_ and originalRetired_ let a later press retry only the
 * retire.
 */
#include "workspace/StudyRetire.h"

#include "dicom/AttributeCollection.h"
#include "dicom/DicomInternal.h"
#include "dicom/DicomViewer.h"
#include "dicom/DimseConnection.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/NetworkBusy.h"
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
#include <QSet>

#include <functional>

namespace {

QString mainStatusText() {
    const frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}

// Does nothing without a main window.
void stateBar(bool busy, const QString &text, QWidget *frm) {
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}

QString label(const char *key, const char *Default) {
    return mnuMain::LabelText(QLatin1String(key), QString::fromUtf8(Default));
}

QString unsentWorkText() {
    return label("Retire_UnsentWindows",
                 "Study windows still hold images that were not sent. Send them before the original study is retired.");
}

// The number and description of an error that reached a trap.
std::pair<long, QString> errorParts(const std::exception &e) {
    // An AppError keeps its own number; any other exception is reported as a DICOM error with its
    // what() text.
    if (const auto *app = dynamic_cast<const AppError *>(&e))
        return {app->number(), app->description()};
    return {ErrorNumber::DicomError, QString::fromLocal8Bit(e.what())};
}

void closeSqlConn() {
    mnuMain::AppState &s = mnuMain::State();
    // Closes only an open connection, so every error path can call it whatever state the failed
    // work left behind.
    if (s.SqlConn.State() == AdoState::adStateOpen)
        s.SqlConn.Close();
}

// The Study Instance UID goes into an SQL statement and a request: only a valid UID does.
void requireStudyUID(const QString &uid) {
    // Digit groups joined by single dots: "1.2.840" passes; an empty UID, "1..2", "1.2." or one
    // longer than 64 characters raises error 5.
    static const QRegularExpression valid(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    if (uid.isEmpty() || uid.size() > 64 || !valid.match(uid).hasMatch())
        throw AppError(5, mnuMain::LabelText(QStringLiteral("Err_OriginalWithoutStudyUID"),
                                             QStringLiteral("The original study has no valid Study Instance UID (\"%1\")"), {uid}));
}

// Runs `work` for each server of SQLServerIPs in list order, each off the user-interface
// thread while the status shows `text` with the server. `work` returns what was done on
// its server. A failure raises AppError: its description is the error followed by one line
// per server (done, failed, not tried).
void onEachServer(const QString &text, QWidget *frm, const std::function<QString(const QString &)> &work) {
    // "a;b" gives two servers, worked on in that order.
    const QStringList servers = mnuMain::State().SQLServerIPs.split(QLatin1Char(';'));
    QStringList outcome;
    for (int i = 0; i < servers.size(); ++i) {
        const QString &server = servers.at(i);
        // With three servers the second shows as "text (b, 2 / 3) ...".
        stateBar(true, QStringLiteral("%1 (%2, %3 / %4) ...").arg(text, server).arg(i + 1).arg(servers.size()), frm);
        try {
            QString done;
            // The lambda writes into done by reference, so the result is read here on this thread
            // once the work has returned.
            Dicom::runBlocking([&] { done = work(server); });
            outcome << done;
        } catch (const std::exception &e) {
            // Closed first, so a connection the failed work left open does not outlive the error.
            closeSqlConn();
            const auto [number, description] = errorParts(e);
            // With servers a, b and c and a failure on b, the report lists a's result, b's failure
            // with its number, and c as not tried.
            outcome << label("Retire_ServerFailed", "Server \"%1\": failed: %2")
                           .arg(server, QString::number(number) + QStringLiteral(" - ") + description);
            for (int j = i + 1; j < servers.size(); ++j)
                outcome << label("Retire_ServerNotTried", "Server \"%1\": not tried.").arg(servers.at(j));
            // Servers before the failing one keep their changes; the raised description carries
            // the full report.
            throw AppError(number, description + QStringLiteral("\r\n") + outcome.join(QStringLiteral("\r\n")));
        }
    }
}

} // namespace

namespace mnuMain {

bool OtherWindowsHoldUnsentImages(const StudyForm *except) {
    // A null except means that every loaded window counts.
    for (const StudyForm *form : StudyForm::LoadedForms())
        if (form != except && form->HasUnsentImages())
            return true;
    return false;
}

bool OriginalDueForRetire() {
    const frmOriginal *original = frmOriginal::Instance();
    // False when no original-study window is loaded.
    return original && original->dcmViewer->Images().Count() == 0 && !OtherWindowsHoldUnsentImages(nullptr);
}

void ShowRetireWaiting() {
    const frmOriginal *original = frmOriginal::Instance();
    frmMain *main = frmMain::Instance();
    // Writes the status only in the waiting case: an empty original window while other windows
    // still hold unsent images.
    if (!main || !original || original->dcmViewer->Images().Count() != 0 || !OtherWindowsHoldUnsentImages(nullptr))
        return;
    main->StatusBarPanel(2)->setText(
        mnuMain::LabelText(QStringLiteral("Statebar_RetireWaits"),
                              QStringLiteral("The original study is retired once the other study windows are sent.")));
}

QString RetireConnectionString(const QString &server) {
    // The server name is the only part that varies between servers.
    return QStringLiteral("driver={SQL Server};server=") + server + QStringLiteral(";uid=P991;pwd=") +
           QStringLiteral("QmRnTp847") + QStringLiteral(";database=ZOVDB2");
}

QString RetireStatement(const QString &studyUID) {
    // The UID is placed between quotes as it stands; RetireStudy lets only a checked UID reach
    // this point.
    return QStringLiteral("Update tblStudies set fKeyStatusID = -1 where StudyUID = '") + studyUID + QStringLiteral("'");
}

void RetireStudy(const QString &studyUID, QWidget *statusWindow) {
    AppState &s = State();
    // Checked before either path, so an invalid UID never reaches SQL or the network.
    requireStudyUID(studyUID);
    if (s.DirectSQL == 1) {
        long updated = 0;
        // Turns false when any server reports a negative row count, which means the count is
        // unknown; the "no server holds it" error is then not raised.
        bool counted = true;
        QStringList outcome;
        const QString done = label("Retire_ServerDone", "Server \"%1\": the original study was retired.");
        const QString notHeld = label("Retire_ServerNotHeld", "Server \"%1\": holds no such study, nothing was changed.");
        onEachServer(s.StatebarText[8], statusWindow, [&](const QString &server) {
            s.SqlConn.ConnectionString = RetireConnectionString(server);
            s.SqlConn.Open();
            const long rows = s.SqlConn.Execute(RetireStatement(studyUID));
            s.SqlConn.Close();
            if (rows < 0)
                counted = false;
            else
                updated += rows;
            // A server where no row changed is reported as not holding the study, rather than as
            // failed.
            outcome << (rows == 0 ? notHeld : done).arg(server);
            return outcome.last();
        });
        // Reached only after every server succeeded: with two servers updating 0 and 0 rows the
        // call raises, with 0 and 1 it does not.
        if (counted && updated == 0)
            throw AppError(ErrorNumber::DatabaseError,
                           label("Retire_NoServerHolds", "No server of \"%1\" holds the study %2: nothing was retired.")
                                   .arg(s.SQLServerIPs, studyUID) +
                               QStringLiteral("\r\n") + outcome.join(QStringLiteral("\r\n")));
        return;
    }
    // The busy status stays up after the request; the callers clear it.
    stateBar(true, s.StatebarText[8], statusWindow);
    AttributeSet request;
    // Private group 0019: (0019,0010) carries the creator value, then the server list and the UID
    // of the study to retire.
    request.Attributes().Add(0x0019, 0x0010, QStringLiteral("ZUZUZIV"));
    request.Attributes().Add(0x0019, 0x0020, s.SQLServerIPs);
    request.Attributes().Add(0x0019, 0x0030, studyUID);
    // Created on first use and kept in the shared state for later calls.
    if (!s.DicomGlobalObj)
        s.DicomGlobalObj = std::make_shared<ToolkitGlobal>();
    // Each request gets a fresh UID.
    const QString requestUID = s.DicomGlobalObj->MakeUID();
    // The blocking lambda reads these locals rather than the shared state while it runs off the
    // user-interface thread.
    const QString host = s.ArchiveHost;
    const long port = PortSetting(QStringLiteral("txtPort"), s.ArchivePort);
    const QString callingAE = s.LocalAET;
    const QString calledAE = s.ArchiveAET;
    Dicom::runBlocking([&] {
        DimseConnection connection;
        connection.OpenAssociation(host, port, callingAE, calledAE);
        connection.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"), requestUID, 10, request);
    });
}

} // namespace mnuMain

// ---- frmOriginal -------------------------------------------------------------------------

namespace {
// IndexOf returns 0 for an object that is absent, so any non-zero value means the window holds it
// in its images or its presentation states.
bool holds(const StudyForm *window, const ViewerImagePtr &object) {
    return window->dcmViewer->Images().IndexOf(object) != 0 || window->dcmPRs->Images().IndexOf(object) != 0;
}
} // namespace

void frmOriginal::wireStudyButtons() {
    connect(cmdSend, &QPushButton::clicked, this, &frmOriginal::cmdSend_Click);
    connect(cmdBIN, &QPushButton::clicked, this, &frmOriginal::cmdBIN_Click);
}

void frmOriginal::FixRetrievedStudy() {
    // The retrieved identity is set once; later calls only add objects that are new.
    if (retrievedStudy_.isEmpty()) {
        for (const DicomViewer *viewer : {dcmViewer, dcmPRs})
            if (retrievedStudy_.isEmpty() && viewer->Images().Count() > 0) {
                const ViewerImagePtr first = viewer->Images().Item(1);
                retrievedStudy_ = first->StudyUID().toString();
                retrievedName_ = first->Name().toString().replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed();
                retrievedPatientID_ = first->PatientID().toString();
                retrievedDate_ = first->Attributes().Item(0x0008, 0x0020).ValueText();
            }
        // With neither viewer holding objects, the identity comes from the fields and the date
        // field's tag.
        if (retrievedStudy_.isEmpty()) {
            retrievedStudy_ = txtStudyDate->Tag();
            retrievedName_ = (txtPatSurename->text() + QLatin1Char(' ') + txtPatName->text()).trimmed();
            retrievedPatientID_ = txtPatID->text();
            retrievedDate_ = txtStudyDate->text();
        }
    }
    // The objects already listed, looked up once each (a study has thousands).
    QSet<const ViewerImage *> known;
    // Objects already freed drop out of the lookup set, but their entries stay in received_.
    for (const Received &r : received_)
        if (const ViewerImagePtr object = r.object.lock())
            known.insert(object.get());
    for (const DicomViewer *viewer : {dcmViewer, dcmPRs})
        for (const ViewerImagePtr &object : viewer->Images())
            if (!known.contains(object.get())) {
                known.insert(object.get());
                // New objects are appended as not stored, flagged as states when they come from
                // dcmPRs.
                received_.append(Received{object, viewer == dcmPRs, false});
            }
}

void frmOriginal::NoteStored(const StudyForm *window) {
    // Static, and does nothing without an original window or with a null window.
    frmOriginal *original = Instance();
    if (!original || !window)
        return;
    for (Received &r : original->received_)
        if (const ViewerImagePtr object = r.object.lock(); object && holds(window, object))
            r.stored = true;
}

frmOriginal::Discarded frmOriginal::DiscardedObjects() const {
    Discarded discarded;
    const QList<StudyForm *> windows = StudyForm::LoadedForms();
    // Counts objects that are neither stored nor held by any loaded window; an object already
    // freed is counted as discarded.
    for (const Received &r : received_) {
        if (r.stored)
            continue;
        const ViewerImagePtr object = r.object.lock();
        if (object && std::any_of(windows.cbegin(), windows.cend(), [&object](const StudyForm *w) { return holds(w, object); }))
            continue;
        ++(r.state ? discarded.states : discarded.images);
    }
    return discarded;
}

int frmOriginal::MissingObjects() const {
    const TransferReport &r = dcmViewer->Transfer();
    // -1 when the move counts are not known, which ConfirmDiscarded turns into its "did not end as
    // it should" warning.
    if (!moveCountsKnown_)
        return -1;
    if (r.studyUID.isEmpty() || r.completed < 0)
        return 0;
    // Expected 120, received 115 and 2 failed gives 5 + 2 = 7 missing; negative parts count as 0.
    return std::max(0, r.expected() - r.received) + std::max(0, r.failed);
}

bool frmOriginal::ConfirmDiscarded() {
    const Discarded d = DiscardedObjects();
    const int missing = MissingObjects();
    // Nothing lost or missing means no question is asked.
    if (d.images == 0 && d.states == 0 && missing == 0)
        return true;
    QString text;
    if (missing < 0)
        text = label("Retire_Unknown", "The move of the original study did not end as it should: objects of it may "
                                       "never have arrived in this program and were not sent. Retiring the original "
                                       "study hides them in the archive.") +
               QStringLiteral("\r\n\r\n");
    else if (missing > 0)
        text = label("Retire_Missing", "%1 objects of the original study never arrived in this program and were not "
                                       "sent. Retiring the original study hides them in the archive.")
                   .arg(missing) +
               QStringLiteral("\r\n\r\n");
    if (d.images > 0 || d.states > 0)
        text += label("Retire_Discarded",
                      "%1 images and %2 presentation states of the original study were not sent. Retiring "
                      "the original study hides them in the archive. Retire it all the same?")
                    .arg(d.images)
                    .arg(d.states);
    else
        text += label("Retire_AllTheSame", "Retire it all the same?");
    // Default button 2 makes No the answer to a plain Enter.
    return MsgBox(text, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2) ==
           MsgBoxResult::vbYes;
}

bool frmOriginal::ConfirmDelete() {
    const mnuMain::AppState &s = mnuMain::State();
    // Called first, so the text names the study and received_ includes every object now loaded.
    FixRetrievedStudy();
    int images = 0;
    int states = 0;
    // Counts only this window's own objects that were never stored.
    for (const Received &r : received_)
        if (const ViewerImagePtr object = r.object.lock(); object && !r.stored && holds(this, object))
            ++(r.state ? states : images);
    QString text = s.MsgText[13] + QStringLiteral("\r\n\r\n") +
                   QStringList{label("Delete_Patient", "Patient: %1 (ID %2)").arg(retrievedName_, retrievedPatientID_),
                               label("Delete_Date", "Study date: %1").arg(retrievedDate_),
                               label("Delete_UID", "Study Instance UID: %1").arg(retrievedStudy_)}
                       .join(QStringLiteral("\r\n"));
    if (images > 0 || states > 0)
        text += QStringLiteral("\r\n\r\n") +
                label("Delete_Unsent", "This window still holds %1 images and %2 presentation states of the study that "
                                       "were never sent. Deleting the study hides them in the archive.")
                    .arg(images)
                    .arg(states);
    // No is made the default only when unsent objects would be hidden.
    const int style = MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion |
                      (images > 0 || states > 0 ? MsgBoxStyle::vbDefaultButton2 : 0);
    return MsgBox(text, style) == MsgBoxResult::vbYes;
}

bool frmOriginal::HideStudy() {
    mnuMain::AppState &s = mnuMain::State();
    // Asked before the busy scope begins.
    if (!ConfirmDiscarded())
        return false;
    const mnuMain::BusyScope busy;
    try {
        mnuMain::RetireStudy(retrievedStudy_, this);
        originalRetired_ = true;
        // Tagged "Send", the window then closes without QueryClose's question.
        setTag(QStringLiteral("Send"));
        stateBar(false, QString(), this);
        return true;
    } catch (const std::exception &e) {
        // The connection is closed and the status cleared before the error box appears.
        closeSqlConn();
        stateBar(false, QString(), this);
        const auto [number, description] = errorParts(e);
        MsgBox(s.MsgText[15] + QStringLiteral("\r\n") + mnuMain::ErrorBoxText(number, description),
               MsgBoxStyle::vbCritical);
        mnuError::WriteErrorLog(description, number, QStringLiteral("frmOriginal"), QStringLiteral("SendToBIN"));
        return false;
    }
}

void frmOriginal::cmdBIN_Click() {
    if (mnuMain::CommandRefused(this))
        return;
    const mnuMain::BusyScope busy;
    mnuMain::AppState &s = mnuMain::State();
    // Refused while another window holds unsent images, and logged with number 5.
    if (mnuMain::OtherWindowsHoldUnsentImages(this)) {
        mnuError::WriteErrorLog(unsentWorkText(), 5, QStringLiteral("frmOriginal"), QStringLiteral("SendToBIN"));
        MsgBox(s.MsgText[15] + QStringLiteral("\r\n") + unsentWorkText(), MsgBoxStyle::vbCritical);
        return;
    }
    if (!ConfirmDelete())
        return;
    // HideStudy shows its own errors; the success message follows only a completed retire.
    if (HideStudy())
        MsgBox(s.MsgText[14], MsgBoxStyle::vbOKOnly | MsgBoxStyle::vbInformation);
}

QString frmOriginal::UnsentCloseQuestion() const {
    // A stored study whose original was not retired, with the window unchanged since, gets its own
    // closing question; every other case uses the base question.
    if (!storedStudy_.isEmpty() && !originalRetired_ && UnchangedSinceStored())
        return label("Close_StoredNotRetired",
                     "This study is stored in the archive as the new study %1, but the original study %2 was not "
                     "retired and still shows there. Keep the window open (Update Study retires it)?")
            .arg(storedStudy_, retrievedStudy_);
    return StudyForm::UnsentCloseQuestion();
}

bool frmOriginal::UnchangedSinceStored() const {
    // mnuMain::UnchangedSinceStored takes a non-const window, hence the cast.
    return mnuMain::UnchangedSinceStored(const_cast<frmOriginal *>(this));
}

void frmOriginal::cmdSend_Click() {
    if (mnuMain::CommandRefused(this))
        return;
    const mnuMain::BusyScope busy;
    mnuMain::AppState &s = mnuMain::State();
    // SendMode -1 makes SendStudy send to the archive node.
    s.SendMode = -1;
    const QString oldStudy = retrievedStudy_;
    // A further press compares the window with what the archive holds of it. Unchanged, it
    // never stores the study again: it retries the retire of the original when that
    // failed, and otherwise says that all is done. Changed, the study is stored again under
    // new UIDs (the send names the study stored before) and the original retired if due.
    const bool unchanged = !storedStudy_.isEmpty() && mnuMain::UnchangedSinceStored(this);
    // Nothing is left to do, so neither a send nor a retire runs.
    if (unchanged && originalRetired_) {
        MsgBox(label("Update_AlreadyStored", "This study is already stored in the archive and the original study is "
                                             "retired. Update Study does not store it again."),
               MsgBoxStyle::vbOKOnly | MsgBoxStyle::vbInformation);
        return;
    }
    // Decided once, before any step changes originalRetired_.
    const bool retireDue = !originalRetired_;
    try {
        if (mnuMain::OtherWindowsHoldUnsentImages(this))
            throw AppError(5, unsentWorkText());
        // Checked before anything is sent: a study that cannot be retired is not resent.
        if (retireDue) {
            // A bad UID or a refused question stops here, before anything is sent.
            requireStudyUID(oldStudy);
            if (!ConfirmDiscarded())
                return;
        }
        if (!unchanged) {
            stateBar(true, s.StatebarText[0], this);
            // Each server is opened and closed once, so an unreachable server stops the update
            // before the study is stored.
            if (s.DirectSQL == 1 && retireDue)
                onEachServer(s.StatebarText[0], this, [&s](const QString &server) {
                    s.SqlConn.ConnectionString = mnuMain::RetireConnectionString(server);
                    s.SqlConn.Open();
                    s.SqlConn.Close();
                    return label("Retire_ServerReached", "Server \"%1\": connected.").arg(server);
                });
            // SendStudy reports its own failures; returning here leaves storedStudy_ and
            // originalRetired_ unchanged.
            if (!mnuMain::SendStudy(this))
                return;
            // The first image now carries the UID of the study SendStudy made.
            storedStudy_ = dcmViewer->Images().Item(1)->StudyUID().toString();
            NoteStored(this);
        }
        // Reached also without a send, when an unchanged window only retries the retire.
        if (retireDue) {
            stateBar(true, s.StatebarText[8], this);
            mnuMain::RetireStudy(oldStudy, this);
            originalRetired_ = true;
        }
        closeSqlConn();
    } catch (const std::exception &e) {
        closeSqlConn();
        auto [number, description] = errorParts(e);
        // When the study was stored but the retire failed, the error explains that a further press
        // retries the retire.
        if (!storedStudy_.isEmpty() && !originalRetired_)
            description += QStringLiteral("\r\n") +
                           label("Update_NotRetired", "The study is stored as the new study %1. The original study %2 "
                                                      "was not retired. Update Study again retires it, and stores the "
                                                      "study again only when the window was changed since.")
                               .arg(storedStudy_, oldStudy);
        mnuError::WriteErrorLog(description, number, mainStatusText(), QStringLiteral("cmdSend_click"));
        MsgBox(mnuMain::ErrorBoxText(number, description), MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
        stateBar(false, QString(), this);
        return;
    }
    // Tagged "Send", so the window can close without a question.
    setTag(QStringLiteral("Send"));
    // The window now shows the new study; retiring still refers to the retrieved one.
    txtStudyDate->setTag(storedStudy_);
    // FillFields changes nothing while the five key fields are filled.
    mnuMain::FillFields(this, dcmViewer->Images().Count() > 0 ? dcmViewer->Images().Item(1) : ViewerImagePtr());
    stateBar(false, QString(), this);
    MsgBox(s.MsgText[6], MsgBoxStyle::vbOKOnly);
}
