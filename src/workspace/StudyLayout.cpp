#include "workspace/StudyLayout.h"

#include "dicom/DicomViewer.h"
#include "frame/mnuError.h"
#include "platform/AppError.h"
#include "search/frmSearch.h"
#include "workspace/frmOriginal.h"

namespace {
constexpr int kTileGap = 6;
// The smallest tile drawn: its image and the first overlay line (patient name and time)
// can still be read. A study with more images than fit at this size scrolls.
constexpr int kMinimumTile = 96;
} // namespace

void mnuMain::Sort(DicomViewer *viewer, int start)
{
    try {
        if (!viewer)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        viewer->setRedrawEnabled(false);
        // Tiles stand apart, so that a mark or a text belongs to one tile only.
        viewer->setTileGap(kTileGap);
        viewer->setMinimumTileSize(kMinimumTile);
        const int n = viewer->Images().Count();
        if (n == 0)
            return;
        const frmOriginal *original = frmOriginal::Instance();
        if (original && original->isAncestorOf(viewer)) {
            viewer->setTileColumns(2);
            viewer->setTileRows(2);
            viewer->setFirstShownIndex(start);
        } else if (n <= 3) {
            viewer->setFirstShownIndex(1);
            viewer->setTileRows(1);
            viewer->setTileColumns(n);
        } else if (n == 4) {
            viewer->setFirstShownIndex(1);
            viewer->setTileColumns(2);
            viewer->setTileRows(2);
        } else {
            viewer->setFirstShownIndex(1);
            viewer->setTileRows(3);
            viewer->setTileColumns(frmSearch::ColNum(n, viewer->TileRows()));
        }
        viewer->setRedrawEnabled(true);
    } catch (const AppError &e) {
        mnuError::WriteErrorLog(e.description(), e.number(), QStringLiteral("mnuMain"), QStringLiteral("Sort"));
    } catch (const std::exception &e) {
        mnuError::WriteErrorLog(QString::fromLocal8Bit(e.what()), ErrorNumber::DicomError, QStringLiteral("mnuMain"),
                                QStringLiteral("Sort"));
    }
}
