#pragma once
// The text labels written over each image: patient name and ID top left; the time and
// the exposure values (kV, mAs, DAP) on the right. The viewer draws them on the image's
// tile; they live only in the image object in memory and are never stored or sent.
#include "dicom/OverlayLabel.h"
#include "dicom/ViewerImage.h"


namespace mnuLabels {

// Replaces all labels of the image: name (every "^" a blank, trimmed) and patient ID
// always; then the first present of Content, Acquisition and Study Time; then "KV: ",
// "mAs: " and "DAP: " with their values when present. Errors go to the caller; the
// labels added before an error stay. Lets pending events run once, unless the caller lets
// them through itself (a loop over many images that does so every few milliseconds).
enum class PendingEvents { Run, LeftToCaller };
void SetLabels(const ViewerImagePtr &image, PendingEvents events = PendingEvents::Run);

// One label with the fixed settings: green Arial at size 40.
OverlayLabel NewLabel(const QString &text, long left, long top, bool flagA, int alignment, bool flagB);

} // namespace mnuLabels
