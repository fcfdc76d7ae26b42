#include "workspace/frmStudy.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"

namespace {
const StudyForm::Design &design() {
    static const StudyForm::Design d{
        "frmStudy", "Vantrel",
        7725, 9720,     // client area
        7305, 2895,     // field panel
        240, 660,       // label top of row 1, row distance
        3885, 5730,     // study description and comment widths
        1450, 240,      // Send Study: width, top
        45, 3015, 5730, 6810, // viewer at design time
    };
    return d;
}
} // namespace

frmStudy::frmStudy(QWidget *parent) : StudyForm(design(), parent) {
    cmdSend->setText(QStringLiteral("Send Study"));
    connect(cmdSend, &QPushButton::clicked, this, &frmStudy::cmdSend_Click);
    Form_Load();
}

void frmStudy::Form_Load() {
    loadForm([this] { cmdSend->setText(mnuMain::GetLabel(QStringLiteral("Stu_cmdSend"), cmdSend->text())); },
             [] { return frmMain::Instance() ? frmMain::Instance()->StatusText() : QString(); });
}

void frmStudy::Form_Resize() {
    const float width = static_cast<float>(outerWidth()) - 200.0f;
    const float height = static_cast<float>(outerHeight()) - 2900.0f;
    placeInside(dcmViewer, 45, 3015, width, height);
}
