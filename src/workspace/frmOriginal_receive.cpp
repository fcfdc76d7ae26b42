// The original-study window while a retrieved study arrives: each received object, the
// end of the transfer, the retrieve time-out and the paging of the 2 x 2 image grid.
#include "workspace/frmOriginal.h"

#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyOps.h"
#include "workspace/mnuLabels.h"

#include <functional>
#include <limits>

namespace {
constexpr long kModality[] = {0x0008, 0x0060};

void stateBar(bool busy, const QString &text, QWidget *frm)
{
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}
} // namespace

void frmOriginal::connectReceive()
{
    connect(dcmViewer, &DicomViewer::ReceiveImage, this, &frmOriginal::dcmViewer_ReceiveImage);
    connect(dcmViewer, &DicomViewer::ReceiveDone, this, &frmOriginal::dcmViewer_ReceiveDone);
    connect(tmrKill, &QTimer::timeout, this, &frmOriginal::tmrKill_Timer);
    connect(ScrBar, &QScrollBar::valueChanged, this, &frmOriginal::ScrBar_Change);
    connect(dcmViewer, &DicomViewer::ImagesChanged, this, &frmOriginal::followImageCount);
}

bool frmOriginal::RetrieveRunning()
{
    const frmOriginal *w = Instance();
    return w && w->dcmViewer->TransferRunning();
}

void frmOriginal::followImageCount()
{
    // Before the first transfer and while one runs the range is not touched; images that
    // leave the window do not shrink it.
    if (dcmViewer->TransferRunning() || dcmViewer->Transfer().studyUID.isEmpty())
        return;
    const int count = dcmViewer->Images().Count();
    if (count < 1)
        return;
    if (!ScrBar->isEnabled()) {
        // A transfer without images left the bar off; the first image that comes in lays
        // the grid out from image 1 again.
        ScrBar->setEnabled(true);
        ScrBar->setMinimum(1);
        ScrBar->setMaximum(std::max(1, count));
        ScrBar->setValue(1);
        return;
    }
    if (count > ScrBar->maximum())
        ScrBar->setMaximum(count);
}

QString frmOriginal::transferNotes() const
{
    const TransferReport &r = dcmViewer->Transfer();
    QStringList notes;
    if (!r.refused.isEmpty()) {
        QString text = refusedText_;
        for (const RefusedStudy &other : r.refused)
            text += QStringLiteral("\r\n") + refusedLineText_.arg(other.patientID, other.studyUID).arg(other.objects);
        notes << text;
    }
    if (!r.unreadable.isEmpty())
        notes << unreadableText_ + QStringLiteral("\r\n") + r.unreadable.join(QStringLiteral("\r\n"));
    if (!moveFailure_.isEmpty())
        notes << moveFailedText_.arg(moveFailure_, QString::number(r.received));
    if (r.failed > 0)
        notes << failedText_.arg(r.completed).arg(r.failed).arg(r.warning);
    else if (r.warning > 0)
        notes << warningsText_.arg(r.completed).arg(r.failed).arg(r.warning);
    if (r.incomplete())
        notes << incompleteText_.arg(r.received).arg(r.expected());
    return notes.join(QStringLiteral("\r\n\r\n"));
}

void frmOriginal::NoteMoveFailure(const QString &failure, bool countsKnown)
{
    moveFailure_ = failure;
    moveCountsKnown_ = failure.isEmpty() || countsKnown;
}

void frmOriginal::dcmViewer_ReceiveImage(const ReceiveInfo & /*info*/, ViewerImagePtr image, bool &add)
{
    try {
        tmrKill->stop();
        stateBar(true, mnuMain::State().StatebarText[5], this);
        if (!image)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        const QVariant modality = image->Attributes().Item(kModality[0], kModality[1]).Value();
        if (!modality.isNull() && modality.toString() == QLatin1String("PR")) {
            // A presentation state is kept with the study but never shown.
            dcmPRs->Images().Add(image);
            add = false;
            return;
        }
        const qint16 count = mnuMain::ToInt16(txtCount->text());
        if (count == std::numeric_limits<qint16>::max())
            throw AppError(6, QStringLiteral("Overflow"));
        txtCount->setText(QString::number(count + 1));
        mnuLabels::SetLabels(image);
    } catch (const AppError &e) {
        mnuError::WriteErrorLog(e.description(), e.number(), QStringLiteral("frmOriginal"), QStringLiteral("Receive image"));
        MsgBox(mnuMain::ErrorBoxText(e.number(), e.description()), MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
    }
}

void frmOriginal::dcmViewer_ReceiveDone(const ReceiveInfo & /*info*/)
{
    const mnuMain::AppState &s = mnuMain::State();
    // The end of the transfer must make the window usable whatever else fails here: a
    // failing step is passed over, so the window is never left disabled with its images.
    const auto step = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const AppError &e) {
            mnuError::WriteErrorLog(e.description(), e.number(), QStringLiteral("frmOriginal"),
                                    QStringLiteral("Receive done"));
        }
    };
    // The port the retrieve opened, even when the settings name another one by now.
    step([&] { dcmViewer->StopListening(); });
    dcmViewer->setRedrawEnabled(true);
    if (dcmViewer->Images().Count() >= 1) {
        mnuMain::FillFields(this, dcmViewer->Images().Item(1));
        // From 0 at load to 1: lays the grid out from image 1 (ScrBar_Change).
        ScrBar->setValue(1);
        ScrBar->setMinimum(1);
        ScrBar->setMaximum(dcmViewer->Images().Count());
    } else {
        ScrBar->setEnabled(false);
    }
    FixRetrievedStudy();
    if (dcmViewer->Transfer().received == 0) {
        // Nothing came: the window must not look retrieved.
        txtRecState->setText(s.MsgText[16]);
    } else {
        txtRecState->hide();
    }
    stateBar(false, QString(), frmMain::Instance());
    stateBar(false, QString(), this);
    setEnabled(true);
    dcmViewer->Refresh();
    ScrBar->update();
    const QString notes = transferNotes();
    if (!notes.isEmpty())
        MsgBox(notes, MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
}

void frmOriginal::tmrKill_Timer()
{
    setCursor(Qt::ArrowCursor);
    if (frmMain *main = frmMain::Instance())
        main->setCursor(Qt::ArrowCursor);
    txtRecState->setText(mnuMain::State().MsgText[16]);
    stateBar(false, QString(), this);
}

void frmOriginal::ScrBar_Change()
{
    mnuMain::Sort(dcmViewer, ScrBar->value());
}
