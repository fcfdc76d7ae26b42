// Moves an N-image study (default 500) from an Orthanc archive into a listening viewer and
// sends N images to a storescp node, and times the same work done by DCMTK's tools
// (movescu + storescp, storescu) in the same run. Prints the ratios and the resident memory
// the received images take against their size on disk.
#include "BenchSupport.h"
#include "dicom/DicomViewer.h"
#include "dicom/StudyQuery.h"
#include "dicom/ToolkitGlobal.h"

#include <QApplication>

#include <functional>

using namespace Bench;

namespace {
int benchMain(int argc, char **argv)
{
    setBenchEnvironment();
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 500;
    const QString work = freshFolder(QStringLiteral(VANTREL_BENCH_DIR));

    const Archive started(work + QStringLiteral("/archive"));
    const ArchiveFixture &archive = started.fixture;

    std::printf("making %d images ...\n", n);
    const MadeStudy study = makeImages(work + QStringLiteral("/study"), n);
    const qint64 bytes = bytesOnDisk(study.files);
    std::printf("study: %d files, %.1f MB on disk\n", int(study.files.size()), bytes / 1048576.0);

    // Load the archive with storescu (also the first storescu figure, against Orthanc).
    const double tLoad = runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, study.files));
    std::printf("archive loaded by storescu in %.2f s\n", tLoad);

    // --- Send: storescu vs. our layer, both to a storescp node.
    const int scpPort = freeLoopbackPort();
    // Each send is timed three times and the fastest run counts: single runs vary widely
    // with the page cache and the receiver's disk writes.
    int round = 0;
    const auto best = [&](const std::function<void()> &job) {
        double fastest = 1e9;
        for (int k = 0; k < 3; ++k) {
            StoreScp scp(scpPort, work + QStringLiteral("/scp%1").arg(round++), QStringLiteral("NODE"));
            QElapsedTimer t;
            t.start();
            job();
            fastest = std::min(fastest, t.elapsed() / 1000.0);
        }
        return fastest;
    };
    const QStringList toNode = storescuArgs(QStringLiteral("NODE"), QStringLiteral("127.0.0.1"), scpPort, study.files);
    const double tStorescu = best([&] { runTool(QStringLiteral("storescu"), toNode); });
    QList<ViewerImagePtr> images;
    for (const QString &f : study.files) images << ViewerImage::FromFile(f);
    const double tSendAll = best([&] {
        ViewerImage::SendAll(images, QStringLiteral("127.0.0.1"), scpPort, QStringLiteral("BENCH"), QStringLiteral("NODE"));
    });
    const double tSendOne = best([&] {
        for (const auto &img : images) {
            img->Send(QStringLiteral("127.0.0.1"), scpPort, QStringLiteral("BENCH"), QStringLiteral("NODE"));
            QCoreApplication::processEvents();
        }
    });
    // The way a study is sent: one call per image, the association kept between them.
    const double tSession = best([&] {
        StoreSession session(images, QStringLiteral("127.0.0.1"), scpPort, QStringLiteral("BENCH"), QStringLiteral("NODE"));
        for (int i = 0; i < images.size(); ++i) {
            session.Send(i);
            QCoreApplication::processEvents();
        }
        session.Finish();
    });
    images.clear();

    // --- Move: movescu + storescp vs. our StudyQuery + listening viewer.
    const double tMovescu = movescuStudy(archive, study.studyUID, work + QStringLiteral("/moved"));
    const int viewerPort = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchviewer"), QStringLiteral("BENCHVIEW"), viewerPort);
    const long rssBefore = rssKiB();
    double tMove;
    int received = 0;
    {
        DicomViewer viewer;
        viewer.setReceiveFlag(true);
        viewer.setRedrawEnabled(false);
        viewer.ExpectStudy(study.studyUID);
        viewer.StartListening(viewerPort);
        QObject::connect(&viewer, &DicomViewer::ReceiveImage, [&](const ReceiveInfo &, ViewerImagePtr, bool &) { ++received; });
        StudyQuery q = moveQuery(archive, QStringLiteral("BENCHVIEW"), study.studyUID);
        QElapsedTimer t;
        t.start();
        q.RunMove();
        while (received < n) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tMove = t.elapsed() / 1000.0;
        const long rssAfter = rssKiB();
        viewer.StopListening(viewerPort);
        std::printf("\nresident memory for %d received images: %.1f MB (%.2f x their %.1f MB on disk)\n", received,
                    (rssAfter - rssBefore) / 1024.0, (rssAfter - rssBefore) * 1024.0 / double(bytes), bytes / 1048576.0);
    }

    printRatioHeader(44);
    printRatio(44, 2, "move study into viewer (movescu+storescp)", tMove, tMovescu);
    printRatio(44, 2, "send, one association (SendAll / storescu)", tSendAll, tStorescu);
    printRatio(44, 2, "send, one association per image (Send)", tSendOne, tStorescu);
    printRatio(44, 2, "send image by image, kept association", tSession, tStorescu);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    return runMain("bench_dicom", [&] { return benchMain(argc, argv); });
}
