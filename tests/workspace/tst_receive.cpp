// The original-study window receiving a study: objects sent over the network to the port
// the window listens on, presentation states kept apart, the end of the transfer, paging
// through the 2 x 2 grid, and the retrieve time-out.
#include "TestSupport.h"
#include "peers/FreePort.h"
#include "peers/RawSender.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "peers/StudyMaker.h"
#include "platform/AppError.h"
#include "workspace/StudyLayout.h"
#include "workspace/frmOriginal.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtTest>


#include <atomic>
#include <memory>

using namespace TestSupport;

namespace {
QStringList instanceUIDs(const DicomViewer *viewer)
{
    QStringList uids;
    for (const ViewerImagePtr &image : viewer->Images())
        uids << image->InstanceUID().toString();
    return uids;
}
} // namespace

class TestReceive : public QObject {
    Q_OBJECT

    QTemporaryDir files;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MessageBoxes> boxes;
    int port = 0;
    frmOriginal *w = nullptr;

    // A study of `images` single-image series, and `states` presentation states of its
    // first image (each its own object).
    QList<ViewerImagePtr> makeObjects(const QString &name, int images, int states, MadeStudy *made = nullptr)
    {
        StudySpec plan;
        plan.patientName = QStringLiteral("Roe^Rita^Ann");
        plan.patientID = QStringLiteral("RCV-") + name;
        plan.seriesSizes = QList<int>(images ? images : 1, 1);
        plan.colour = plan.jpeg = false;
        plan.presentationState = states > 0;
        const MadeStudy study = makeStudy(files.filePath(name), plan);
        QList<ViewerImagePtr> objects;
        if (images)
            for (int i = 0; i < images; ++i)
                objects << ViewerImage::FromFile(study.files.at(i));
        for (int k = 0; k < states; ++k) {
            ViewerImagePtr state = ViewerImage::FromFile(study.prFile);
            if (k > 0)
                state->setInstanceUID(study.prUID + QStringLiteral(".%1").arg(k));
            objects << state;
        }
        if (made)
            *made = study;
        return objects;
    }

    // The window as a retrieve leaves it: listening, drawing off, red receive line, busy,
    // disabled, time-out on.
    void waitForStudy(const QString &studyUID)
    {
        auto &s = mnuMain::State();
        w = frmOriginal::Load();
        w->Show();
        w->dcmViewer->setReceiveFlag(true);
        w->dcmViewer->ExpectStudy(studyUID);
        w->dcmViewer->StartListening(mnuMain::ToInt32(s.LocalPort));
        w->dcmViewer->setRedrawEnabled(false);
        w->txtRecState->setText(s.StatebarText[5]);
        frmMain::Instance()->StateBar(true, s.StatebarText[5], frmMain::Instance());
        w->setEnabled(false);
        w->tmrKill->start();
    }

    // The archive's part of a move: the objects, then the final response's counts.
    void send(const QList<ViewerImagePtr> &objects)
    {
        ViewerImage::SendAll(objects, QStringLiteral("127.0.0.1"), port, QStringLiteral("ARCHIVE"),
                             QStringLiteral("VANTREL"));
        if (w && w->dcmViewer->TransferRunning())
            w->dcmViewer->MoveEnded(int(objects.size()), 0, 0);
    }
    static QString studyOf(const QList<ViewerImagePtr> &objects) { return objects.first()->StudyUID().toString(); }

    bool idle() const { return frmMain::Instance()->StatusText() == mnuMain::State().StatebarText[7]; }

private slots:
    void init()
    {
        mnuMain::ResetState();
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->installLanguageDb());
        port = freeLoopbackPort();
        folder->writeFile("Settings.ini",
                          QStringLiteral("[Settings]\r\ntxtAETMe=VANTREL\r\ntxtPortMe=%1\r\n").arg(port).toLatin1());
        boxes = std::make_unique<MessageBoxes>();
        frmMain::Load();
        QCOMPARE(mnuMain::State().LocalPort, QString::number(port));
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

    // An object whose sequences nest deeper than the program takes (it would end the
    // receiving thread in the toolkit's parser) is refused in the middle of the transfer and
    // named in the note at its end; the study's other objects are received.
    void deeplyNestedObjectIsNamedAtTheEnd()
    {
        MadeStudy made;
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("deep"), 2, 0, &made);
        waitForStudy(made.studyUID);
        DcmFileFormat ff;
        QVERIFY(ff.loadFile(OFFilename(made.files.first().toLocal8Bit().constData())).good());
        OFString cls;
        ff.getDataset()->findAndGetOFString(DCM_SOPClassUID, cls);
        const OFString instance = (made.imageUIDs.first() + QStringLiteral(".9")).toLatin1().constData();
        std::atomic<int> status{-1};
        auto *caller = QThread::create([&] {
            RawSender sender(port, cls.c_str());
            status = sender.storeBytes(nestedObjectBytes(*ff.getDataset(), 10000, instance), instance.c_str());
            sender.release();
        });
        caller->start();
        QTRY_VERIFY_WITH_TIMEOUT(caller->isFinished(), 60000);
        delete caller;
        QVERIFY2(status.load() >= 0xA000 && status.load() != 0xFFFF, qPrintable(QString::number(status.load(), 16)));
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 45000);
        QCOMPARE(w->dcmViewer->Images().Count(), 2);
        QVERIFY(w->isEnabled());
        QCOMPARE(boxes->calls.size(), 1);
        const QString note = boxes->calls[0].prompt;
        QVERIFY2(note.contains(QStringLiteral("nests sequences")), qPrintable(note));
        QVERIFY2(note.contains(QString::fromLatin1(instance.c_str())), qPrintable(note));
    }

    // Objects that the archive counted but that never arrived are named before a retire
    // would hide them with the original study; No keeps the original.
    void retireNamesObjectsThatNeverArrived()
    {
        MadeStudy made;
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("missing"), 3, 0, &made);
        waitForStudy(made.studyUID);
        ViewerImage::SendAll(objects, QStringLiteral("127.0.0.1"), port, QStringLiteral("ARCHIVE"),
                             QStringLiteral("VANTREL"));
        w->dcmViewer->MoveEnded(int(objects.size()) + 2, 0, 0); // the archive counted two more
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 45000);
        QCOMPARE(w->dcmViewer->Images().Count(), 3);
        QCOMPARE(w->MissingObjects(), 2);

        boxes->calls.clear();
        boxes->answers = {MsgBoxResult::vbYes, MsgBoxResult::vbNo}; // delete it? yes; hide the two? no
        QTest::mouseClick(w->cmdBIN, Qt::LeftButton);
        QCOMPARE(boxes->calls.size(), 2);
        const MsgBoxCall question = boxes->calls.at(1);
        QVERIFY2(question.prompt.startsWith(QStringLiteral("2 objects of the original study never arrived")),
                 qPrintable(question.prompt));
        QCOMPARE(question.style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2);
        QVERIFY(w->Tag().isEmpty()); // not retired
        QCOMPARE(w->dcmViewer->Images().Count(), 3);
    }

    // The settings may name another own port by the end of the transfer (the settings dialog
    // stays open to the operator): the port the retrieve opened is closed all the same.
    void transferEndClosesThePortItOpened()
    {
        MadeStudy made;
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("port"), 2, 0, &made);
        waitForStudy(made.studyUID);
        mnuMain::State().LocalPort = QString::number(freeLoopbackPort());
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QCOMPARE(w->dcmViewer->Images().Count(), 2);
        QVERIFY(!w->dcmViewer->IsListening());
        QVERIFY2(!someoneListens(port), "the retrieve's port is still held");
    }

    void receivesStudy_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("states");
        QTest::newRow("six images and two presentation states") << 6 << 2;
        QTest::newRow("one image") << 1 << 0;
        QTest::newRow("only presentation states") << 0 << 2;
    }
    void receivesStudy()
    {
        QFETCH(int, images);
        QFETCH(int, states);
        MadeStudy made;
        const QList<ViewerImagePtr> objects = makeObjects(QString::number(images) + QString::number(states), images,
                                                          states, &made);
        waitForStudy(made.studyUID);
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);

        // Images in the viewer in arrival order, states only in dcmPRs.
        QCOMPARE(instanceUIDs(w->dcmViewer), made.imageUIDs.mid(0, images));
        QCOMPARE(w->dcmPRs->Images().Count(), states);
        for (const ViewerImagePtr &state : w->dcmPRs->Images())
            QCOMPARE(state->Attributes().Item(0x0008, 0x0060).Value().toString(), QStringLiteral("PR"));
        QCOMPARE(w->txtCount->text(), QString::number(images));
        for (const ViewerImagePtr &image : w->dcmViewer->Images())
            QVERIFY(!image->OverlayLabels().labels().isEmpty());

        // Transfer complete: nothing listens, drawing on, window usable, status idle.
        QVERIFY(!w->dcmViewer->IsListening());
        QVERIFY(w->dcmViewer->RedrawEnabled());
        QVERIFY(w->isEnabled());
        QVERIFY(!w->tmrKill->isActive());
        QVERIFY(idle());
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(frmMain::Instance()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(boxes->calls.isEmpty());
        // The study a retire of the original refers to is fixed now.
        QCOMPARE(w->RetrievedStudyUID(), made.studyUID);

        if (images == 0) {
            QVERIFY(!w->ScrBar->isEnabled());
            QVERIFY(w->txtPatID->text().isEmpty());
            QVERIFY(w->txtPatSurename->text().isEmpty());
            QVERIFY(w->txtStudyDate->Tag().isEmpty());
            return;
        }
        // Fields from image 1.
        QCOMPARE(w->txtPatID->text(), QStringLiteral("RCV-%1%2").arg(images).arg(states));
        QCOMPARE(w->txtPatSurename->text(), QStringLiteral("Roe"));
        QCOMPARE(w->txtMiddleName->text(), QStringLiteral("Ann"));
        QCOMPARE(w->txtStudyDate->Tag(), made.studyUID);
        // Scroll bar 1 .. n at 1; the 2 x 2 grid from image 1.
        QVERIFY(w->ScrBar->isEnabled());
        QCOMPARE(w->ScrBar->minimum(), 1);
        QCOMPARE(w->ScrBar->maximum(), images);
        QCOMPARE(w->ScrBar->value(), 1);
        QCOMPARE(w->dcmViewer->TileRows(), 2);
        QCOMPARE(w->dcmViewer->TileColumns(), 2);
        QCOMPARE(w->dcmViewer->FirstShownIndex(), 1);
        for (int i = 1; i <= images; ++i)
            QCOMPARE(!w->dcmViewer->TileRect(i).isEmpty(), i <= 4);

        if (images == 6) {
            w->ScrBar->setValue(3);
            QCOMPARE(w->dcmViewer->FirstShownIndex(), 3);
            for (int i = 1; i <= 6; ++i)
                QCOMPARE(!w->dcmViewer->TileRect(i).isEmpty(), i >= 3);
        }
    }

    // No object at all: each time-out shows MSG_16, arrows and idle, and the window waits on.
    // The first object that comes ends the time-out.
    void timeOut()
    {
        waitForStudy(QStringLiteral("1.2.826.0.1.3680043.2.1125.7"));
        QVERIFY(!idle());
        for (int round = 0; round < 2; ++round) {
            frmMain::Instance()->setCursor(Qt::WaitCursor);
            w->setCursor(Qt::WaitCursor);
            w->tmrKill_Timer();
            QCOMPARE(w->txtRecState->text(), QStringLiteral("No images"));
            QVERIFY(!w->txtRecState->isHidden());
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(frmMain::Instance()->cursor().shape(), Qt::ArrowCursor);
            QVERIFY(idle());
            QVERIFY(!w->isEnabled());
            QVERIFY(w->tmrKill->isActive());
            QVERIFY(w->dcmViewer->IsListening());
        }
        // The window's frame still closes: an empty window goes without a question and the
        // program can search again.
        QVERIFY(w->subWindow());
        w->subWindow()->close();
        QTRY_VERIFY(!frmOriginal::Instance());
        QVERIFY(boxes->calls.isEmpty());
        QVERIFY(frmMain::Instance()->ToolbarButton(2)->isEnabled());
        QVERIFY(!mnuMain::State().OriginalOpen);
    }

    void firstObjectEndsTheTimeOut()
    {
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("late"), 1, 0);
        waitForStudy(studyOf(objects));
        w->tmrKill_Timer();
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QVERIFY(!w->tmrKill->isActive());
        QCOMPARE(w->txtCount->text(), QStringLiteral("1"));
        QVERIFY(w->isEnabled());
    }

    // A failing object is logged and shown, the next ones are received as usual.
    void failingObjectIsReported()
    {
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("full"), 1, 0);
        waitForStudy(studyOf(objects));
        w->txtCount->setText(QStringLiteral("32767")); // the count cannot grow
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, QStringLiteral("6 - Overflow"));
        QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
        QCOMPARE(boxes->calls[0].style & MsgBoxStyle::vbCritical, MsgBoxStyle::vbCritical);
        QVERIFY(QString::fromLatin1(folder->readFile("Log/Error.txt")).contains(
            QStringLiteral(" - 6 - Overflow - frmOriginal - Receive image")));
        QCOMPARE(w->dcmViewer->Images().Count(), 1);
        QVERIFY(w->isEnabled());
    }

    // A listening port that the settings no longer name as a number does not keep the
    // window disabled at the end of the transfer.
    void endOfTransferEnablesTheWindowWhateverFails()
    {
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("port"), 2, 0);
        waitForStudy(studyOf(objects));
        mnuMain::State().LocalPort = QStringLiteral("x");
        send(objects);
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QVERIFY(w->isEnabled());
        QVERIFY(idle());
        QCOMPARE(w->txtPatID->text(), QStringLiteral("RCV-port"));
        QCOMPARE(w->ScrBar->maximum(), 2);

        // The port the transfer opened is closed, whatever the settings say by now. A receiver
        // that listens outside a transfer refuses what comes and adds it nowhere, whichever
        // study it belongs to.
        QVERIFY(!w->dcmViewer->IsListening());
        w->dcmViewer->StartListening(port);
        const QList<ViewerImagePtr> late = {objects.first(), makeObjects(QStringLiteral("after"), 1, 0).first()};
        for (const ViewerImagePtr &object : late)
            QVERIFY_THROWS_EXCEPTION(AppError, ViewerImage::SendAll({object}, QStringLiteral("127.0.0.1"), port,
                                                                    QStringLiteral("ARCHIVE"), QStringLiteral("VANTREL")));
        QTest::qWait(200);
        QCOMPARE(w->dcmViewer->Images().Count(), 2);
        QCOMPARE(w->txtCount->text(), QStringLiteral("2"));
        QVERIFY(boxes->calls.isEmpty());
        w->dcmViewer->StopListening();
    }

    // Received images stand in order of series number, then instance number, whatever
    // order they came in; images without an instance number follow the numbered ones of
    // their series in arrival order.
    void receivedImagesStandInSeriesAndInstanceOrder()
    {
        StudySpec plan;
        plan.patientID = QStringLiteral("RCV-order");
        plan.seriesSizes = {3, 2, 2};
        plan.colour = plan.jpeg = plan.presentationState = false;
        const MadeStudy made = makeStudy(files.filePath(QStringLiteral("order")), plan);
        QList<ViewerImagePtr> images;
        for (const QString &file : made.files)
            images << ViewerImage::FromFile(file);
        // Series 3 loses its instance numbers; series 1 gets a higher series number than 2.
        for (int i : {5, 6})
            images[i]->Attributes().Remove(0x0020, 0x0013);
        for (int i : {0, 1, 2})
            images[i]->Attributes().Add(0x0020, 0x0011, QStringLiteral("2"));
        for (int i : {3, 4})
            images[i]->Attributes().Add(0x0020, 0x0011, QStringLiteral("1"));
        const QList<int> arrival = {6, 2, 4, 0, 5, 3, 1};
        QList<ViewerImagePtr> shuffled;
        for (int i : arrival)
            shuffled << images[i];
        waitForStudy(made.studyUID);
        send(shuffled);
        QTRY_VERIFY_WITH_TIMEOUT(w->isEnabled(), 10000);
        const QList<int> expected = {3, 4, 0, 1, 2, 6, 5}; // series "1", series "2", then 3 (series number 3)
        QStringList uids;
        for (int i : expected)
            uids << made.imageUIDs[i];
        QCOMPARE(instanceUIDs(w->dcmViewer), uids);
        QCOMPARE(w->txtPatID->text(), QStringLiteral("RCV-order"));
    }

    // A transfer that brought only presentation states leaves the scroll bar off; images
    // that come into the window later can still all be reached.
    void imagesAfterAnEmptyTransferCanBeReached()
    {
        MadeStudy made;
        const QList<ViewerImagePtr> states = makeObjects(QStringLiteral("empty"), 0, 2, &made);
        waitForStudy(made.studyUID);
        send(states);
        QTRY_VERIFY_WITH_TIMEOUT(w->isEnabled(), 10000);
        QVERIFY(!w->ScrBar->isEnabled());
        const QList<ViewerImagePtr> later = makeObjects(QStringLiteral("later"), 6, 0);
        for (const ViewerImagePtr &image : later)
            w->dcmViewer->Images().Add(image);
        mnuMain::Sort(w->dcmViewer, 1);
        QVERIFY(w->ScrBar->isEnabled());
        QCOMPARE(w->ScrBar->minimum(), 1);
        QCOMPARE(w->ScrBar->maximum(), 6);
        QTest::keyClick(w->ScrBar, Qt::Key_End);
        QCOMPARE(w->ScrBar->value(), 6);
        QVERIFY(!w->dcmViewer->TileRect(6).isEmpty());
    }

    // The window goes (closed from an event that runs while an image is being received):
    // the objects still queued are dropped, nothing touches the window or its viewer.
    void windowClosedDuringDelivery()
    {
        const QList<ViewerImagePtr> objects = makeObjects(QStringLiteral("gone"), 5, 0);
        waitForStudy(studyOf(objects));
        QPointer<frmOriginal> window(w);
        int seen = 0;
        connect(w->dcmViewer, &DicomViewer::ReceiveImage, this, [&](const ReceiveInfo &, ViewerImagePtr, bool &) {
            if (++seen == 1)
                QTimer::singleShot(0, this, [&] {
                    if (window)
                        delete window->subWindow();
                });
        });
        // All objects are queued before the first is delivered.
        try {
            ViewerImage::SendAll(objects, QStringLiteral("127.0.0.1"), port, QStringLiteral("ARCHIVE"), QStringLiteral("VANTREL"));
        } catch (const AppError &) {
            // The receiver went with the window.
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
        w = nullptr;
        QTest::qWait(100);
        QVERIFY(seen >= 1 && seen < 5);
        QVERIFY(!frmOriginal::Instance());
    }
};

QTEST_MAIN(TestReceive)
#include "tst_receive.moc"
