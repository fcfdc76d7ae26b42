// Moves an N-image study (default 500) from an Orthanc archive into a listening viewer and
// sends N images to a storescp node, and times the same work done by DCMTK's tools
// (movescu + storescp, storescu) in the same run. Prints the ratios and the resident memory
// the received images take against their size on disk.
#include "peers/FreePort.h"

#include <functional>
#include "dicom/DicomViewer.h"
#include "dicom/StudyQuery.h"
#include "dicom/ToolkitGlobal.h"
#include "peers/ArchiveFixture.h"
#include "peers/StudyMaker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}


double runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
    return t.elapsed() / 1000.0;
}

struct StoreScp {
    QProcess p;
    StoreScp(int port, const QString &dir, const QString &aet)
    {
        QDir().mkpath(dir);
        p.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), aet, QStringLiteral("-od"), dir, QStringLiteral("+xa"),
                                             QString::number(port)});
        p.waitForStarted();
        QThread::msleep(300);
    }
    ~StoreScp() { p.terminate(); p.waitForFinished(3000); }
};
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TCP_NODELAY", "1");
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 500;
    const QString work = QStringLiteral(VANTREL_BENCH_DIR);
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    // Archive.
    const QString state = work + QStringLiteral("/archive");
    if (QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/start_archive.sh"), {state}) != 0) return 1;
    qputenv("VANTREL_ARCHIVE_ENV", (state + QStringLiteral("/archive.env")).toLocal8Bit());
    const ArchiveFixture archive = ArchiveFixture::load();
    auto stopArchive = qScopeGuard([&] { QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/stop_archive.sh"), {state}); });

    // The study: n images of 512 x 512 x 16 bit in 5 series.
    StudySpec plan;
    plan.rows = plan.columns = 512;
    plan.seriesSizes = {n / 5, n / 5, n / 5, n / 5, n - 4 * (n / 5)};
    plan.colour = plan.jpeg = plan.presentationState = false;
    std::printf("making %d images ...\n", n);
    const MadeStudy study = makeStudy(work + QStringLiteral("/study"), plan);
    qint64 bytes = 0;
    for (const QString &f : study.files) bytes += QFileInfo(f).size();
    std::printf("study: %d files, %.1f MB on disk\n", int(study.files.size()), bytes / 1048576.0);

    // Load the archive with storescu (also the first storescu figure, against Orthanc).
    QStringList loadArgs{QStringLiteral("-aet"), QStringLiteral("LOADER"), QStringLiteral("-aec"), archive.aet,
                         archive.host, QString::number(archive.port)};
    loadArgs << study.files;
    const double tLoad = runTool(QStringLiteral("storescu"), loadArgs);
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
    QStringList storescuArgs{QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), QStringLiteral("NODE"),
                             QStringLiteral("127.0.0.1"), QString::number(scpPort)};
    storescuArgs << study.files;
    const double tStorescu = best([&] { runTool(QStringLiteral("storescu"), storescuArgs); });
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
    const int toolPort = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchscp"), QStringLiteral("BENCHSCP"), toolPort);
    double tMovescu;
    {
        StoreScp scp(toolPort, work + QStringLiteral("/moved"), QStringLiteral("BENCHSCP"));
        tMovescu = runTool(QStringLiteral("movescu"),
                           {QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), archive.aet,
                            QStringLiteral("-aem"), QStringLiteral("BENCHSCP"), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                            QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + study.studyUID, archive.host,
                            QString::number(archive.port)});
    }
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
        StudyQuery q;
        q.setRemoteNode(archive.host);
        q.setRemotePort(archive.port);
        q.setCalledAE(archive.aet);
        q.setCallingAE(QStringLiteral("BENCHVIEW"));
        q.setMoveDestination(QStringLiteral("BENCHVIEW"));
        q.setStudyUIDKey(study.studyUID);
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

    std::printf("\n%-44s %8s %8s %6s\n", "work", "ours s", "DCMTK s", "ratio");
    std::printf("%-44s %8.2f %8.2f %6.2f\n", "move study into viewer (movescu+storescp)", tMove, tMovescu, tMove / tMovescu);
    std::printf("%-44s %8.2f %8.2f %6.2f\n", "send, one association (SendAll / storescu)", tSendAll, tStorescu, tSendAll / tStorescu);
    std::printf("%-44s %8.2f %8.2f %6.2f\n", "send, one association per image (Send)", tSendOne, tStorescu, tSendOne / tStorescu);
    std::printf("%-44s %8.2f %8.2f %6.2f\n", "send image by image, kept association", tSession, tStorescu, tSession / tStorescu);
    return 0;
}
