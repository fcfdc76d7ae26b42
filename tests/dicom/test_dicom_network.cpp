// Network behaviour against real peers: the Orthanc archive of the "archive" fixture, a
// recording N-ACTION peer, and sockets that never answer.
#include "peers/FreePort.h"
#include "dicom/DicomInternal.h"
#include "dicom/DicomViewer.h"
#include "dicom/DimseConnection.h"
#include "dicom/StudyQuery.h"
#include "dicom/ToolkitGlobal.h"
#include "peers/ActionPeer.h"
#include "peers/ArchiveFixture.h"
#include "peers/RawSender.h"
#include "peers/StalledPeer.h"
#include "peers/StorePeer.h"
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmnet/dul.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A TCP port that accepts connections (the kernel completes them) but never speaks.
struct SilentPeer {
    int fd = -1;
    int port = 0;
    SilentPeer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(fd); }
};


// What the process writes to stderr (where the toolkit logs its errors) while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    QString text()
    {
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            bytes.append(buffer, qsizetype(got));
        return QString::fromLocal8Bit(bytes);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

struct ShortTimeouts {
    int c = ToolkitGlobal::ConnectTimeout(), d = ToolkitGlobal::DimseTimeout();
    ShortTimeouts() { ToolkitGlobal::setConnectTimeout(2); ToolkitGlobal::setDimseTimeout(2); }
    ~ShortTimeouts() { ToolkitGlobal::setConnectTimeout(c); ToolkitGlobal::setDimseTimeout(d); }
};
}

class TestDicomNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    ArchiveFixture archive;
    MadeStudy studyA; // Müller, 5 mono, colour, JPEG, RLE, JPEG 2000, PR
    MadeStudy studyB; // Schmidt

    StudyQuery query() const
    {
        StudyQuery q;
        q.setRemotePort(archive.port);
        q.setRemoteNode(archive.host);
        q.setCalledAE(archive.aet);
        q.setCallingAE(archive.localAET);
        q.setQueryRoot(QStringLiteral("STUDY"));
        return q;
    }

private slots:
    void initTestCase()
    {
        archive = ArchiveFixture::load();
        QVERIFY2(archive.valid, "the archive fixture is not running");
        archive.clear();
        StudySpec a;
        a.seriesSizes = {2, 2, 1};
        a.rle = true;
        a.jpeg2000 = true;
        studyA = makeStudy(tmp.filePath(QStringLiteral("a")), a);
        StudySpec b;
        b.patientName = QStringLiteral("Schmidt^Anna");
        b.patientID = QStringLiteral("VT-0002");
        b.sex = QStringLiteral("F");
        b.studyDate = QDate(2024, 2, 29);
        b.studyDescription = QStringLiteral("Chest");
        b.accessionNumber = QStringLiteral("ACC-18");
        b.seriesSizes = {1};
        b.colour = b.jpeg = b.presentationState = false;
        studyB = makeStudy(tmp.filePath(QStringLiteral("b")), b);
        archive.uploadAll(studyA.files);
        archive.uploadAll(studyB.files);
        QCOMPARE(archive.instanceUIDsOfStudy(studyA.studyUID).size(), studyA.objectCount());
    }

    // C-FIND with several keys and wildcards; the matches come back as data sets.
    void find_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("patientID");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QVariant>("studyDate");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("accession");
        QTest::addColumn<QStringList>("expectedIDs");
        const QVariant none;
        QTest::newRow("patient ID") << "" << "VT-0001" << "" << none << "" << "" << QStringList{"VT-0001"};
        QTest::newRow("ID wildcard") << "" << "VT-000*" << "" << none << "" << "" << QStringList{"VT-0001", "VT-0002"};
        QTest::newRow("name with umlaut and wildcard") << QString::fromUtf8("Mül*") << "" << "" << none << "" << ""
                                                       << QStringList{"VT-0001"};
        QTest::newRow("given name only") << "*^Anna" << "" << "" << none << "" << "" << QStringList{"VT-0002"};
        QTest::newRow("sex and study date") << "" << "" << "M" << QVariant(QDate(2023, 11, 3)) << "" << ""
                                            << QStringList{"VT-0001"};
        QTest::newRow("date that matches nothing") << "" << "" << "" << QVariant(QDate(2020, 1, 1)) << "" << "" << QStringList{};
        QTest::newRow("description wildcard") << "" << "" << "" << none << "Ch*" << "" << QStringList{"VT-0002"};
        QTest::newRow("accession") << "" << "" << "" << none << "" << "ACC-17" << QStringList{"VT-0001"};
        QTest::newRow("question mark") << "" << "VT-000?" << "F" << none << "" << "" << QStringList{"VT-0002"};
    }
    void find()
    {
        QFETCH(QString, name);
        QFETCH(QString, patientID);
        QFETCH(QString, sex);
        QFETCH(QVariant, studyDate);
        QFETCH(QString, description);
        QFETCH(QString, accession);
        QFETCH(QStringList, expectedIDs);
        StudyQuery q = query();
        AttributeSet keys = q.FindKeys();
        keys.setName(name);
        keys.setPatientID(patientID);
        keys.setSex(sex);
        keys.setDateOfBirth(QVariant());
        keys.Attributes().Add(8, 0x20, studyDate);
        keys.Attributes().Add(8, 0x52, QStringLiteral("STUDY"));
        keys.setStudyDescription(description);
        keys.setAccessionNumber(accession);
        keys.Attributes().Add(8, 0x30, QVariant());
        keys.Attributes().Add(0x20, 0x0D, QVariant());
        const AttributeSetCollection found = q.RunFind(keys);
        QStringList ids;
        for (const AttributeSet &s : found) ids << s.PatientID().toString();
        ids.sort();
        QCOMPARE(ids, expectedIDs);
        for (const AttributeSet &s : found) {
            if (s.PatientID() == QVariant(QStringLiteral("VT-0001"))) {
                QCOMPARE(s.Name().toString(), QString::fromUtf8("Müller^Jürgen"));
                QCOMPARE(s.Attributes().Item(8, 0x20).Value(), QVariant(QDate(2023, 11, 3)));
                QCOMPARE(s.Attributes().Item(8, 0x30).Value(), QVariant(QStringLiteral("10:15:30")));
                QCOMPARE(s.DateOfBirth(), QVariant(QDate(1961, 4, 12)));
                QCOMPARE(s.StudyUID().toString(), studyA.studyUID);
            }
        }
    }

    void findFailuresRaise()
    {
        StudyQuery q = query();
        q.setCalledAE(archive.aet);
        q.setRemotePort(freeLoopbackPort());
        QVERIFY_THROWS_EXCEPTION(AppError, q.RunFind());
        StudyQuery r = query();
        r.setQueryRoot(QStringLiteral("SERIESROOT"));
        QVERIFY_THROWS_EXCEPTION(AppError, r.RunFind());
    }

    // The move of study A into a listening viewer: every object arrives, one event each on
    // the user-interface thread, ReceiveDone once after the last; then send it back with
    // new UIDs and an edited name and read the result from the archive.
    void moveIntoViewerThenSendBack()
    {
        DicomViewer viewer;
        DicomViewer prs;
        const int port = archive.localPort;
        viewer.setReceiveFlag(true);
        viewer.ExpectStudy(studyA.studyUID);
        viewer.StartListening(port);
        viewer.setRedrawEnabled(false);
        QSet<QString> received;
        int done = 0, wrongThread = 0, afterDone = 0, errors = 0;
        connect(&viewer, &DicomViewer::ReceiveImage, this, [&](const ReceiveInfo &info, ViewerImagePtr image, bool &add) {
            if (QThread::currentThread() != qApp->thread()) ++wrongThread;
            if (done) ++afterDone;
            QCOMPARE(info.callingAE, archive.aet);
            received.insert(image->InstanceUID().toString());
            if (image->Attributes().Item(8, 0x60).Value() == QVariant(QStringLiteral("PR"))) {
                prs.Images().Add(image);
                add = false;
            }
            QCoreApplication::processEvents(); // as the overlay drawing does
        });
        connect(&viewer, &DicomViewer::ReceiveDone, this, [&](const ReceiveInfo &) { ++done; });
        connect(&viewer, &DicomViewer::ReceiveError, this, [&](const ReceiveInfo &, long, const QString &) { ++errors; });

        StudyQuery q = query();
        q.setQueryLevel(QStringLiteral("STUDY"));
        q.setMoveDestination(archive.localAET);
        q.setStudyUIDKey(studyA.studyUID);
        q.RunMove();
        viewer.MoveEnded(q.CompletedCount(), q.FailedCount(), q.WarningCount());
        viewer.Images().AfterRetrieve();
        QCOMPARE(q.CompletedCount(), studyA.objectCount());
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 30000);
        // The archive used several associations for the one move: still one ReceiveDone.
        QTest::qWait(500);
        QCOMPARE(done, 1);
        viewer.StopListening(port);
        viewer.setRedrawEnabled(true);
        QCOMPARE(wrongThread, 0);
        QCOMPARE(afterDone, 0);
        QCOMPARE(errors, 0);
        QSet<QString> expected(studyA.imageUIDs.begin(), studyA.imageUIDs.end());
        expected.insert(studyA.prUID);
        QCOMPARE(received, expected);
        QCOMPARE(viewer.Images().Count(), studyA.objectCount() - 1);
        QCOMPARE(prs.Images().Count(), 1);
        QCOMPARE(prs.Images().Item(1)->InstanceUID().toString(), studyA.prUID);
        QCOMPARE(viewer.Images().Item(1)->Name().toString(), QString::fromUtf8("Müller^Jürgen"));
        int notDrawable = 0;
        for (const auto &img : viewer.Images()) notDrawable += img->CanRender() ? 0 : 1;
        QCOMPARE(notDrawable, 1); // the JPEG 2000 object is held but cannot be drawn
        viewer.grab();

        // Send back as a new study, images then the presentation state.
        ToolkitGlobal g;
        QCOMPARE(g.VerifyNode(archive.host, archive.port, archive.localAET, archive.aet), 0L);
        const QString newStudy = g.MakeUID();
        const QString newName = QString::fromUtf8("Größe^Jürgen^Ä");
        QStringList newUIDs;
        QString lastOldSeries, newSeries;
        for (const auto &img : viewer.Images()) {
            img->setStudyUID(newStudy);
            if (img->SeriesUID().toString() != lastOldSeries) {
                lastOldSeries = img->SeriesUID().toString();
                newSeries = g.MakeUID();
            }
            img->setSeriesUID(newSeries);
            img->setInstanceUID(g.MakeUID());
            img->setName(newName);
            img->setPatientID(QStringLiteral("VT-0001-S"));
            img->Attributes().Add(8, 0x20, QDate(2023, 11, 3).toString(QStringLiteral("yyyyMMdd")));
            newUIDs << img->InstanceUID().toString();
        }
        auto pr = prs.Images().Item(1);
        pr->setStudyUID(newStudy);
        pr->setInstanceUID(g.MakeUID());
        newUIDs << pr->InstanceUID().toString();
        for (const auto &img : viewer.Images()) img->Send(archive.host, archive.port, archive.localAET, archive.aet);
        pr->Send(archive.host, archive.port, archive.localAET, archive.aet);

        newUIDs.sort();
        QCOMPARE(archive.instanceUIDsOfStudy(newStudy), newUIDs);
        const QJsonObject tags = archive.tagsOfInstance(viewer.Images().Item(1)->InstanceUID().toString());
        QCOMPARE(tags.value(QStringLiteral("PatientName")).toString(), newName);
        QCOMPARE(tags.value(QStringLiteral("StudyDate")).toString(), QStringLiteral("20231103"));
        // The original study is untouched.
        QCOMPARE(archive.instanceUIDsOfStudy(studyA.studyUID).size(), studyA.objectCount());
    }

    // Several objects in one call: every SOP class negotiated; more than 128 classes take
    // more than one association; progress once per object; all stored.
    // Ten TCP connections that never ask for an association and ten associations that
    // never send anything, all held on the port during the retrieve: the archive's objects
    // are received all the same, and the move succeeds.
    void idleCallersDoNotStarveARetrieve()
    {
        DicomViewer viewer;
        const int port = archive.localPort;
        viewer.setReceiveFlag(true);
        viewer.ExpectStudy(studyB.studyUID);
        viewer.StartListening(port);
        int done = 0;
        connect(&viewer, &DicomViewer::ReceiveDone, this, [&](const ReceiveInfo &) { ++done; });

        std::vector<int> idleConnections;
        for (int k = 0; k < 10; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(port));
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
            idleConnections.push_back(fd);
        }
        // The associations are opened on a thread of their own (each waits for its
        // acknowledgement) and held until the end of the test.
        std::vector<std::unique_ptr<RawSender>> idleAssociations;
        std::atomic<int> opened{0};
        auto *opener = QThread::create([&] {
            for (int k = 0; k < 10; ++k) {
                idleAssociations.push_back(std::make_unique<RawSender>(port, UID_SecondaryCaptureImageStorage));
                if (idleAssociations.back()->isOpen()) ++opened;
            }
        });
        opener->start();
        QTRY_VERIFY_WITH_TIMEOUT(opener->isFinished(), 120000);
        delete opener;

        StudyQuery q = query();
        q.setMoveDestination(archive.localAET);
        q.setStudyUIDKey(studyB.studyUID);
        ARCHIVE_STEP(q.RunMove());
        viewer.MoveEnded(q.CompletedCount(), q.FailedCount(), q.WarningCount());
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 30000);
        QCOMPARE(viewer.Transfer().received, studyB.objectCount());
        QCOMPARE(viewer.Images().Count(), studyB.objectCount());
        QCOMPARE(opened.load(), 10);
        viewer.StopListening(port);
        for (int fd : idleConnections) ::close(fd);
    }

    void sendAllNegotiatesWhatIsPresent()
    {
        ToolkitGlobal g;
        QList<ViewerImagePtr> images;
        const QString study = g.MakeUID();
        for (int i = 0; i < 131; ++i) {
            auto img = ViewerImage::FromFile(studyB.files.first());
            // Private storage classes, one per object (the archive accepts unknown ones).
            img->Attributes().Add(8, 0x16, QStringLiteral("1.2.826.0.1.3680043.9.7001.%1").arg(i + 1));
            img->setStudyUID(study);
            img->setInstanceUID(g.MakeUID());
            images << img;
        }
        for (const QString &f : studyA.files) { // MR, SC, JPEG, RLE, JPEG 2000, PR
            auto img = ViewerImage::FromFile(f);
            img->setStudyUID(study);
            img->setInstanceUID(g.MakeUID());
            images << img;
        }
        QList<int> progress;
        ViewerImage::SendAll(images, archive.host, archive.port, archive.localAET, archive.aet,
                             [&](int n) { progress << n; });
        QCOMPARE(progress.size(), images.size());
        QCOMPARE(progress.last(), int(images.size()));
        QStringList expected;
        for (const auto &img : images) expected << img->InstanceUID().toString();
        expected.sort();
        QCOMPARE(archive.instanceUIDsOfStudy(study), expected);
    }

    // One object per call over a kept association: objects of more than 128 SOP classes
    // cross into a second association; each object goes out as it is when its call comes.
    void storeSessionSendsOneByOne()
    {
        ToolkitGlobal g;
        QList<ViewerImagePtr> images;
        const QString study = g.MakeUID();
        for (int i = 0; i < 130; ++i) {
            auto img = ViewerImage::FromFile(studyB.files.first());
            img->Attributes().Add(8, 0x16, QStringLiteral("1.2.826.0.1.3680043.9.7002.%1").arg(i + 1));
            img->setStudyUID(study);
            images << img;
        }
        for (const QString &f : studyA.files) {
            auto img = ViewerImage::FromFile(f);
            img->setStudyUID(study);
            images << img;
        }
        StoreSession session(images, archive.host, archive.port, archive.localAET, archive.aet);
        QStringList expected;
        for (int i = 0; i < images.size(); ++i) {
            images[i]->setInstanceUID(g.MakeUID()); // after the session was made
            expected << images[i]->InstanceUID().toString();
            session.Send(i);
        }
        session.Finish();
        expected.sort();
        QCOMPARE(archive.instanceUIDsOfStudy(study), expected);
        QVERIFY_THROWS_EXCEPTION(AppError, session.Send(int(images.size())));

        StoreSession closed({images.first()}, archive.host, freeLoopbackPort(), archive.localAET, archive.aet);
        QVERIFY_THROWS_EXCEPTION(AppError, closed.Send(0));
        QVERIFY_THROWS_EXCEPTION(AppError, closed.Send(0)); // tries again, and fails again
    }

    // Each object goes out on a context of its own SOP class and encoding. A node without
    // compression gets the lossless ones decoded and is told before any store of what it
    // cannot take (JPEG 2000 here). A warning status comes back to the caller.
    void storeSessionRoutesEachEncoding_data()
    {
        QTest::addColumn<bool>("nativeOnly");
        QTest::newRow("every encoding") << false;
        QTest::newRow("uncompressed only") << true;
    }
    void storeSessionRoutesEachEncoding()
    {
        QFETCH(bool, nativeOnly);
        StorePeer peer([](int n) -> unsigned short { return n == 2 ? 0xB000 : 0x0000; }, nativeOnly);
        // JPEG lossless first, then uncompressed, RLE, JPEG 2000, uncompressed, the PR.
        QList<ViewerImagePtr> objects;
        for (int i : {6, 0, 7, 8, 1, 9})
            objects << ViewerImage::FromFile(studyA.files.at(i));
        StoreSession session(objects, QStringLiteral("127.0.0.1"), peer.port(), archive.localAET, QStringLiteral("PEER"));
        const QList<StoreSession::Refusal> refusals = session.Refusals();
        QVERIFY(peer.stored().isEmpty());
        QCOMPARE(refusals.size(), nativeOnly ? 1 : 0);
        if (nativeOnly) {
            QCOMPARE(refusals.first().index, 3);
            QVERIFY(refusals.first().syntax.contains(QStringLiteral("JPEG 2000")));
            QVERIFY(!refusals.first().lossy);
        }
        QList<int> statuses;
        for (int i = 0; i < objects.size(); ++i) {
            if (nativeOnly && i == 3) {
                QVERIFY_THROWS_EXCEPTION(AppError, session.Send(i));
                continue;
            }
            statuses << session.Send(i);
        }
        session.Finish();
        QList<int> expectedStatuses(objects.size() - refusals.size(), 0);
        expectedStatuses[1] = 0xB000;
        QCOMPARE(statuses, expectedStatuses);
        QStringList expected;
        for (int i = 0; i < objects.size(); ++i)
            if (!(nativeOnly && i == 3))
                expected << (nativeOnly ? QString::fromLatin1(UID_LittleEndianExplicitTransferSyntax)
                                        : objects.at(i)->TransferSyntaxUID());
        QCOMPARE(peer.syntaxes(), expected);
    }

    // A SOP class the node accepts on no context is named before any store, also when its
    // objects go in a later association: every association is negotiated first. Its object
    // cannot be stored; the others can.
    void storeSessionNamesAClassTheNodeRefusesBeforeAnyStore_data()
    {
        QTest::addColumn<int>("classes"); // 2 contexts each: 64 classes fill an association
        QTest::addColumn<int>("refused"); // 0-based object of the refused class
        QTest::addColumn<int>("associations");
        QTest::newRow("one association") << 3 << 1 << 1;
        QTest::newRow("refused in the first of three") << 130 << 5 << 3;
        QTest::newRow("refused in the second of three") << 130 << 100 << 3;
    }
    void storeSessionNamesAClassTheNodeRefusesBeforeAnyStore()
    {
        QFETCH(int, classes);
        QFETCH(int, refused);
        QFETCH(int, associations);
        const QString refusedClass = QStringLiteral("1.2.826.0.1.3680043.9.7003.%1").arg(refused + 1);
        StorePeer::Options options;
        options.refusedClass = refusedClass;
        StorePeer peer([](int) -> unsigned short { return 0x0000; }, options);
        QList<ViewerImagePtr> objects;
        for (int i = 0; i < classes; ++i) {
            auto img = ViewerImage::FromFile(studyB.files.first());
            img->Attributes().Add(8, 0x16, QStringLiteral("1.2.826.0.1.3680043.9.7003.%1").arg(i + 1));
            objects << img;
        }
        StoreSession session(objects, QStringLiteral("127.0.0.1"), peer.port(), archive.localAET, QStringLiteral("PEER"));
        const QList<StoreSession::Refusal> refusals = session.Refusals();
        QCOMPARE(peer.associations(), associations);
        QVERIFY(peer.stored().isEmpty());
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(refusals.first().index, refused);
        QVERIFY(refusals.first().classRefused);
        QCOMPARE(refusals.first().sopClass, refusedClass);
        for (int i = 0; i < objects.size(); ++i) {
            if (i == refused)
                QVERIFY_THROWS_EXCEPTION(AppError, session.Send(i));
            else
                session.Send(i);
        }
        session.Finish();
        QCOMPARE(peer.stored().size(), classes - 1);
    }

    // Blocking calls one after the other run on a worker kept for them (a send makes one call
    // per object), not on a thread started per call; a call made from the loop of a waiting
    // call gets a worker of its own, so neither waits for the other; errors come back.
    void blockingCallsReuseTheirWorker()
    {
        static thread_local int callsOnThisThread = 0;
        QList<int> seen;
        for (int i = 0; i < 5; ++i)
            Dicom::runBlocking([&] { seen << ++callsOnThisThread; });
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5}));

        std::atomic<bool> innerDone{false};
        bool outerSawInner = false;
        QTimer::singleShot(0, [&] { Dicom::runBlocking([&] { innerDone = true; }); });
        Dicom::runBlocking([&] {
            for (int i = 0; i < 1000 && !innerDone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            outerSawInner = innerDone;
        });
        QVERIFY(outerSawInner);

        QVERIFY_THROWS_EXCEPTION(AppError, Dicom::runBlocking([] { Dicom::raise(QStringLiteral("refused")); }));

        // The caller's task runs while the worker works: the worker waits for it.
        std::atomic<bool> taskRan{false};
        bool workerSawTask = false;
        {
            const Dicom::WhileBlocked task([&] { taskRan = true; });
            Dicom::runBlocking([&] {
                for (int i = 0; i < 1000 && !taskRan; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                workerSawTask = taskRan;
            });
        }
        QVERIFY(workerSawTask);
        // Once only, and never after its scope; its error comes after the work's.
        int runs = 0;
        {
            const Dicom::WhileBlocked task([&] { ++runs; });
            Dicom::runBlocking([] {});
            Dicom::runBlocking([] {});
        }
        { const Dicom::WhileBlocked unused([&] { ++runs; }); }
        Dicom::runBlocking([] {});
        QCOMPARE(runs, 1);
        bool workDone = false;
        {
            const Dicom::WhileBlocked failing([] { Dicom::raise(QStringLiteral("task")); });
            QVERIFY_THROWS_EXCEPTION(AppError, Dicom::runBlocking([&] { workDone = true; }));
        }
        QVERIFY(workDone);
    }

    void sendFailuresRaise()
    {
        auto img = ViewerImage::FromFile(studyB.files.first());
        QVERIFY_THROWS_EXCEPTION(AppError, img->Send(archive.host, freeLoopbackPort(), archive.localAET, archive.aet));
        ShortTimeouts t;
        SilentPeer silent;
        QVERIFY_THROWS_EXCEPTION(AppError, img->Send(QStringLiteral("127.0.0.1"), silent.port, archive.localAET, archive.aet));
    }

    // The node check: 0 for the archive, non-zero for a closed port and a silent peer.
    void verifyNode()
    {
        ToolkitGlobal g;
        QCOMPARE(g.VerifyNode(archive.host, archive.port, archive.localAET, archive.aet), 0L);
        QVERIFY(g.VerifyNode(QStringLiteral("127.0.0.1"), freeLoopbackPort(), archive.localAET, archive.aet) != 0);
        ShortTimeouts t;
        SilentPeer silent;
        QVERIFY(g.VerifyNode(QStringLiteral("127.0.0.1"), silent.port, archive.localAET, archive.aet) != 0);
    }

    void deadPeerEndsQueryInError()
    {
        ShortTimeouts t;
        SilentPeer silent;
        StudyQuery q = query();
        q.setRemotePort(silent.port);
        QVERIFY_THROWS_EXCEPTION(AppError, q.RunFind());
        q.setStudyUIDKey(studyA.studyUID);
        q.setMoveDestination(archive.localAET);
        QVERIFY_THROWS_EXCEPTION(AppError, q.RunMove());
    }

    // A node that takes the association and then never answers: every network step (node
    // check, query, move, store, retire request) ends with a failure, after the configured
    // time-out and without a second wait for the dead peer on top of it.
    void stalledPeerEndsEachStepWithAFailure_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("silent"); // the node takes the connection but no association
        for (const bool silent : {false, true})
            for (const char *step : {"echo", "find", "move", "store", "action"})
                QTest::newRow(qPrintable(QString::fromLatin1(step) + (silent ? " (silent)" : ""))) << QString::fromLatin1(step) << silent;
    }
    void stalledPeerEndsEachStepWithAFailure()
    {
        QFETCH(QString, step);
        QFETCH(bool, silent);
        const int saved = ToolkitGlobal::DimseTimeout();
        ToolkitGlobal::setDimseTimeout(3);
        StalledPeer stalled;
        SilentPeer silentPeer;
        struct {
            int p;
            int port() const { return p; }
        } peer{silent ? silentPeer.port : stalled.port()};
        const QString host = QStringLiteral("127.0.0.1");
        QElapsedTimer clock;
        clock.start();
        QString failure;
        try {
            if (step == "echo") {
                if (ToolkitGlobal().VerifyNode(host, peer.port(), archive.localAET, QStringLiteral("STALLED")) != 0)
                    failure = QStringLiteral("the node check failed");
            } else if (step == "find" || step == "move") {
                StudyQuery q = query();
                q.setRemoteNode(host);
                q.setRemotePort(peer.port());
                q.setStudyUIDKey(studyB.studyUID);
                q.setMoveDestination(archive.localAET);
                if (step == "find")
                    q.RunFind();
                else
                    q.RunMove();
            } else if (step == "store") {
                ViewerImage::FromFile(studyB.files.first())->Send(host, peer.port(), archive.localAET, QStringLiteral("STALLED"));
            } else {
                DimseConnection c;
                c.OpenAssociation(host, peer.port(), archive.localAET, QStringLiteral("STALLED"));
                c.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"), ToolkitGlobal().MakeUID(), 10, AttributeSet());
            }
        } catch (const AppError &e) {
            failure = e.description();
        }
        const qint64 ms = clock.elapsed();
        ToolkitGlobal::setDimseTimeout(saved);
        qInfo("%s ended after %lld ms (time-out 3000 ms): %s", qPrintable(step), ms, qPrintable(failure));
        QVERIFY(silent || stalled.associations() >= 1);
        QVERIFY2(!failure.isEmpty(), "the step reported success against a node that never answered");
    }

    void moveFailuresRaise()
    {
        StudyQuery q = query();
        q.setStudyUIDKey(studyA.studyUID);
        q.setMoveDestination(QStringLiteral("UNKNOWNAE")); // not a modality of the archive
        QVERIFY_THROWS_EXCEPTION(AppError, q.RunMove());
    }

    // The retire request as a peer sees it: N-ACTION, SOP class and instance as requested,
    // action type 10, exactly the three elements; then the association is released.
    void nActionRequest()
    {
        ActionPeer peer;
        AttributeSet set;
        set.Attributes().Add(0x19, 0x10, QStringLiteral("ZUZUZIV"));
        set.Attributes().Add(0x19, 0x20, QStringLiteral("10.1.1.1;10.1.1.2;"));
        set.Attributes().Add(0x19, 0x30, studyA.studyUID);
        const QString instance = ToolkitGlobal().MakeUID();
        DimseConnection c;
        c.OpenAssociation(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("VANTREL"), QStringLiteral("ARCHIVE"));
        c.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"), instance, 10, set);
        QVERIFY(peer.waitDone(10000));
        QCOMPARE(peer.callingAE, QStringLiteral("VANTREL"));
        QCOMPARE(peer.calledAE, QStringLiteral("ARCHIVE"));
        QCOMPARE(peer.commandField, 0x0130);
        QCOMPARE(peer.abstractSyntax, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
        QCOMPARE(peer.requestedSOPClass, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
        QCOMPARE(peer.requestedSOPInstance, instance);
        QCOMPARE(peer.actionTypeID, 10);
        QVERIFY(peer.hadDataSet);
        auto *ds = static_cast<DcmDataset *>(peer.dataSet.get());
        QCOMPARE(int(ds->card()), 3);
        const char *v = nullptr;
        ds->findAndGetString(DcmTagKey(0x19, 0x10), v);
        QCOMPARE(QString::fromLatin1(v), QStringLiteral("ZUZUZIV"));
        ds->findAndGetString(DcmTagKey(0x19, 0x20), v);
        QCOMPARE(QString::fromLatin1(v), QStringLiteral("10.1.1.1;10.1.1.2;"));
        ds->findAndGetString(DcmTagKey(0x19, 0x30), v);
        QCOMPARE(QString::fromLatin1(v), studyA.studyUID);
        QVERIFY(peer.released);
    }

    // The archive aborts the association on the retire request: the failure names the
    // abort, and the association it closed is not aborted again (which the toolkit would
    // log as a failed abort).
    void nActionAbortedByThePeerRaisesWithoutAFailedAbort()
    {
        AttributeSet set;
        set.Attributes().Add(0x19, 0x10, QStringLiteral("ZUZUZIV"));
        set.Attributes().Add(0x19, 0x20, QStringLiteral("127.0.0.1"));
        set.Attributes().Add(0x19, 0x30, studyB.studyUID);
        DimseConnection c;
        c.OpenAssociation(archive.host, archive.port, archive.localAET, archive.aet);
        QString failure;
        StderrCapture log;
        try {
            c.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"), ToolkitGlobal().MakeUID(), 10, set);
        } catch (const AppError &e) {
            failure = e.description();
        }
        const QString logged = log.text();
        // The archive's abort comes as an A-ABORT or, while the data set is still being
        // written, as a reset connection.
        QVERIFY2(failure.contains(QStringLiteral("aborted")) || failure.contains(QStringLiteral("reset by peer")),
                 qPrintable(failure));
        QVERIFY2(!logged.contains(QStringLiteral("Abort Failed")), qPrintable(logged));
    }

    void nActionFailureStatusRaises()
    {
        ActionPeer peer(0x0110); // processing failure
        DimseConnection c;
        c.OpenAssociation(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("VANTREL"), QStringLiteral("ARCHIVE"));
        QVERIFY_THROWS_EXCEPTION(AppError, c.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"),
                                                                 ToolkitGlobal().MakeUID(), 10, AttributeSet()));
        QVERIFY(peer.waitDone(10000));
        QCOMPARE(c.LastStatus(), 0x0110);
        DimseConnection closed;
        closed.OpenAssociation(QStringLiteral("127.0.0.1"), freeLoopbackPort(), QStringLiteral("VANTREL"), QStringLiteral("ARCHIVE"));
        QVERIFY_THROWS_EXCEPTION(AppError, closed.SendServiceRequest(QStringLiteral("1.2.840.10008.5.1.4.1.1.1"),
                                                                      ToolkitGlobal().MakeUID(), 10, AttributeSet()));
    }

    // A malformed object sent to the receiver: refused with a failure status, reported by
    // ReceiveError, not added; the receiver goes on taking good objects.
    void malformedObjectIsRefused_data()
    {
        QTest::addColumn<bool>("dropInstanceUID");
        QTest::addColumn<QString>("requestInstance");
        QTest::newRow("no SOP Instance UID") << true << QStringLiteral("1.2.3.4.5");
        QTest::newRow("UID differs from request") << false << QStringLiteral("1.2.3.4.6");
    }
    void malformedObjectIsRefused()
    {
        QFETCH(bool, dropInstanceUID);
        QFETCH(QString, requestInstance);
        const int port = freeLoopbackPort();
        DicomViewer viewer;
        viewer.setReceiveFlag(true);
        viewer.ExpectStudy(studyB.studyUID);
        viewer.StartListening(port);
        int images = 0, errors = 0, done = 0;
        connect(&viewer, &DicomViewer::ReceiveImage, this, [&](const ReceiveInfo &, ViewerImagePtr, bool &) { ++images; });
        connect(&viewer, &DicomViewer::ReceiveError, this, [&](const ReceiveInfo &, long, const QString &) { ++errors; });
        connect(&viewer, &DicomViewer::ReceiveDone, this, [&](const ReceiveInfo &) { ++done; });

        DcmFileFormat ff;
        QVERIFY(ff.loadFile(OFFilename(studyB.files.first().toLocal8Bit().constData())).good());
        DcmDataset bad(*ff.getDataset());
        if (dropInstanceUID) bad.findAndDeleteElement(DCM_SOPInstanceUID);
        Uint16 status = 0;
        std::atomic<bool> finished{false};
        std::atomic<bool> goodStored{false};
        auto *worker = QThread::create([&] {
            RawSender sender(port, UID_MRImageStorage);
            if (sender.isOpen()) {
                // A C-STORE whose request names an instance the data set does not carry.
                status = sender.store(&bad, requestInstance.toLatin1().constData());
                // Then a good object on the same association.
                const char *good = nullptr;
                ff.getDataset()->findAndGetString(DCM_SOPInstanceUID, good);
                goodStored = sender.store(ff.getDataset(), good) == 0;
                sender.release();
            }
            finished = true;
        });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 30000);
        worker->wait();
        delete worker;
        viewer.MoveEnded(1, 1, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
        QVERIFY2(status >= 0xA000, qPrintable(QString::number(status, 16)));
        QCOMPARE(errors, 1);
        QVERIFY(goodStored.load());
        QCOMPARE(images, 1);
        QCOMPARE(viewer.Images().Count(), 1);
        viewer.StopListening(port);
    }

    // An object whose sequences nest deeper than the receiver takes (the toolkit's parser
    // would run its thread out of stack) is refused with a failure status and named; a
    // moderately nested one and a plain one sent after it on the same association are taken.
    void deeplyNestedObjectIsRefused()
    {
        const int port = freeLoopbackPort();
        DicomViewer viewer;
        viewer.setReceiveFlag(true);
        viewer.ExpectStudy(studyB.studyUID);
        viewer.StartListening(port);
        int images = 0, done = 0;
        QStringList errors;
        connect(&viewer, &DicomViewer::ReceiveImage, this, [&](const ReceiveInfo &, ViewerImagePtr, bool &) { ++images; });
        connect(&viewer, &DicomViewer::ReceiveError, this, [&](const ReceiveInfo &, long, const QString &e) { errors << e; });
        connect(&viewer, &DicomViewer::ReceiveDone, this, [&](const ReceiveInfo &) { ++done; });

        DcmFileFormat ff;
        QVERIFY(ff.loadFile(OFFilename(studyB.files.first().toLocal8Bit().constData())).good());
        OFString cls, first;
        ff.getDataset()->findAndGetOFString(DCM_SOPClassUID, cls);
        ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, first);
        auto nested = [&](int depth, const OFString &instance) { return nestedObjectBytes(*ff.getDataset(), depth, instance); };
        struct Case {
            int depth;
            bool taken;
        };
        const Case cases[] = {{5000, false}, {10000, false}, {100000, false}, {12, true}, {0, true}};
        std::vector<Uint16> statuses;
        std::atomic<bool> finished{false};
        auto *worker = QThread::create([&] {
            RawSender sender(port, cls.c_str());
            int k = 0;
            for (const Case &c : cases) {
                const OFString instance = first + "." + OFString(std::to_string(++k).c_str());
                statuses.push_back(sender.storeBytes(nested(c.depth, instance), instance.c_str()));
            }
            sender.release();
            finished = true;
        });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 60000);
        worker->wait();
        delete worker;
        viewer.MoveEnded(2, 3, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
        QCOMPARE(int(statuses.size()), int(std::size(cases)));
        for (size_t k = 0; k < statuses.size(); ++k) {
            const QString what = QStringLiteral("depth %1: status %2").arg(cases[k].depth).arg(statuses[k], 4, 16);
            if (cases[k].taken)
                QVERIFY2(statuses[k] == 0, qPrintable(what));
            else
                QVERIFY2(statuses[k] >= 0xA000 && statuses[k] != 0xFFFF, qPrintable(what));
        }
        QCOMPARE(errors.size(), 3);
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(errors[k].contains(QStringLiteral("nests sequences")), qPrintable(errors[k]));
            QVERIFY2(errors[k].contains(QString::fromLatin1(first.c_str()) + QLatin1Char('.') + QString::number(k + 1)), qPrintable(errors[k]));
        }
        QCOMPARE(images, 2);
        QCOMPARE(viewer.Images().Count(), 2);
        // The transfer's account names them, for the note at its end.
        QCOMPARE(viewer.Transfer().unreadable, errors);
        viewer.StopListening(port);
    }

    // The viewer stops listening while a sender is in the middle of an association: every
    // object the sender is told was stored has reached the viewer; the later ones fail.
    void objectsAfterAStopAreNotConfirmed()
    {
        const int port = freeLoopbackPort();
        DicomViewer viewer;
        viewer.setReceiveFlag(true);
        viewer.ExpectStudy(studyB.studyUID);
        viewer.StartListening(port);
        int images = 0;
        std::atomic<bool> stopped{false};
        connect(&viewer, &DicomViewer::ReceiveImage, this, [&](const ReceiveInfo &, ViewerImagePtr, bool &) {
            if (++images == 1) {
                viewer.StopListening(port);
                stopped = true;
            }
        });

        DcmFileFormat ff;
        QVERIFY(ff.loadFile(OFFilename(studyB.files.first().toLocal8Bit().constData())).good());
        OFString cls, first;
        ff.getDataset()->findAndGetOFString(DCM_SOPClassUID, cls);
        ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, first);
        constexpr int kObjects = 4;
        std::atomic<int> confirmed{0};
        std::atomic<bool> finished{false};
        auto *worker = QThread::create([&] {
            RawSender sender(port, cls.c_str());
            for (int k = 0; k < kObjects && sender.isOpen(); ++k) {
                // The first object is in the viewer (and its receiver stopped) before the
                // next goes out on the same association.
                if (k == 1)
                    for (int wait = 0; wait < 500 && !stopped.load(); ++wait) QThread::msleep(10);
                const OFString instance = k == 0 ? first : first + "." + OFString(1, char('1' + k));
                ff.getDataset()->putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
                const Uint16 status = sender.store(ff.getDataset(), instance.c_str());
                if (status == 0xFFFF)
                    break;
                if (status == 0)
                    ++confirmed;
            }
            finished = true;
        });
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 30000);
        worker->wait();
        delete worker;
        QVERIFY(stopped.load());
        // Objects confirmed to the sender are delivered even after the stop.
        QTRY_COMPARE_WITH_TIMEOUT(images, confirmed.load(), 5000);
        QCOMPARE(confirmed.load(), 1);
        QCOMPARE(viewer.Images().Count(), 1);
    }

    void listeningOnABusyPortRaises()
    {
        DicomViewer a, b;
        const int port = freeLoopbackPort();
        a.StartListening(port);
        QVERIFY_THROWS_EXCEPTION(AppError, b.StartListening(port));
        a.StopListening(port);
        b.StartListening(port); // free again at once
        b.StopListening(port);
    }
};

QTEST_MAIN(TestDicomNetwork)
#include "test_dicom_network.moc"
