#pragma once
// Shared pieces of the benchmarks: resident memory, timed runs of DCMTK's tools, a storescp
// node, an Orthanc archive of the benchmark's own, test studies on disk, and the DCMTK
// anchors (movescu + storescp, storescu) that the program's figures are set against.
#include "dicom/StudyQuery.h"
#include "peers/ArchiveFixture.h"
#include "peers/FreePort.h"
#include "peers/StudyMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace Bench {

// Ends a benchmark run; the caller's objects (the archive) are cleaned up on the way out.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a benchmark's body; an exception ends it with its text on stderr and exit code 1.
inline int runMain(const char *name, const std::function<int()> &body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

// The table of the program's figures against DCMTK's: a header, then one row per work.
inline void printRatioHeader(int width)
{
    std::printf("\n%-*s %8s %8s %6s\n", width, "work", "ours s", "DCMTK s", "ratio");
}
inline void printRatio(int width, int decimals, const char *work, double ours, double tool)
{
    std::printf("%-*s %8.*f %8.*f %6.2f\n", width, work, decimals, ours, decimals, tool, ours / tool);
}

// Before the QApplication: no screen, and no delayed ACK on small PDUs.
inline void setBenchEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TCP_NODELAY", "1");
}

// An empty working folder (what an earlier run left is removed); returns it.
inline QString freshFolder(const QString &dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

inline long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Runs a tool to its end and returns its time in seconds; a failing tool raises Failure.
inline double runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) throw Failure(qPrintable(program + QStringLiteral(" failed")));
    return t.elapsed() / 1000.0;
}

// DCMTK's storescp writing into dir, for as long as the object lives.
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
    ~StoreScp()
    {
        p.terminate();
        p.waitForFinished(3000);
    }
};

// An Orthanc archive on free loopback ports below `state`, stopped (by its pid) when the
// object goes. Its settings are what ArchiveFixture::load() reads.
class Archive {
public:
    explicit Archive(const QString &state) : state_(state)
    {
        if (QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/start_archive.sh"), {state_}) != 0)
            throw Failure("the archive did not start");
        qputenv("VANTREL_ARCHIVE_ENV", (state_ + QStringLiteral("/archive.env")).toLocal8Bit());
        fixture = ArchiveFixture::load();
    }
    ~Archive() { QProcess::execute(QStringLiteral(VANTREL_PEERS_DIR "/stop_archive.sh"), {state_}); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    ArchiveFixture fixture;

private:
    QString state_;
};

// n images of 512 x 512 x 16 bit in 5 series, without other objects.
inline MadeStudy makeImages(const QString &dir, int n, const QString &patientID = QStringLiteral("VT-0001"))
{
    StudySpec plan;
    plan.patientID = patientID;
    plan.rows = plan.columns = 512;
    plan.seriesSizes = {n / 5, n / 5, n / 5, n / 5, n - 4 * (n / 5)};
    plan.colour = plan.jpeg = plan.presentationState = false;
    return makeStudy(dir, plan);
}

inline qint64 bytesOnDisk(const QStringList &files)
{
    qint64 bytes = 0;
    for (const QString &f : files) bytes += QFileInfo(f).size();
    return bytes;
}

inline QStringList storescuArgs(const QString &aec, const QString &host, int port, const QStringList &files)
{
    QStringList args{QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), aec, host, QString::number(port)};
    return args << files;
}

// The program's move of one study from the archive to `destination` (the calling AE too).
inline StudyQuery moveQuery(const ArchiveFixture &archive, const QString &destination, const QString &studyUID)
{
    StudyQuery q;
    q.setRemoteNode(archive.host);
    q.setRemotePort(archive.port);
    q.setCalledAE(archive.aet);
    q.setCallingAE(destination);
    q.setMoveDestination(destination);
    q.setStudyUIDKey(studyUID);
    return q;
}

// movescu of one study to a storescp registered at the archive; seconds.
inline double movescuStudy(const ArchiveFixture &archive, const QString &studyUID, const QString &dir)
{
    const int port = freeLoopbackPort();
    archive.registerModality(QStringLiteral("benchscp"), QStringLiteral("BENCHSCP"), port);
    StoreScp scp(port, dir, QStringLiteral("BENCHSCP"));
    return runTool(QStringLiteral("movescu"),
                   {QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), archive.aet,
                    QStringLiteral("-aem"), QStringLiteral("BENCHSCP"), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                    QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=") + studyUID, archive.host, QString::number(archive.port)});
}

} // namespace Bench
