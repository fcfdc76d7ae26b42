#pragma once
// Freeing many held objects at once (a closed window of thousands of images) takes longer
// than the user-interface thread may be held: they are freed on a thread of their own.
#include "dicom/ViewerImage.h"

#include <QList>

namespace Dicom {

// Releases the references in `objects`: the objects that only this list holds are freed on
// the disposal thread, and the freed memory is given back to the system afterwards; the
// others stay where they are held. Call on the thread the objects belong to (the
// user-interface thread); without an application everything is released at once.
void FreeLater(QList<ViewerImagePtr> objects);

// Returns once everything handed to FreeLater so far is freed (for tests and measurements).
void WaitUntilFreed();

} // namespace Dicom
