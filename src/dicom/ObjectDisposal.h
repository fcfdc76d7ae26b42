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

// Called once at start-up: large blocks (pixel data) get pages of their own that go back to
// the system as soon as the block is freed, rather than staying with the process after a
// study was closed (and with the thread that freed it, out of reach of the next retrieve).
void GiveLargeBlocksBack();

// Returns once everything handed to FreeLater so far is freed (for tests and measurements).
void WaitUntilFreed();

} // namespace Dicom
