/*
 * Builds the original-study window on the shared StudyForm design and keeps at most one instance
 * of it. Load creates that instance on first use and adds it to the workspace. The constructor
 * adds the More, Delete Study, receive-status and scroll-bar controls and sets English default
 * texts for the transfer notes. It then wires the buttons and the receive events and runs
 * Form_Load, which replaces captions and note texts from the label table. Form_Resize keeps the
 * viewer and scroll bar filling the space below the field panel. Form_Unload ends a transfer that
 * is still running and resets the main window's study commands.
 */
#include "workspace/frmOriginal.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "platform/AppError.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "workspace/frmMore.h"

#include <QGroupBox>
#include <QPointer>

namespace {
const StudyForm::Design &design() {
    // Built once on first call and shared by the constructor and by the button placement that
    // reads panelWidth.
    static const StudyForm::Design d{
        "frmOriginal", "Vantrel: Original Study",
        7935, 9465,     // client area
        7260, 2805,     // field panel
        150, 570,       // label top of row 1, row distance: row 4 lies on the bottom line at 2070
        2715, 4650,     // study description and comment widths
        1455, 90,       // Update Study: width, top (it ends above the labels of row 3)
        0, 2925, 3975, 4155, // viewer at design time
    };
    return d;
}

QPointer<frmOriginal> &instance() {
    // A QPointer becomes null when the window is destroyed, so the next Load builds a fresh window
    // with its design values.
    static QPointer<frmOriginal> w;
    return w;
}

constexpr int kScrollBarWidth = 285;
constexpr int kBottomLine = 2070;
} // namespace

frmOriginal *frmOriginal::Instance() { return instance(); }

frmOriginal *frmOriginal::Load() {
    if (!instance()) {
        instance() = new frmOriginal();
        addToWorkspace(instance());
    }
    return instance();
}

frmOriginal::frmOriginal() : StudyForm(design()) {
    // Right edge for right-aligned buttons: the design's panel width of 7260 minus the shared
    // margin.
    const int right = design().panelWidth - kMargin;
    cmdSend->setText(QStringLiteral("Update Study"));
    txtCount->setText(QStringLiteral("0"));
    txtNum->setText(QStringLiteral("-1"));

    cmdMore = new WrapButton(QStringLiteral("More"), fraFields);
    cmdMore->setObjectName(QStringLiteral("cmdMore"));
    place(cmdMore, right - 1095, fieldTop(3), 1095, 330);
    connect(cmdMore, &QPushButton::clicked, this, [this] {
        // When mnuMain::CommandRefused returns true for this window, the dialog is not opened.
        if (!mnuMain::CommandRefused(this))
            frmMore::ShowModal(this);
    });

    // The receive status line lies over the comment field while a study arrives.
    txtRecState = new QLineEdit(fraFields);
    txtRecState->setObjectName(QStringLiteral("txtRecState"));
    txtRecState->setAlignment(Qt::AlignCenter);
    txtRecState->setReadOnly(true);
    QFont bold(QStringLiteral("Tahoma"), 18);
    bold.setBold(true);
    txtRecState->setFont(bold);
    // The status line starts on the bottom line (2070) and has the comment field's width (4650),
    // so it covers that field.
    place(txtRecState, kMargin, kBottomLine, 4650, 510);

    cmdBIN = new WrapButton(QStringLiteral("Delete Study"), fraFields);
    cmdBIN->setObjectName(QStringLiteral("cmdBIN"));
    place(cmdBIN, right - 1095, kBottomLine, 1095, 510);
    // Hidden at design time; the relabel step of Form_Load makes it visible.
    cmdBIN->hide();

    ScrBar = new QScrollBar(Qt::Vertical, this);
    ScrBar->setObjectName(QStringLiteral("ScrBar"));
    // The value stays 0 until a transfer ends; ScrBar_Change treats the value as the first image
    // shown.
    ScrBar->setRange(0, 32767);
    ScrBar->setSingleStep(1);
    // Each click or page step moves the grid by exactly one image.
    ScrBar->setPageStep(1);
    ScrBar->setValue(0);
    place(ScrBar, 3975, 2925, kScrollBarWidth, 4155);

    tmrKill = new QTimer(this);
    tmrKill->setObjectName(QStringLiteral("tmrKill"));
    // Only the interval is set here; each received object stops the timer.
    tmrKill->setInterval(12000);

    // English defaults with %1-style placeholders; Form_Load swaps in label-table texts, and
    // transferNotes fills in the placeholders.
    refusedText_ = QStringLiteral("Objects of other studies were sent to this program during the transfer. "
                                  "They were refused and are not in this window:");
    refusedLineText_ = QStringLiteral("Patient ID %1, study UID %2: %3 object(s)");
    warningsText_ = QStringLiteral("The archive reported warnings for this transfer: %1 completed, %2 failed, %3 with warnings.");
    incompleteText_ = QStringLiteral("Only %1 of the %2 objects the archive reported as sent have arrived. "
                                     "Do not split this study: close it and retrieve it again.");
    failedText_ = QStringLiteral("The archive could not send every object of this study: %1 completed, %2 failed, "
                                 "%3 with warnings. The study in this window is incomplete: do not split it.");
    unreadableText_ = QStringLiteral("Objects sent to this program during the transfer could not be taken. The sender "
                                     "was told they failed, and they are not in this window:");
    moveFailedText_ = QStringLiteral("The move of this study did not end as it should (%1). The %2 objects that "
                                     "arrived are kept in this window. The study may be incomplete: do not split it.");

    wireStudyButtons();
    connectReceive();
    // Runs last, so every control and text it relabels already exists.
    Form_Load();
}

void frmOriginal::Form_Load() {
    loadForm(
        [this] {
            using mnuMain::GetLabel;
            // GetLabel receives the current text as a fallback, so a missing label keeps the
            // design caption.
            cmdMore->setText(GetLabel(QStringLiteral("cmdMore"), cmdMore->text()));
            cmdBIN->setText(GetLabel(QStringLiteral("cmdDelStudy"), cmdBIN->text()));
            cmdSend->setText(GetLabel(QStringLiteral("Orig_cmdSend"), cmdSend->text()));
            refusedText_ = GetLabel(QStringLiteral("Rcv_Refused"), refusedText_);
            refusedLineText_ = GetLabel(QStringLiteral("Rcv_RefusedLine"), refusedLineText_);
            warningsText_ = GetLabel(QStringLiteral("Rcv_Warnings"), warningsText_);
            incompleteText_ = GetLabel(QStringLiteral("Rcv_Incomplete"), incompleteText_);
            failedText_ = GetLabel(QStringLiteral("Rcv_Failed"), failedText_);
            moveFailedText_ = GetLabel(QStringLiteral("Rcv_MoveFailed"), moveFailedText_);
            unreadableText_ = GetLabel(QStringLiteral("Rcv_Unreadable"), unreadableText_);
            cmdBIN->setVisible(true);
        },
        [this] { return windowTitle(); });
}

void frmOriginal::Form_Resize() {
    const float scrollWidth = static_cast<float>(kScrollBarWidth);
    // The viewer leaves room for the scroll bar plus 100. For example, an outer width of 7935
    // gives a viewer width of 7935 − 285 − 100 = 7550, and the bar starts at 7550.
    const float viewerWidth = static_cast<float>(outerWidth()) - scrollWidth - 100.0f;
    const float viewerHeight = static_cast<float>(outerHeight()) - 2950.0f;
    placeInside(dcmViewer, 0, 2925, viewerWidth, viewerHeight);
    // The scroll bar is 500 shorter than the viewer: an outer height of 9465 gives a viewer height
    // of 6515 and a bar height of 6015.
    placeInside(ScrBar, static_cast<float>(outerWidth()) - scrollWidth - 100.0f, 2925, scrollWidth, viewerHeight - 500.0f);
}

void frmOriginal::Form_Unload() {
    mnuMain::State().OriginalOpen = false;
    if (dcmViewer->TransferRunning()) {
        // Closed while its study was still arriving: the transfer ends with the window, so
        // nothing listens on the port any more and the status no longer says "receiving".
        tmrKill->stop();
        try {
            // A failure here is only logged, so the status-bar reset and the command changes below
            // still run.
            dcmViewer->StopListening();
        } catch (const AppError &e) {
            mnuError::WriteErrorLog(e.description(), e.number(), QStringLiteral("frmOriginal"), QStringLiteral("Form_Unload"));
        }
        if (frmMain *main = frmMain::Instance()) {
            // Both the main window's status and this window's status are set back to idle.
            main->StateBar(false, QString(), main);
            main->StateBar(false, QString(), this);
        }
    }
    if (frmMain *main = frmMain::Instance()) {
        // Toolbar button 2 and Search Study become usable, while New Study and toolbar button 3
        // are disabled, whether or not a transfer was running.
        main->ToolbarButton(2)->setEnabled(true);
        main->mnuSearchSt->setEnabled(true);
        main->mnuNewSt->setEnabled(false);
        main->ToolbarButton(3)->setEnabled(false);
    }
}
