#pragma once
// Moving images between study windows and deleting images from a window. There is no
// clipboard: cut images stay in their window, with a blue border, until they are pasted
// or their cut is cancelled.
#include "dicom/ViewerImage.h"

#include <QList>
#include <QString>

class DicomViewer;
class StudyForm;

namespace mnuMain {

// Turns the marked images of the active viewer into cut images and cancels the cut images
// of every other study window (they become unmarked and stay where they are). The caller
// sets SourceForm to the window first. Errors are logged and shown ("CUT").
void CUT(DicomViewer *viewer);

// Moves the cut images of SourceForm into ActiveForm, appended in their order, each with
// every presentation state of SourceForm's dcmPRs that refers to it. The move is one step:
// when it fails, no image is left in both windows and none is lost. Afterwards every image
// of the target is unmarked, its fields are filled when empty and both viewers are laid
// out again; an emptied source window gets empty fields and its design caption. Nothing
// moves when SourceForm is ActiveForm or is no longer open. Errors are logged and shown
// ("paste").
void paste();

// Deletes images of the viewer: with colour 255 every marked image (selected or cut), with
// 0xFF0000 only the cut ones; any other colour deletes nothing. The viewer is redrawn.
// Errors are logged and shown ("Dellimages").
void Dellimages(DicomViewer *viewer, long colour);

// The Remove command's deletion: the selected (red) images of the window's viewer and the
// presentation states that refer to them. Cut images, waiting for their paste, stay.
// Returns the number of images deleted. Errors are logged and shown ("Dellimages").
int RemoveSelectedImages(StudyForm *window);

// The SOP Instance UID a presentation state refers to: the Referenced SOP Instance UID of
// the first item of the Referenced Image Sequence of the first item of its Referenced
// Series Sequence; empty when the chain is missing.
QString ReferencedInstanceUID(const ViewerImage &presentationState);

// The marked images of a viewer (selected or cut), or with selectedOnly the selected ones,
// in viewer order.
QList<ViewerImagePtr> MarkedImages(const DicomViewer *viewer, bool selectedOnly = false);

// The study window whose viewer (dcmViewer) is `viewer`, or nullptr.
StudyForm *WindowOfViewer(const DicomViewer *viewer);

} // namespace mnuMain
