// Times a retrieve of a study of a few dozen objects until it is usable: the move from an
// Orthanc archive into a listening viewer up to its ReceiveDone, against DCMTK's movescu
// with a storescp as the destination on the same archive (storescp started beforehand, so
// the figure is the move alone). Each is run five times; the fastest counts. Prints the
// figures and their ratio; never asserts.
#include "BenchSupport.h"
#include "dicom/DicomViewer.h"

#include <QApplication>

using namespace Bench;

namespace {
int benchMain(int argc, char **argv)
{
    setBenchEnvironment();
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 53;
    const QString work = freshFolder(QStringLiteral(VANTREL_BENCH_DIR "/retrieve"));

    const Archive started(work + QStringLiteral("/archive"));
    const ArchiveFixture &archive = started.fixture;

    // A study of n images, 256 x 256 x 16 bit, in four series.
    StudySpec plan;
    plan.rows = plan.columns = 256;
    plan.seriesSizes = {n / 4, n / 4, n / 4, n - 3 * (n / 4)};
    plan.colour = plan.jpeg = plan.presentationState = false;
    const MadeStudy study = makeStudy(work + QStringLiteral("/study"), plan);
    runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, study.files));

    constexpr int kRuns = 5;
    const int toolPort = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchscp"), QStringLiteral("BENCHSCP"), toolPort);
    double tool = 1e9;
    {
        const StoreScp scp(toolPort, work + QStringLiteral("/moved"), QStringLiteral("BENCHSCP"));
        for (int k = 0; k < kRuns; ++k)
            tool = std::min(tool, runTool(QStringLiteral("movescu"),
                                          {QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("BENCH"),
                                           QStringLiteral("-aec"), archive.aet, QStringLiteral("-aem"),
                                           QStringLiteral("BENCHSCP"), QStringLiteral("-k"),
                                           QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
                                           QStringLiteral("StudyInstanceUID=") + study.studyUID, archive.host,
                                           QString::number(archive.port)}));
    }

    const int viewerPort = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchviewer"), QStringLiteral("BENCHVIEW"), viewerPort);
    double ours = 1e9, moveOnly = 1e9;
    int received = 0;
    for (int k = 0; k < kRuns; ++k) {
        DicomViewer viewer;
        viewer.setReceiveFlag(true);
        viewer.setRedrawEnabled(false);
        bool done = false;
        QObject::connect(&viewer, &DicomViewer::ReceiveDone, [&](const ReceiveInfo &) { done = true; });
        StudyQuery q = moveQuery(archive, QStringLiteral("BENCHVIEW"), study.studyUID);
        QElapsedTimer t;
        t.start();
        viewer.ExpectStudy(study.studyUID);
        viewer.StartListening(viewerPort);
        q.RunMove();
        moveOnly = std::min(moveOnly, t.elapsed() / 1000.0);
        viewer.MoveEnded(q.CompletedCount(), q.FailedCount(), q.WarningCount());
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        viewer.StopListening(viewerPort);
        ours = std::min(ours, t.elapsed() / 1000.0);
        received = viewer.Images().Count();
    }

    std::printf("\nretrieve of %d objects (%d received), fastest of %d runs", n, received, kRuns);
    printRatioHeader(46);
    printRatio(46, 3, "move until the study is usable / movescu", ours, tool);
    printRatio(46, 3, "move request alone / movescu", moveOnly, tool);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    return runMain("bench_retrieve", [&] { return benchMain(argc, argv); });
}
