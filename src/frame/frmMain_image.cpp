#include "frame/frmMain.h"

#include "dicom/DicomViewer.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/MessageBox.h"
#include "workspace/StudyEdit.h"
#include "workspace/StudyForm.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudySend.h"

void frmMain::connectImageMenu() {
    connect(mnuImage2, &QMenu::aboutToShow, this, &frmMain::mnuImage2_Click);
    connect(mnuCut, &QAction::triggered, this, &frmMain::mnuCut_Click);
    connect(mnuPaste, &QAction::triggered, this, &frmMain::mnuPaste_Click);
    connect(mnuRemove, &QAction::triggered, this, &frmMain::mnuRemove_Click);
    connect(mnuCut2, &QAction::triggered, this, &frmMain::mnuCut2_Click);
    connect(mnuPaste2, &QAction::triggered, this, &frmMain::mnuPaste2_Click);
    connect(mnuRemove2, &QAction::triggered, this, &frmMain::mnuRemove2_Click);
}

void frmMain::mnuImage2_Click() {
    mnuMain::AppState &s = mnuMain::State();
    StudyForm *form = s.ActiveForm;
    if (!form)
        return;
    s.PopupFromMenu = true;
    form->dcmViewer_MouseDown(Dicom::RightButton, 0, s.LastMouseX, s.LastMouseY);
    // A replay that failed before it got to the menu must not keep the next real right
    // click from popping the context menu up.
    s.PopupFromMenu = false;
}

void frmMain::mnuCut_Click() {
    mnuMain::AppState &s = mnuMain::State();
    if (!s.ActiveViewer || mnuMain::CommandRefused(s.ActiveForm))
        return;
    // Images of a sent study: the archive keeps them in that study whatever happens here.
    if (!mnuMain::ConfirmTakeOut(s.ActiveForm, mnuMain::MarkedImages(s.ActiveViewer)))
        return;
    s.SourceForm = s.ActiveForm;
    mnuMain::CUT(s.ActiveViewer);
}

void frmMain::mnuPaste_Click() {
    const mnuMain::AppState &s = mnuMain::State();
    if (mnuMain::CommandRefused(s.ActiveForm, s.SourceForm))
        return;
    mnuMain::paste();
}

void frmMain::mnuRemove_Click() {
    const mnuMain::AppState &s = mnuMain::State();
    DicomViewer *viewer = s.ActiveViewer;
    if (!viewer || mnuMain::CommandRefused(s.ActiveForm))
        return;
    const int answer = MsgBox(s.MsgText[5], MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion, QStringLiteral("Vantrel"));
    // The question names the selected images: cut images waiting for their paste stay.
    if (answer == MsgBoxResult::vbYes &&
        mnuMain::ConfirmTakeOut(mnuMain::WindowOfViewer(viewer), mnuMain::MarkedImages(viewer, true)))
        mnuMain::RemoveSelectedImages(mnuMain::WindowOfViewer(viewer));
    if (s.ActiveViewer)
        mnuMain::Sort(s.ActiveViewer, 1);
}

void frmMain::mnuCut2_Click() { mnuCut_Click(); }
void frmMain::mnuPaste2_Click() { mnuPaste_Click(); }
void frmMain::mnuRemove2_Click() { mnuRemove_Click(); }
