// The original-study window receiving a study: objects sent over the network to the port
// the window listens on, presentation states kept apart, the end of the transfer, paging
// through the 2 x 2 grid, and the retrieve time-out.
#include "TestSupport.h"
#include "peers/FreePort.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "peers/StudyMaker.h"
#include "workspace/frmOriginal.h"

#include <QMdiSubWindow>
#include <QtTest>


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
    void waitForStudy()
    {
        auto &s = mnuMain::State();
        w = frmOriginal::Load();
        w->Show();
        w->dcmViewer->setReceiveFlag(true);
        w->dcmViewer->StartListening(mnuMain::ToInt32(s.LocalPort));
        w->dcmViewer->setRedrawEnabled(false);
        w->txtRecState->setText(s.StatebarText[5]);
        frmMain::Instance()->StateBar(true, s.StatebarText[5], frmMain::Instance());
        w->setEnabled(false);
        w->tmrKill->start();
    }

    void send(const QList<ViewerImagePtr> &objects)
    {
        ViewerImage::SendAll(objects, QStringLiteral("127.0.0.1"), port, QStringLiteral("ARCHIVE"),
                             QStringLiteral("VANTREL"));
    }

    bool idle() const { return frmMain::Instance()->StatusText() == mnuMain::State().StatebarText[7]; }

private slots:
    void initTestCase() { DicomViewer::setReceiveDoneDelay(150); }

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
        waitForStudy();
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
        waitForStudy();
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
        waitForStudy();
        w->tmrKill_Timer();
        send(makeObjects(QStringLiteral("late"), 1, 0));
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QVERIFY(!w->tmrKill->isActive());
        QCOMPARE(w->txtCount->text(), QStringLiteral("1"));
        QVERIFY(w->isEnabled());
    }

    // A failing object is logged and shown, the next ones are received as usual.
    void failingObjectIsReported()
    {
        waitForStudy();
        w->txtCount->setText(QStringLiteral("32767")); // the count cannot grow
        send(makeObjects(QStringLiteral("full"), 1, 0));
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
        waitForStudy();
        mnuMain::State().LocalPort = QStringLiteral("x");
        send(makeObjects(QStringLiteral("port"), 2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(w->txtRecState->isHidden(), 10000);
        QVERIFY(w->isEnabled());
        QVERIFY(idle());
        QCOMPARE(w->txtPatID->text(), QStringLiteral("RCV-port"));
        QCOMPARE(w->ScrBar->maximum(), 2);
    }
};

QTEST_MAIN(TestReceive)
#include "tst_receive.moc"
