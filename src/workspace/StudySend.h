#pragma once
// Sending the study of one study window to a DICOM node as a new study: new study, series
// and instance UIDs, the window's patient and study fields written into every object,
// presentation states rewired to the images' new UIDs.
//
// Safety rules of the send:
// - The window's objects are not touched until the node has stored every image and every
//   presentation state: each object goes out as a copy, made, renamed and stored one at a
//   time, and only after the last one was stored do the window's objects take the same new
//   UIDs and fields (the viewer is drawn once, after the last). A send that fails part-way
//   leaves the window as it was.
// - A presentation state that follows an image of the study names the new UIDs in every
//   image reference it holds; references to images outside the study are taken out, and a
//   display item left without references goes whole.
// - Objects of a SOP class the node accepts on no presentation context, and images the node
//   takes neither in their own compression nor, when lossless, decoded, stop the send before
//   anything is stored (every association the study needs is negotiated first); the message
//   names each (window, image or presentation state, SOP class or encoding).
// - The new UIDs of a send that failed part-way are kept with the window. Sending the same
//   window again to the same node with nothing changed that goes into the objects (fields,
//   image list, any element of any image or presentation state) reuses them, so the retry
//   completes the study that was partly stored. Any change gives new UIDs, and the operator
//   is told which partial study the failed send left on the node.
// - A destination that does not answer the node check gets nothing, and the send fails.
// - Objects the node stored with a warning status are counted and their statuses named.
#include "dicom/ViewerImage.h"

#include <QList>
#include <QString>

class StudyForm;

namespace mnuMain {

// Sends frm's images and then its presentation states to the node that SendMode names
// (-1: the archive node, 0: the Send-to node). True only when every object was stored;
// false after a refused check (MSG_8, MSG_7), a missing settings file, a node that does not
// answer, or an error (each reported to the operator and, except the refusals, logged).
bool SendStudy(StudyForm *frm);

// The study date text of a study window as the DA value to write: "YYYYMMDD" for a date
// written "YYYYMMDD", "YYYY-MM-DD", "DD.MM.YYYY" or in the system's short date format; the
// empty text for an empty field. Raises AppError 13 for anything else.
QString StudyDateValue(const QString &text);

// A study that a send of a window stored on a node.
struct StoredStudy {
    QString studyUID;
    int objects = 0;
    QString node;
    QString patientName; // as sent, components separated by blanks
    QString patientID;
};

// The studies that sends of frm stored and that hold any of the images.
QList<StoredStudy> StudiesHolding(const StudyForm *frm, const QList<ViewerImagePtr> &images);

// Before images leave frm (cut, drag, removal): when a send of frm stored any of them, asks
// (No the default), naming each study that keeps them. True when they may leave.
bool ConfirmTakeOut(const StudyForm *frm, const QList<ViewerImagePtr> &images);

// Whether the archive node holds frm's study as the window holds it now: its last send to
// the archive node stored the same objects with the same content and fields.
bool UnchangedSinceStored(StudyForm *frm);

} // namespace mnuMain
