#pragma once
// Image marks and the viewer mouse logic of the study windows.
//
// A mark lives in the image's border (ViewerImage::BorderWidth / BorderColour): width 2 and
// red (255) is selected, width 2 and blue (0xFF0000) is cut, width 0 is unmarked whatever
// the colour. There is no selection list; every test reads the border as it is now. A mark
// is always written colour first, width second.
//
// Study windows take part in window order (StudyForm::LoadedForms), hidden ones too. Two
// windows are the same window when their txtNum texts are equal.
#include "dicom/ViewerImage.h"

#include <functional>

class DicomViewer;
class QMenu;
class StudyForm;

namespace ImageMarks {
inline bool IsSelected(const ViewerImage &i) { return i.BorderWidth() == 2 && i.BorderColour() == Dicom::Red; }
inline bool IsCut(const ViewerImage &i) { return i.BorderWidth() == 2 && i.BorderColour() == Dicom::Blue; }
inline bool IsMarked(const ViewerImage &i) { return i.BorderWidth() == 2; }
inline bool IsBlue(const ViewerImage &i) { return i.BorderColour() == Dicom::Blue; }
inline void Select(ViewerImage &i) {
    i.setBorderColour(Dicom::Red);
    i.setBorderWidth(2);
}
inline void Clear(ViewerImage &i) {
    i.setBorderColour(Dicom::Red);
    i.setBorderWidth(0);
}
} // namespace ImageMarks

namespace mnuMain {

// The click logic of a mouse-down in a study viewer: Button 1 left, 2 right (other values
// do nothing); Shift bits 1 Shift, 2 Ctrl, 4 Alt. Left: Ctrl alone toggles one image,
// Shift alone selects a range from the anchor, anything else is a plain click (select,
// begin the drag, set the Image menu). Right: adjusts the selection, sets the Image menu
// and pops it up (or, replayed from the menu bar, copies its state to the menu-bar items).
// Errors are logged and shown ("Drag"); what was changed before stays.
void Drag(DicomViewer *viewer, StudyForm *window, qint32 X, qint32 Y, qint16 Button, qint16 Shift);

// The Ctrl click: toggles the image under the point between selected and unmarked (a cut
// image becomes selected) and clears the selections of every other study window.
void Mark(qint16 Button, qint32 X, qint32 Y, DicomViewer *viewer, StudyForm *window);

// Every marked image of SourceForm's viewer becomes cut (the drop does this before it pastes).
// Raises on failure.
void MarkCut();

// Enables Cut, Remove and Change of the Image context menu for a click on image `index`
// (0: none) in `window`, and Paste when a window other than ActiveForm holds cut images.
// Makes `window` the SourceForm while no SourceForm is set.
void MenuEnabled(qint16 index, StudyForm *window);

// The viewer's tool tip: the Study Comments (0032,4000) of the image under the point; kept
// as it was beside the images and over an image without the element. Raises on failure.
void ShowComment(DicomViewer *viewer, qint32 X, qint32 Y);

// The arguments the drag icon is rendered with from an image of that size: the longer
// side becomes 32 pixels, the other keeps the proportion.
struct DragIconArgs {
    int left = 0, top = 0;
    int height = 0, width = 0;
    float zoom = 0;
    int smooth = 1;
};
DragIconArgs DragIconArguments(qint16 imageHeight, qint16 imageWidth);

// Runs the steps of a procedure that traps its errors: an error is logged with the text of
// the main window's status panel 2 as context and the procedure's name, and shown as a
// critical box titled "Vantrel"; the steps done before it stay done.
void RunTrapped(const char *procedure, const std::function<void()> &steps);

// Gives a study window the focus (its frame becomes the active window of the workspace).
void FocusStudyWindow(StudyForm *window);

// How the Image context menu is popped up at the pointer; it returns after the chosen
// command ran. Tests replace it (an empty function restores the real pop-up).
void SetPopupMenuHandler(std::function<void(QMenu *)> handler);

} // namespace mnuMain
