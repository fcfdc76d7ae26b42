#pragma once
// The study-window routines of the main module: the caption that follows the name fields,
// filling an empty window's fields from an image, the test for an empty open new-study
// window and the closing question.
#include "dicom/ViewerImage.h"

class DicomViewer;
class QWidget;
class StudyForm;

namespace mnuMain {

// Caption from the name fields: "Vantrel: Original - " & last & " " & first for
// frmOriginal, "Vantrel: " & last & " " & first for frmStudy; other windows: nothing.
void SetCaption(QWidget *frm);

// Fills the fields of frm from the image, but only while frm's viewer holds an image and
// the five fields txtStudyDate, txtPatID, txtSex, txtPatName and txtPatSurename are all
// empty; otherwise nothing changes. An error is logged and shown ("FillFields"); the
// fields filled before it keep their values.
void FillFields(StudyForm *frm, const ViewerImagePtr &image);

// Whether a shown new-study window without images is open. With frm null any such
// window counts; with frm a new-study window only the others count (compared by txtNum);
// with any other window none counts.
bool EmptyStudyOpen(QWidget *frm = nullptr);

// The closing question of a study window. Disables the Image menu items Cut, Paste,
// Remove and Change of the main window whatever follows. A window whose viewer is empty
// or that is tagged "Send" closes without a question; otherwise MSG_9 asks, Yes keeps it.
// Returns 1 to keep the window open, 0 to close it (WindowCount is then taken down by 1).
int QueryClose(StudyForm *frm, DicomViewer *viewer);

} // namespace mnuMain
