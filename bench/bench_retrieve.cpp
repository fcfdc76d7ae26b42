// Times a retrieve of a study of a few dozen objects until it is usable: the move from an
// Orthanc archive into a listening viewer up to its ReceiveDone, against DCMTK's movescu
// with a storescp as the destination on the same archive (storescp started beforehand, so
// the figure is the move alone). Each is run five times; the fastest counts. Prints the
// figures and their ratio; never asserts.
#include "dicom/DicomViewer.h"
#include "dicom/StudyQuery.h"
#include "peers/ArchiveFixture.h"
#include "peers/FreePort.h"
#include "peers/StudyMaker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TCP_NODELAY", "1");
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 53;
    const QString work = QStringLiteral(VANTREL_BENCH_DIR "/retrieve");
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    const QString state = work + QStringLiteral("/archive");
    if (QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/start_archive.sh"), {state}) != 0) return 1;
    qputenv("VANTREL_ARCHIVE_ENV", (state + QStringLiteral("/archive.env")).toLocal8Bit());
    const ArchiveFixture archive = ArchiveFixture::load();
    auto stopArchive = qScopeGuard([&] { QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/stop_archive.sh"), {state}); });

    // A study of n images, 256 x 256 x 16 bit, in four series.
    StudySpec plan;
    plan.rows = plan.columns = 256;
    plan.seriesSizes = {n / 4, n / 4, n / 4, n - 3 * (n / 4)};
    plan.colour = plan.jpeg = plan.presentationState = false;
    const MadeStudy study = makeStudy(work + QStringLiteral("/study"), plan);
    QStringList load{QStringLiteral("-aet"), QStringLiteral("LOADER"), QStringLiteral("-aec"), archive.aet, archive.host,
                     QString::number(archive.port)};
    load << study.files;
    if (QProcess::execute(QStringLiteral("storescu"), load) != 0) return 1;

    constexpr int kRuns = 5;
    const int toolPort = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchscp"), QStringLiteral("BENCHSCP"), toolPort);
    double tool = 1e9;
    {
        QProcess scp;
        scp.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("BENCHSCP"), QStringLiteral("-od"),
                                               work + QStringLiteral("/moved"), QString::number(toolPort)});
        QDir().mkpath(work + QStringLiteral("/moved"));
        scp.waitForStarted();
        QThread::msleep(300);
        for (int k = 0; k < kRuns; ++k) {
            QElapsedTimer t;
            t.start();
            QProcess::execute(QStringLiteral("movescu"),
                              {QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), archive.aet,
                               QStringLiteral("-aem"), QStringLiteral("BENCHSCP"), QStringLiteral("-k"),
                               QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
                               QStringLiteral("StudyInstanceUID=") + study.studyUID, archive.host, QString::number(archive.port)});
            tool = std::min(tool, t.elapsed() / 1000.0);
        }
        scp.terminate();
        scp.waitForFinished(3000);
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
        StudyQuery q;
        q.setRemoteNode(archive.host);
        q.setRemotePort(archive.port);
        q.setCalledAE(archive.aet);
        q.setCallingAE(QStringLiteral("BENCHVIEW"));
        q.setMoveDestination(QStringLiteral("BENCHVIEW"));
        q.setStudyUIDKey(study.studyUID);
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

    std::printf("\nretrieve of %d objects (%d received), fastest of %d runs\n", n, received, kRuns);
    std::printf("%-46s %8s %8s %6s\n", "work", "ours s", "DCMTK s", "ratio");
    std::printf("%-46s %8.3f %8.3f %6.2f\n", "move until the study is usable / movescu", ours, tool, ours / tool);
    std::printf("%-46s %8.3f %8.3f %6.2f\n", "move request alone / movescu", moveOnly, tool, moveOnly / tool);
    return 0;
}
