// Times one repaint of a new-study viewer holding many labelled images, laid out the way the
// study windows lay them out, in a window of a real screen's size. The tile pictures are made
// first (they are kept between paints), so the figure is the cost of drawing what is shown:
// pictures, overlay texts and marks. Not a test: figures only.
//
//   bench_viewer_paint [image counts ...]      default: 400 2000
#include "TestImages.h"

#include "dicom/DicomViewer.h"
#include "workspace/StudyLayout.h"
#include "workspace/mnuLabels.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Repaints the viewer `runs` times; returns the times in ms, sorted.
std::vector<double> repaints(DicomViewer &viewer, int runs)
{
    std::vector<double> ms;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer t;
        t.start();
        viewer.repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void run(int count)
{
    DicomViewer viewer;
    viewer.resize(1900, 1000); // the viewer of a new-study window filling a 1920x1080 screen
    {
        RedrawPause pause(&viewer);
        for (int i = 0; i < count; ++i) {
            const ViewerImagePtr image = TestImages::make(
                {{DCM_PatientName, QStringLiteral("MUSTERMANN^ERIKA^^")},
                 {DCM_PatientID, QStringLiteral("PAT-%1").arg(i % 7)},
                 {DCM_ContentTime, QStringLiteral("101010.%1").arg(i)},
                 {DcmTagKey(0x0018, 0x0060), QStringLiteral("120")},
                 {DcmTagKey(0x0018, 0x1152), QStringLiteral("250")}},
                i, 128);
            mnuLabels::SetLabels(image);
            viewer.Images().Add(image);
        }
        for (int i = 1; i <= count; i += 3) viewer.Images().Item(i)->setBorderWidth(2);
    }
    mnuMain::Sort(&viewer, 1);
    viewer.show();
    // Let the tile pictures be made (a few paints) before anything is timed.
    for (int made = -1; made != viewer.PicturesMade();) {
        made = viewer.PicturesMade();
        viewer.repaint();
        QCoreApplication::processEvents();
    }
    const std::vector<double> ms = repaints(viewer, 21);
    std::printf("%6d images  %3d x %-4d grid  repaint median %7.2f ms  min %7.2f  max %7.2f  (%zu runs, %d pictures)\n",
                count, viewer.TileRows(), viewer.TileColumns(), ms[ms.size() / 2], ms.front(), ms.back(), ms.size(),
                viewer.PicturesMade());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty()) counts = {400, 2000};
    for (int n : counts) run(n);
    return 0;
}
