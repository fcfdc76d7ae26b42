// The result grid: header-click sorting, and the retrieve of a double-clicked study from the
// real archive into the original-study window listening on the move destination's port.
#include "TestSupport.h"

#include "dicom/DicomTypes.h"
#include "dicom/DicomViewer.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "peers/ArchiveFixture.h"
#include "peers/FreePort.h"
#include "peers/MovePeer.h"
#include "peers/StudyMaker.h"
#include "search/frmSearch.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include "frame/NetworkBusy.h"
#include "workspace/StudyRetire.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace TestSupport;

namespace {
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList instanceUIDs(const DicomViewer *viewer)
{
    QStringList uids;
    for (const ViewerImagePtr &image : viewer->Images())
        uids << image->InstanceUID().toString();
    return uids;
}

// Whether something accepts connections on the loopback port.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return accepted;
}

QList<frmStudy *> newStudyWindows()
{
    QList<frmStudy *> windows;
    for (StudyForm *form : StudyForm::LoadedForms())
        if (auto *study = qobject_cast<frmStudy *>(form))
            windows << study;
    return windows;
}
} // namespace

class TestRetrieve : public QObject {
    Q_OBJECT

    ArchiveFixture archive;
    QTemporaryDir studies;
    QMap<QString, MadeStudy> madeById;
    MadeStudy peerStudy, otherStudy;

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MessageBoxes> boxes;
    frmSearch *w = nullptr;

    int rowOf(const QString &patientID) const
    {
        for (int r = 1; r <= w->grid1->Rows(); ++r)
            if (w->grid1->CellTextAt(r, 3) == patientID)
                return r;
        return 0;
    }
    void search(const QString &patientID)
    {
        w->txtPatID->setText(patientID);
        w->cmdSearch_Click();
        QVERIFY2(boxes->calls.isEmpty(), boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
    }
    bool idle() const { return frmMain::Instance()->StatusText() == mnuMain::State().StatebarText[7]; }
    QStringList logLines() const
    {
        return QString::fromLatin1(folder->readFile("Log/Error.txt")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // The peer study as the one row of the result grid, the peer as the archive node and
    // localPort as the own port.
    void listPeerStudy(const MovePeer &peer, int localPort)
    {
        auto &s = mnuMain::State();
        s.ArchiveHost = QStringLiteral("127.0.0.1");
        s.ArchivePort = QString::number(peer.port());
        s.ArchiveAET = peer.aeTitle();
        s.LocalPort = QString::number(localPort);
        w->grid1->ClearRows();
        w->grid1->InsertRow();
        w->grid1->SetCell(1, 1, peerStudy.studyUID);
        w->grid1->SetCell(1, 2, QStringLiteral("20231103"));
        w->grid1->SetCell(1, 3, QStringLiteral("RTV-PEER"));
    }
    void doubleClickRow1()
    {
        const QPoint at = w->grid1->visualRect(w->grid1->model()->index(0, 2)).center();
        QTest::mouseClick(w->grid1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->grid1->viewport(), Qt::LeftButton, {}, at);
    }

    // Retrieves the peer study, through a double-click on its row, from a MovePeer with this
    // plan whose destination is a free port of our own; the peer stays for the test's checks.
    std::unique_ptr<MovePeer> retrieveFromPeer(MovePeer::Plan plan)
    {
        const int localPort = freeLoopbackPort();
        plan.destinationPort = localPort;
        auto peer = std::make_unique<MovePeer>(plan);
        listPeerStudy(*peer, localPort);
        doubleClickRow1();
        return peer;
    }

    // The retrieved study arrived whole and the window is usable again.
    void verifyReceived(frmOriginal *original, const QString &patientID)
    {
        QTRY_VERIFY_WITH_TIMEOUT(original->isEnabled(), 20000);
        const MadeStudy &made = madeById[patientID];
        QCOMPARE(sorted(instanceUIDs(original->dcmViewer)), sorted(made.imageUIDs));
        QCOMPARE(instanceUIDs(original->dcmPRs), made.prUID.isEmpty() ? QStringList() : QStringList{made.prUID});
        QCOMPARE(original->txtCount->text(), QString::number(made.imageUIDs.size()));
        QCOMPARE(original->txtPatID->text(), patientID);
        QCOMPARE(original->txtStudyDate->Tag(), made.studyUID);
        QVERIFY(original->txtRecState->isHidden());
        QVERIFY(!original->dcmViewer->IsListening());
        QVERIFY(!original->tmrKill->isActive());
        QCOMPARE(original->ScrBar->maximum(), made.imageUIDs.size());
        QVERIFY(idle());
    }

private slots:
    void initTestCase()
    {
        archive = ArchiveFixture::load();
        QVERIFY2(archive.valid, qPrintable(archive.problem));
        struct Plan {
            const char *id;
            const char *name;
            QList<int> series;
            bool state;
        };
        const Plan plans[] = {
            {"RTV-6", "Roe^Rita", {2, 2, 2}, true},
            {"RTV-1", "Doe^John", {1}, false},
        };
        for (const Plan &p : plans) {
            StudySpec plan;
            plan.patientID = QString::fromLatin1(p.id);
            plan.patientName = QString::fromLatin1(p.name);
            plan.seriesSizes = p.series;
            plan.colour = plan.jpeg = false;
            plan.presentationState = p.state;
            const MadeStudy made = makeStudy(studies.filePath(plan.patientID), plan);
            ARCHIVE_STEP(archive.uploadAll(made.files));
            madeById.insert(plan.patientID, made);
        }
        // The peer tests' studies: nine images in three series, and another patient's study.
        StudySpec plan;
        plan.patientID = QStringLiteral("RTV-PEER");
        plan.patientName = QStringLiteral("Poe^Paula");
        plan.seriesSizes = {3, 3, 3};
        plan.colour = plan.jpeg = plan.presentationState = false;
        peerStudy = makeStudy(studies.filePath(QStringLiteral("peer")), plan);
        plan.patientID = QStringLiteral("RTV-OTHER");
        plan.patientName = QStringLiteral("Other^Otto");
        plan.seriesSizes = {1};
        otherStudy = makeStudy(studies.filePath(QStringLiteral("other")), plan);
    }

    void init()
    {
        mnuMain::ResetState();
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->installLanguageDb());
        folder->writeFile("Settings.ini", archive.settingsIni());
        boxes = std::make_unique<MessageBoxes>();
        frmMain::Load();
        w = frmSearch::Load();
        w->Show();
    }
    void cleanup()
    {
        for (StudyForm *form : StudyForm::LoadedForms())
            delete form;
        frmMain::Unload();
        w = nullptr;
        boxes.reset();
        folder.reset();
    }

    void retrievesTheDoubleClickedStudy_data()
    {
        QTest::addColumn<QString>("patientID");
        QTest::newRow("six images and a presentation state") << "RTV-6";
        QTest::newRow("one image") << "RTV-1";
    }
    void retrievesTheDoubleClickedStudy()
    {
        QFETCH(QString, patientID);
        search(QStringLiteral("RTV-*"));
        QCOMPARE(w->grid1->Rows(), 2);
        const int row = rowOf(patientID);
        QVERIFY(row > 0);

        w->grid1_DblClick(row, 3);

        frmOriginal *original = frmOriginal::Instance();
        QVERIFY(original);
        const auto &s = mnuMain::State();
        frmMain *main = frmMain::Instance();
        // Waiting for the end of the transfer: disabled, red receive line, busy.
        QVERIFY(!original->isEnabled());
        QVERIFY(original->IsShown());
        QCOMPARE(original->txtRecState->text(), s.StatebarText[5]);
        QCOMPARE(original->txtRecState->palette().color(QPalette::Base), Dicom::toQColor(Dicom::Red));
        QCOMPARE(main->StatusText(), s.StatebarText[5]);
        QVERIFY(s.OriginalOpen);
        QCOMPARE(s.ActiveForm.data(), original);
        QCOMPARE(s.ActiveViewer.data(), original->dcmViewer);
        // One new-study window; the original and it are counted.
        QCOMPARE(newStudyWindows().size(), 1);
        QCOMPARE(s.WindowCount, qint16(2));
        QVERIFY(main->ToolbarButton(3)->isEnabled());
        QVERIFY(main->mnuNewSt->isEnabled());
        QVERIFY(!main->ToolbarButton(2)->isEnabled());
        QVERIFY(w->frame()->isHidden());

        verifyReceived(original, patientID);
        QVERIFY(boxes->calls.isEmpty());
        // Only the chosen study was moved.
        for (const ViewerImagePtr &image : original->dcmViewer->Images())
            QCOMPARE(image->StudyUID().toString(), madeById[patientID].studyUID);
    }

    void emptyNewStudyWindowIsKept()
    {
        frmMain::Instance()->NewStudyForm();
        QCOMPARE(mnuMain::State().WindowCount, qint16(1));
        search(QStringLiteral("RTV-1"));
        w->grid1_DblClick(1, 2);
        QVERIFY(frmOriginal::Instance());
        QCOMPARE(newStudyWindows().size(), 1);
        QCOMPARE(mnuMain::State().WindowCount, qint16(2));
        verifyReceived(frmOriginal::Instance(), QStringLiteral("RTV-1"));
    }

    void noDataRowDoesNothing()
    {
        search(QStringLiteral("RTV-NOBODY"));
        QCOMPARE(w->grid1->CellTextAt(1, 2), QStringLiteral("No data"));
        w->grid1_DblClick(1, 2);
        QVERIFY(!frmOriginal::Instance());
        QVERIFY(newStudyWindows().isEmpty());
        QVERIFY(boxes->calls.isEmpty());
        QVERIFY(!w->frame()->isHidden());
        QVERIFY(idle());
        QCOMPARE(mnuMain::State().WindowCount, qint16(0));
        QVERIFY(!mnuMain::State().OriginalOpen);
    }

    // A move that fails leaves nothing half done: no window waits, nothing listens, the
    // program is idle, the search window stays for another try, and that try succeeds.
    void failedRetrieveLeavesTheProgramUsable_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("archive refuses the destination") << "LocalAET" << "NOBODY";
        QTest::newRow("archive not reachable") << "ArchivePort" << "1";
        QTest::newRow("own port not a number") << "LocalPort" << "x";
        QTest::newRow("own port taken") << "" << "";
        QTest::newRow("study no longer in the archive") << "StudyUID" << "1.2.826.0.1.3680043.2.1125.999.1";
    }
    void failedRetrieveLeavesTheProgramUsable()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        search(QStringLiteral("RTV-1"));
        auto &s = mnuMain::State();
        const QString aet = s.LocalAET, archivePort = s.ArchivePort, localPort = s.LocalPort;
        const QString uid = w->grid1->CellTextAt(1, 1);
        if (field == "StudyUID")
            w->grid1->SetCell(1, 1, value);
        if (field == "LocalAET")
            s.LocalAET = value;
        else if (field == "ArchivePort")
            s.ArchivePort = value;
        else if (field == "LocalPort")
            s.LocalPort = value;
        auto blocker = std::make_unique<DicomViewer>();
        if (field.isEmpty()) {
            blocker->setReceiveFlag(true);
            blocker->StartListening(archive.localPort);
        }

        w->grid1_DblClick(1, 3);

        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
        QCOMPARE(boxes->calls[0].style & MsgBoxStyle::vbCritical, MsgBoxStyle::vbCritical);
        QVERIFY(boxes->calls[0].prompt.contains(QStringLiteral(" - ")));
        QVERIFY(!logLines().isEmpty());
        QVERIFY2(logLines().last().endsWith(QStringLiteral(" - Vantrel: Search - grid1_DblClick")), qPrintable(logLines().last()));
        QVERIFY(!frmOriginal::Instance());
        QVERIFY(newStudyWindows().isEmpty());
        QVERIFY(idle());
        QCOMPARE(frmMain::Instance()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!w->frame()->isHidden());
        QVERIFY(!s.OriginalOpen);
        QCOMPARE(s.WindowCount, qint16(0));
        QVERIFY(frmMain::Instance()->ToolbarButton(2)->isEnabled());
        QVERIFY(!frmMain::Instance()->ToolbarButton(3)->isEnabled());

        blocker.reset(); // frees the port again
        s.LocalAET = aet;
        s.ArchivePort = archivePort;
        s.LocalPort = localPort;
        w->grid1->SetCell(1, 1, uid);
        boxes->calls.clear();
        w->grid1_DblClick(1, 3);
        QVERIFY(frmOriginal::Instance());
        verifyReceived(frmOriginal::Instance(), QStringLiteral("RTV-1"));
        QVERIFY(boxes->calls.isEmpty());
    }

    // An own port in Settings.ini that is no port number: the operator searches and
    // double-clicks a result row; the message names the file's key and value, nothing is
    // left waiting, and once the file is mended the same steps retrieve the study.
    void badOwnPortInTheSettingsFileIsNamed_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("out of range") << "70000";
    }
    void badOwnPortInTheSettingsFileIsNamed()
    {
        QFETCH(QString, value);
        const QByteArray good = archive.settingsIni();
        const QByteArray ownPort = "txtPortMe=" + QByteArray::number(archive.localPort);
        QVERIFY(good.contains(ownPort));
        QByteArray bad = good;
        bad.replace(ownPort, "txtPortMe=" + value.toLatin1());
        folder->writeFile("Settings.ini", bad);
        const auto searchAndDoubleClick = [this] {
            w->txtPatID->setText(QStringLiteral("RTV-1"));
            QTest::mouseClick(w->cmdSearch, Qt::LeftButton);
            QCOMPARE(w->grid1->CellTextAt(1, 3), QStringLiteral("RTV-1"));
            const QPoint at = w->grid1->visualRect(w->grid1->model()->index(0, 2)).center();
            QTest::mouseClick(w->grid1->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(w->grid1->viewport(), Qt::LeftButton, {}, at);
        };
        searchAndDoubleClick();
        QCOMPARE(mnuMain::State().LocalPort, value);

        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].style & MsgBoxStyle::vbCritical, MsgBoxStyle::vbCritical);
        for (const QString &part : {QStringLiteral("Settings.ini"), QStringLiteral("[Settings]"),
                                    QStringLiteral("txtPortMe"), QStringLiteral("\"%1\"").arg(value)})
            QVERIFY2(boxes->calls[0].prompt.contains(part), qPrintable(boxes->calls[0].prompt + " lacks " + part));
        QVERIFY2(logLines().last().endsWith(QStringLiteral(" - Vantrel: Search - grid1_DblClick")), qPrintable(logLines().last()));
        QVERIFY(!frmOriginal::Instance());
        QVERIFY(idle());
        QVERIFY(!w->frame()->isHidden());
        QVERIFY(frmMain::Instance()->ToolbarButton(2)->isEnabled());

        folder->writeFile("Settings.ini", good);
        boxes->calls.clear();
        searchAndDoubleClick();
        QVERIFY2(frmOriginal::Instance(), boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
        verifyReceived(frmOriginal::Instance(), QStringLiteral("RTV-1"));
        QVERIFY(boxes->calls.isEmpty());
    }

    // A row whose hidden UID is not one study's UID is never sent as a move key: an archive
    // takes an empty or wildcard key as a pattern.
    void rowWithoutStudyUidIsNotMoved_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::newRow("empty") << "";
        QTest::newRow("wildcard") << "*";
        QTest::newRow("not a UID") << "1.2.abc";
    }
    void rowWithoutStudyUidIsNotMoved()
    {
        QFETCH(QString, uid);
        search(QStringLiteral("RTV-1"));
        w->grid1->SetCell(1, 1, uid);
        w->grid1_DblClick(1, 3);
        QCOMPARE(boxes->calls.size(), 1);
        QVERIFY(boxes->calls[0].prompt.startsWith(QStringLiteral("5 - ")));
        QVERIFY(!frmOriginal::Instance());
        QVERIFY(!w->frame()->isHidden());
        QVERIFY(idle());
    }

    // Every object has come by the time the move's final response is in: the transfer
    // ends right after the retrieve's own steps, and no time-out runs.
    void transferEndingWithTheMove()
    {
        search(QStringLiteral("RTV-6"));
        w->grid1_DblClick(1, 3);
        QVERIFY(frmOriginal::Instance());
        QVERIFY(!frmOriginal::Instance()->tmrKill->isActive());
        verifyReceived(frmOriginal::Instance(), QStringLiteral("RTV-6"));
        QVERIFY(boxes->calls.isEmpty());
    }

    // Whether a command runs is the busy state's business, never the status bar's text: a
    // note left in the status bar, or the receive text of an original closed while its
    // transfer was still open, leaves Search working. Closing the original during its
    // transfer ends the transfer: the receive port is closed and the status is idle.
    void statusTextNeverLocksTheSearch_data()
    {
        QTest::addColumn<bool>("closeDuringTransfer");
        QTest::newRow("a note about the waiting retire") << false;
        QTest::newRow("original closed during its transfer") << true;
    }
    void statusTextNeverLocksTheSearch()
    {
        QFETCH(bool, closeDuringTransfer);
        const auto &s = mnuMain::State();
        frmMain *main = frmMain::Instance();
        frmOriginal *original = frmOriginal::Load();
        original->Show();
        const int port = freeLoopbackPort();
        if (closeDuringTransfer) {
            // As the retrieve leaves the window after the archive's final response, with
            // the last association still to come.
            original->setEnabled(false);
            original->dcmViewer->setReceiveFlag(true);
            original->dcmViewer->ExpectStudy(madeById[QStringLiteral("RTV-6")].studyUID);
            original->dcmViewer->StartListening(port);
            main->StateBar(true, s.StatebarText[5], main);
            original->dcmViewer->MoveEnded(7, 0, 0);
            QVERIFY(frmOriginal::RetrieveRunning());
            const QPointer<frmOriginal> closing(original);
            original->subWindow()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!closing);
            QVERIFY(idle());
            QVERIFY2(!listening(port), "the receive port is still open");
        } else {
            auto *split = new frmStudy();
            StudyForm::addToWorkspace(split);
            split->Show();
            split->dcmViewer->Images().Add(ViewerImage::FromFile(madeById[QStringLiteral("RTV-1")].files.first()));
            mnuMain::ShowRetireWaiting();
            QVERIFY(!idle());
        }
        QVERIFY(!mnuMain::NetworkBusy());
        w->txtPatID->setText(QStringLiteral("RTV-1"));
        w->grid1->ClearRows();
        QTest::mouseClick(w->cmdSearch, Qt::LeftButton);
        QVERIFY2(boxes->calls.isEmpty(), boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
        QCOMPARE(w->grid1->Rows(), 1);
        QCOMPARE(w->grid1->CellTextAt(1, 3), QStringLiteral("RTV-1"));
    }

    // A second double-click while the move waits for the archive starts nothing.
    void doubleClickDuringRetrieveIsIgnored()
    {
        search(QStringLiteral("RTV-*"));
        const int first = rowOf(QStringLiteral("RTV-1")), second = rowOf(QStringLiteral("RTV-6"));
        bool nestedRan = false, nestedWhileRetrieving = false;
        QTimer::singleShot(0, this, [&] {
            nestedWhileRetrieving = w->IsRetrieving();
            w->grid1_DblClick(second, 3);
            nestedRan = true;
        });
        w->grid1_DblClick(first, 3);
        QVERIFY(nestedRan);
        QVERIFY(nestedWhileRetrieving);
        QCOMPARE(mnuMain::State().WindowCount, qint16(2));
        QCOMPARE(newStudyWindows().size(), 1);
        verifyReceived(frmOriginal::Instance(), QStringLiteral("RTV-1"));
        QVERIFY(boxes->calls.isEmpty());
    }

    // A study moved by an archive of our own: over several associations with pauses
    // between them (each longer than a second), past an idle connection held open on the
    // receive port, or with another patient's object pushed in by another caller in the
    // middle. The window stays disabled until the whole study is in, then holds exactly the
    // study's images in series and instance order; the other object was refused and is
    // named at the end.
    void retrieveTakesTheWholeStudyAndNothingElse_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("idleConnection");
        QTest::addColumn<bool>("intruder");
        QTest::newRow("three associations 1.5 s apart") << 1500 << false << false;
        QTest::newRow("an idle connection on the receive port") << 0 << true << false;
        QTest::newRow("another study's object in the middle") << 300 << false << true;
    }
    void retrieveTakesTheWholeStudyAndNothingElse()
    {
        QFETCH(int, pauseMs);
        QFETCH(bool, idleConnection);
        QFETCH(bool, intruder);
        const QStringList &f = peerStudy.files; // series 1, 2, 3 of three images each
        const int localPort = freeLoopbackPort();
        MovePeer::Plan plan;
        // The archive delivers in no useful order.
        plan.associations = {{f[8], f[7], f[6]}, {f[2], f[0]}, {f[4], f[5], f[3], f[1]}};
        plan.pauseMs = pauseMs;
        plan.destinationPort = localPort;
        plan.holdIdleConnection = idleConnection;
        if (intruder) {
            plan.intruderFiles = {otherStudy.files.first()};
            plan.intruderAfter = 0;
        }
        MovePeer peer(plan);
        listPeerStudy(peer, localPort);

        // Watches the window while the study arrives.
        int usableEarly = 0;
        bool sawRunning = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (frmOriginal *o = frmOriginal::Instance()) {
                sawRunning = sawRunning || frmOriginal::RetrieveRunning();
                if (o->isEnabled() && frmOriginal::RetrieveRunning())
                    ++usableEarly;
                if (o->isEnabled() && o->dcmViewer->Images().Count() < f.size())
                    ++usableEarly;
            }
        });
        watch.start();
        doubleClickRow1();

        const QPointer<frmOriginal> original = frmOriginal::Instance();
        QVERIFY2(original, boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
        QTRY_VERIFY_WITH_TIMEOUT(original && original->isEnabled(), 60000);
        watch.stop();
        QCOMPARE(peer.movedStudies(), QStringList{peerStudy.studyUID});
        QCOMPARE(instanceUIDs(original->dcmViewer), peerStudy.imageUIDs);
        for (const ViewerImagePtr &image : original->dcmViewer->Images())
            QCOMPARE(image->StudyUID().toString(), peerStudy.studyUID);
        QCOMPARE(original->txtCount->text(), QString::number(f.size()));
        QCOMPARE(original->ScrBar->maximum(), f.size());
        QCOMPARE(usableEarly, 0);
        QVERIFY(sawRunning);
        QVERIFY(!frmOriginal::RetrieveRunning());
        QVERIFY(!original->dcmViewer->IsListening());
        QVERIFY(idle());
        if (!intruder) {
            QVERIFY2(boxes->calls.isEmpty(), boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
            return;
        }
        // The intruder was told its object failed, and the operator is told whose it was.
        const int status = peer.intruderStatus();
        QVERIFY2(status > 0 && status != 0xFFFF && (status & 0xF000) != 0xB000, qPrintable(QString::number(status, 16)));
        QCOMPARE(boxes->calls.size(), 1);
        QVERIFY(boxes->calls[0].prompt.contains(QStringLiteral("RTV-OTHER")));
        QVERIFY(boxes->calls[0].prompt.contains(otherStudy.studyUID));
        QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
    }

    // A move that ends with failed sub-operations, a failure status or no final response
    // at all keeps what arrived: the window holds the objects, the operator is told the
    // numbers (or the failure) and not to split the study, and the question before a retire
    // names the objects that never arrived.
    void partialMoveKeepsWhatArrived_data()
    {
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("reportFailed");
        QTest::addColumn<bool>("noFinalResponse");
        QTest::addColumn<QStringList>("told");   // parts of the note at the end of the transfer
        QTest::addColumn<QString>("retireQuestion");
        QTest::newRow("success, 2 failed") << 0x0000 << 2 << false << QStringList{"3 completed, 2 failed, 0 with warnings", "do not split"}
                                           << "2 objects of the original study never arrived";
        QTest::newRow("warning, 4 failed") << 0xB000 << 4 << false << QStringList{"3 completed, 4 failed, 0 with warnings", "do not split"}
                                           << "4 objects of the original study never arrived";
        QTest::newRow("failure status, 1 failed") << 0xC000 << 1 << false
                                                  << QStringList{"0xC000", "3 completed, 1 failed", "do not split"}
                                                  << "1 objects of the original study never arrived";
        QTest::newRow("no final response") << -1 << 0 << true << QStringList{"did not end as it should", "The 3 objects", "do not split"}
                                           << "objects of it may never have arrived";
    }
    void partialMoveKeepsWhatArrived()
    {
        QFETCH(int, finalStatus);
        QFETCH(int, reportFailed);
        QFETCH(bool, noFinalResponse);
        QFETCH(QStringList, told);
        QFETCH(QString, retireQuestion);
        const int savedTimeout = ToolkitGlobal::DimseTimeout();
        if (noFinalResponse)
            ToolkitGlobal::setDimseTimeout(3);
        const QStringList &f = peerStudy.files;
        MovePeer::Plan plan;
        plan.associations = {{f[0], f[1], f[2]}};
        plan.finalStatus = finalStatus;
        plan.reportFailed = reportFailed;
        plan.noFinalResponse = noFinalResponse;
        const auto peer = retrieveFromPeer(plan);
        ToolkitGlobal::setDimseTimeout(savedTimeout);

        const QPointer<frmOriginal> original = frmOriginal::Instance();
        QVERIFY2(original, boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
        QTRY_VERIFY_WITH_TIMEOUT(original && original->isEnabled(), 60000);
        QCOMPARE(sorted(instanceUIDs(original->dcmViewer)), sorted(peerStudy.imageUIDs.mid(0, 3)));
        QCOMPARE(original->txtCount->text(), QStringLiteral("3"));
        QCOMPARE(original->txtPatID->text(), QStringLiteral("RTV-PEER"));
        QVERIFY(original->txtRecState->isHidden());
        QVERIFY(!original->dcmViewer->IsListening());
        QVERIFY(idle());
        QVERIFY(frmMain::Instance()->ToolbarButton(3)->isEnabled());
        QCOMPARE(boxes->calls.size(), 1);
        for (const QString &part : told)
            QVERIFY2(boxes->calls[0].prompt.contains(part), qPrintable(boxes->calls[0].prompt));

        // Delete Study: yes; the second question names what never arrived; No keeps it.
        boxes->calls.clear();
        boxes->answers = {MsgBoxResult::vbYes, MsgBoxResult::vbNo};
        QTest::mouseClick(original->cmdBIN, Qt::LeftButton);
        QCOMPARE(boxes->calls.size(), 2);
        QVERIFY2(boxes->calls[1].prompt.contains(retireQuestion), qPrintable(boxes->calls[1].prompt));
        QCOMPARE(original->dcmViewer->Images().Count(), 3);
    }

    // A move that brings nothing says so, and no window is left that looks retrieved.
    void moveBringingNothingSaysSo_data()
    {
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("reportFailed");
        QTest::newRow("success with 0 objects") << 0x0000 << 0;
        QTest::newRow("every object failed") << 0xB000 << 3;
    }
    void moveBringingNothingSaysSo()
    {
        QFETCH(int, finalStatus);
        QFETCH(int, reportFailed);
        MovePeer::Plan plan;
        plan.finalStatus = finalStatus;
        plan.reportFailed = reportFailed;
        const auto peer = retrieveFromPeer(plan);

        QCOMPARE(peer->movedStudies(), QStringList{peerStudy.studyUID});
        QCOMPARE(boxes->calls.size(), 1);
        const QString prompt = boxes->calls[0].prompt;
        QVERIFY2(prompt.contains(QStringLiteral("no object")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("0 completed, %1 failed").arg(reportFailed)), qPrintable(prompt));
        QCOMPARE(boxes->calls[0].style & MsgBoxStyle::vbCritical, MsgBoxStyle::vbCritical);
        QVERIFY(!frmOriginal::Instance());
        QVERIFY(newStudyWindows().isEmpty());
        QVERIFY(idle());
        QVERIFY(!w->frame()->isHidden());
        QVERIFY(!mnuMain::State().OriginalOpen);
        QVERIFY(!frmMain::Instance()->ToolbarButton(3)->isEnabled());
        QVERIFY(!someoneListens(mnuMain::State().LocalPort.toInt()));
    }

    // Header clicks: one sort key, the clicked column; each column alternates ascending
    // and descending on its own.
    void headerClickSorts_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("order"); // column 3 from the top
        QTest::newRow("first click ascending") << QList<int>{3} << QStringList{"A", "B", "C"};
        QTest::newRow("second descending") << QList<int>{3, 3} << QStringList{"C", "B", "A"};
        QTest::newRow("third ascending") << QList<int>{3, 3, 3} << QStringList{"A", "B", "C"};
        QTest::newRow("other column after a descending one") << QList<int>{3, 3, 4} << QStringList{"C", "A", "B"};
        QTest::newRow("other column between keeps the mark") << QList<int>{3, 4, 3} << QStringList{"C", "B", "A"};
        QTest::newRow("other column twice") << QList<int>{4, 4} << QStringList{"B", "A", "C"};
    }
    void headerClickSorts()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, order);
        const QStringList third{"B", "A", "C"}, fourth{"z", "y", "x"};
        w->grid1->ClearRows();
        for (int r = 1; r <= 3; ++r) {
            w->grid1->InsertRow();
            w->grid1->SetCell(r, 1, QStringLiteral("1.2.%1").arg(r));
            w->grid1->SetCell(r, 3, third[r - 1]);
            w->grid1->SetCell(r, 4, fourth[r - 1]);
        }
        for (int column : clicks)
            emit w->grid1->HeaderClick(column);
        QStringList listed;
        for (int r = 1; r <= 3; ++r)
            listed << w->grid1->CellTextAt(r, 3);
        QCOMPARE(listed, order);
        // Each row's cells stayed together, and the pointer is back.
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(w->grid1->CellTextAt(r, 4), fourth[third.indexOf(listed[r - 1])]);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(w->grid1->SortKeys().KeysCount(), 1);
    }
};

QTEST_MAIN(TestRetrieve)
#include "tst_retrieve.moc"
