// The search window's result grid: sorting by a clicked column header, and the retrieve of
// the double-clicked study from the archive into the original-study window.
#include "search/frmSearch.h"

#include "dicom/DicomTypes.h"
#include "dicom/DicomViewer.h"
#include "dicom/StudyQuery.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyOps.h"
#include "workspace/frmOriginal.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>

#include <limits>

namespace {
// Runs one statement of a sequence whose failing statements are passed over.
template <typename F>
void passOver(F &&statement)
{
    try {
        statement();
    } catch (const AppError &) {
    }
}

void stateBar(bool busy, const QString &text, QWidget *frm)
{
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}

// A move request names exactly one study: an empty or malformed UID would be taken by the
// archive as a pattern (an empty key matches every study).
bool isStudyUid(const QString &uid)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return uid.size() <= 64 && form.match(uid).hasMatch();
}

// Clears the busy flag of the search window's retrieve when the call ends, however it ends.
struct RetrieveGuard {
    explicit RetrieveGuard(bool &flag) : flag_(flag) { flag_ = true; }
    ~RetrieveGuard() { flag_ = false; }
    bool &flag_;
};
} // namespace

void frmSearch::grid1_HeaderClick(int column)
{
    GridSortKeys &keys = grid1->SortKeys();
    int p = 0;
    passOver([&] { keys.KeysClear(); });
    passOver([&] { p = keys.KeyIndexOfColumn(column); });
    if (p == 0) {
        passOver([&] { p = keys.KeysCount() + 1; });
        passOver([&] { keys.setKeyColumn(p, column); });
    }
    QString mark;
    passOver([&] { mark = grid1->ColumnMark(column); });
    if (!mark.isEmpty()) {
        passOver([&] { keys.setKeyOrder(p, GridOrder::Descending); });
        mark.clear();
    } else {
        passOver([&] { keys.setKeyOrder(p, GridOrder::Ascending); });
        mark = QStringLiteral("DESC");
    }
    passOver([&] { grid1->setColumnMark(column, mark); });
    passOver([&] { keys.setKeySortType(p, grid1->ColumnSortKind(column)); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    passOver([&] { grid1->SortRows(); });
    QApplication::restoreOverrideCursor();
}

void frmSearch::grid1_DblClick(int row, int /*column*/)
{
    // The move waits for the archive while events run; a second double-click then must
    // not start a second retrieve into the same window.
    if (retrieving_ || mnuMain::CommandRefused())
        return;
    RetrieveGuard guard(retrieving_);
    const mnuMain::BusyScope busy;
    mnuMain::AppState &s = mnuMain::State();
    bool loadedHere = false; // this retrieve loaded the original-study window
    bool moveRan = false;
    try {
        if (grid1->CellTextAt(1, 2).compare(QLatin1String("NO DATA"), Qt::CaseInsensitive) == 0)
            return;

        StudyQuery query;
        query.setRemotePort(mnuMain::PortSetting(QStringLiteral("txtPort"), s.ArchivePort));
        query.setRemoteNode(s.ArchiveHost);
        query.setCalledAE(s.ArchiveAET);
        query.setCallingAE(s.LocalAET);
        query.setQueryRoot(QStringLiteral("STUDY"));
        query.setQueryLevel(QStringLiteral("STUDY"));
        query.setMoveDestination(s.LocalAET);
        query.setStudyUIDKey(grid1->CellTextAt(row, 1));
        if (!isStudyUid(query.StudyUIDKey()))
            throw AppError(5, mnuMain::LabelText(QStringLiteral("Err_RowWithoutStudy"),
                                                 QStringLiteral("The chosen row holds no valid Study Instance UID")));

        loadedHere = frmOriginal::Instance() == nullptr;
        frmOriginal *original = frmOriginal::Load();
        original->Show();
        const QPointer<frmOriginal> window(original);
        // Nothing in the window may be touched until the whole study is in.
        original->setEnabled(false);

        original->dcmViewer->setReceiveFlag(true);
        original->dcmViewer->ExpectStudy(query.StudyUIDKey());
        original->NoteMoveFailure(QString(), true);
        original->dcmViewer->StartListening(mnuMain::PortSetting(QStringLiteral("txtPortMe"), s.LocalPort));
        original->dcmViewer->setRedrawEnabled(false);

        original->txtRecState->setText(s.StatebarText[5]);
        QPalette red = original->txtRecState->palette();
        red.setColor(QPalette::Base, Dicom::toQColor(Dicom::Red));
        original->txtRecState->setPalette(red);

        stateBar(true, s.StatebarText[5], frmMain::Instance());

        // Objects of the study that arrived stay, whatever the move's end: a move that failed
        // after some came (a failure status, no final response) is a partial one, and the
        // window's transfer notes name the failure. A move that brought nothing fails whole.
        QString moveFailure;
        try {
            query.RunMove();
        } catch (const AppError &e) {
            if (!objectsArrived(window))
                throw;
            moveFailure = e.description();
            mnuError::WriteErrorLog(e.description(), e.number(), windowTitle(), QStringLiteral("grid1_DblClick"));
        }
        if (window && moveFailure.isEmpty() && query.CompletedCount() + query.WarningCount() == 0 && !objectsArrived(window))
            throw AppError(ErrorNumber::DicomError,
                           mnuMain::LabelText(QStringLiteral("Rcv_Nothing"),
                                              QStringLiteral("The archive sent no object of this study (%1 completed, %2 "
                                                             "failed, %3 with warnings): nothing was retrieved."),
                                              {QString::number(query.CompletedCount()), QString::number(query.FailedCount()),
                                               QString::number(query.WarningCount())}));
        moveRan = true;
        // The final response: the transfer ends when every association that brought the
        // study's objects has ended and the counted objects are in (ReceiveDone). Without
        // one, it ends with the associations that brought what came.
        if (window) {
            if (!moveFailure.isEmpty())
                window->NoteMoveFailure(moveFailure, query.FinalResponse());
            if (query.FinalResponse())
                window->dcmViewer->MoveEnded(query.CompletedCount(), query.FailedCount(), query.WarningCount());
            else
                window->dcmViewer->MoveEnded(window->dcmViewer->Transfer().received, 0, 0);
        }

        // The operator may close the window while the move runs; its images went with it.
        if (!window) {
            // Closing took the window off WindowCount before the retrieve had counted it.
            s.WindowCount = static_cast<qint16>(s.WindowCount + 1);
            stateBar(false, QString(), frmMain::Instance());
            stateBar(false, QString(), this);
            return;
        }

        s.OriginalOpen = true;
        original->Show();
        if (s.WindowCount == std::numeric_limits<qint16>::max())
            throw AppError(6, QStringLiteral("Overflow"));
        s.WindowCount = static_cast<qint16>(s.WindowCount + 1);
        original->dcmViewer->Images().AfterRetrieve();
        s.ActiveViewer = original->dcmViewer;
        s.ActiveForm = original;
        mnuMain::Sort(s.ActiveViewer, 1);
        if (original->dcmViewer->Images().Count() >= 1)
            mnuMain::FillFields(original, original->dcmViewer->Images().Item(1));

        frmMain *main = frmMain::Instance();
        if (main) {
            main->ToolbarButton(3)->setEnabled(true);
            main->mnuNewSt->setEnabled(true);
            if (!mnuMain::EmptyStudyOpen(nullptr))
                main->NewStudyForm();
        }

        frame()->hide();
        int cancel = 1;
        Form_QueryUnload(cancel, 1);

        if (main)
            main->mnuAlign_Click();
        guardUntilTransferEnds(original);
    } catch (const AppError &e) {
        mnuError::WriteErrorLog(e.description(), e.number(), windowTitle(), QStringLiteral("grid1_DblClick"));
        stateBar(false, QString(), this);
        endFailedRetrieve(loadedHere, moveRan);
        MsgBox(mnuMain::ErrorBoxText(e.number(), e.description()), MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
    }
}

bool frmSearch::objectsArrived(frmOriginal *original)
{
    // Objects the receiver took before the move's end are queued for the window: they are
    // handed over first.
    QCoreApplication::processEvents();
    return original && original->dcmViewer->Transfer().received > 0;
}

void frmSearch::guardUntilTransferEnds(frmOriginal *original)
{
    // When the transfer has already ended, the window stays usable and no time-out is due.
    if (!original->dcmViewer->TransferRunning())
        return;
    original->setEnabled(false);
    // The time-out watches for a study that never comes: once an object has arrived the
    // transfer's end is announced by its completion, and a time-out left running would
    // keep resetting the status to idle while the operator sends.
    if (original->dcmViewer->Images().Count() == 0 && original->dcmPRs->Images().Count() == 0)
        original->tmrKill->start();
}

void frmSearch::endFailedRetrieve(bool loadedHere, bool moveRan)
{
    // The main window showed the hourglass for the retrieve.
    stateBar(false, QString(), frmMain::Instance());
    frmOriginal *original = frmOriginal::Instance();
    if (!original)
        return;
    if (!loadedHere) {
        // A window this retrieve did not load is not taken away: its transfer is closed as
        // one that brought what it brought.
        if (!moveRan)
            original->dcmViewer->MoveEnded(0, 0, 0);
        return;
    }
    if (moveRan) {
        // The study was moved and is arriving: the window waits for the end of the transfer
        // as after a retrieve without failure.
        guardUntilTransferEnds(original);
        return;
    }
    // The archive did not move the study (refused, unreachable, failed sub-operations) or
    // the request could not be made: the window loaded for it goes again, with whatever part
    // of the study reached it (the archive still holds the study), and nothing listens any
    // more. The search window stays open for another try.
    original->tmrKill->stop();
    // Whatever port the settings name now: the one the retrieve opened is closed.
    passOver([&] { original->dcmViewer->StopListening(); });
    original->Form_Unload();
    if (QMdiSubWindow *frame = original->subWindow())
        delete frame; // deletes the window with it
    else
        delete original;
}
