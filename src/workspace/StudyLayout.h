#pragma once
// The tile layout of a study viewer.
class DicomViewer;

namespace mnuMain {

// Lays out the viewer's tiles with drawing switched off and on again. The original-study
// window's viewer always shows 2 x 2 tiles from image `start`; a new-study viewer sizes
// its grid to its image count (1: 1 x 1, 2: 1 x 2, 3: 1 x 3, 4: 2 x 2, more: 3 rows and
// as many columns as needed) and starts at image 1. An empty viewer is left with drawing
// off. An error is logged ("mnuMain", "Sort") without a message box.
void Sort(DicomViewer *viewer, int start);

} // namespace mnuMain
