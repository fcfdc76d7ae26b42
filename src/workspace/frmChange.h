#pragma once
// The single-element dialog: adds one DICOM element to one image, or replaces it. Group and
// element are typed as hexadecimal numbers, the value as text, and the value representation
// when "Type:" is ticked. The image is the one under the point of the last mouse-down in a
// study viewer (LastMouseX, LastMouseY in ActiveViewer), taken when the dialog opens; the
// change is made in memory only (it leaves the program when that study is sent).
//
// OK with an empty required field turns that field red and does nothing else; a failure
// (a number that is not hexadecimal, no image under the point, an element this dialog does
// not write) is logged and shown, and the dialog stays open with its texts.
#include "dicom/ViewerImage.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <array>

class DicomViewer;

class frmChange : public QDialog {
    Q_OBJECT
public:
    // What the Change command does: opens the dialog modally over owner for the image under
    // the last recorded mouse-down point of the active study viewer, and returns when it closes.
    static void ShowModal(QWidget *owner);

    // The dialog for the image of viewer under (x, y); no image there (or no viewer) is
    // reported when OK is pressed.
    frmChange(QWidget *owner, DicomViewer *viewer, qint32 x, qint32 y);

    void cmdOK_Click();
    void cmdCancel_Click();

    // The image the dialog changes (nullptr when there was none under the point).
    ViewerImagePtr TargetImage() const { return target_; }

    // A group or element text read as a hexadecimal number (digits and A to F in either case,
    // no prefix, no blanks) into 32 bits; anything else raises AppError 13, a number too large
    // for 32 bits AppError 6.
    static qint32 HexToLong(const QString &text);

    QLabel *lblGroup = nullptr;
    QLabel *lblElement = nullptr;
    QLabel *lblValue = nullptr;
    QCheckBox *chkType = nullptr;
    std::array<QLineEdit *, 5> txtEntry{}; // indices 1 to 4: group, element, value, VR; 0 unused
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void setFieldColour(QLineEdit *field, bool empty);

    QPointer<DicomViewer> viewer_;
    ViewerImagePtr target_;
};
