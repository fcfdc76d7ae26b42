// The study windows in the main window: the Send-to menu built from the node list, the
// numbering of new-study windows and the arrangement of the windows (Auto Align).
#include "TestImages.h"
#include "TestSupport.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/frmSettings.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/Twips.h"
#include "workspace/StudyOps.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

#include <limits>
#include <memory>

using namespace TestSupport;

namespace {
// Converts each of the four twips values separately with Twips::toPixels, so the expected layouts
// below can be written in twips.
QRect twipsRect(float left, float top, float width, float height) {
    return QRect(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
}

// Lists slots 1 to 10 of the Send-to menu as "slot:caption=tag" joined by commas, skipping hidden
// items, so a whole menu compares as one string; slot 0 is left out and checked on its own.
QString visibleItems(const frmMain *main) {
    QStringList items;
    for (int k = 1; k <= 10; ++k) {
        const QAction *a = main->mnuAlias[static_cast<size_t>(k)];
        if (a->isVisible())
            items << QStringLiteral("%1:%2=%3").arg(k).arg(a->text(), a->data().toString());
    }
    return items.join(QStringLiteral(", "));
}

// Finds a loaded new-study window by the text of its number box, or returns nullptr when none has
// it; forms of other names are skipped.
frmStudy *studyNumbered(const QString &number) {
    for (StudyForm *form : StudyForm::LoadedForms())
        if (form->FormName() == QLatin1String("frmStudy") && form->txtNum->text() == number)
            return static_cast<frmStudy *>(form);
    return nullptr;
}

QRect outerRect(StudyForm *form) { return form->subWindow()->geometry(); }
} // namespace

class TestMainWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Records every message box the code shows and hands out queued answers, so tests can assert
    // none appeared or script a reply.
    std::unique_ptr<MessageBoxes> boxes;
    // One main window serves all tests; it is created in initTestCase and released through
    // frmMain::Unload, not deleted here.
    frmMain *main = nullptr;

    // Writes Settings.ini with the archive alias and fixed connection values under [Settings],
    // then the given lines under [GridNodes], each of the form slot=alias|AE|host|port.
    void writeSettings(const QByteArray &nodes, const QByteArray &archiveAlias = "ARCHIVE") {
        folder->writeFile(QStringLiteral("Settings.ini"), "[Settings]\r\ntxtAlias=" + archiveAlias +
                                                               "\r\ntxtNode=127.0.0.1\r\ntxtPort=104\r\ntxtAET=ARCH\r\n"
                                                               "txtAETMe=VANTREL\r\ntxtPortMe=11112\r\n[GridNodes]\r\n" +
                                                               nodes);
    }

private slots:
    void initTestCase() {
        folder = std::make_unique<ProgramFolder>();
        boxes = std::make_unique<MessageBoxes>();
        QVERIFY(folder->installLanguageDb());
        writeSettings("");
        main = frmMain::Load();
        main->resize(1200, 900);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(boxes->calls.isEmpty());
    }
    void cleanupTestCase() {
        // The main window is unloaded while the box recorder and program folder still exist; only
        // then are those destroyed.
        frmMain::Unload();
        boxes.reset();
        folder.reset();
    }
    void init() {
        // The main window lives across tests, so the counters, the original flag, the numbers box
        // and RightLowerNext are reset before each one to give every numbering and layout check
        // the same start.
        auto &s = mnuMain::State();
        s.StudyNumber = 0;
        s.WindowCount = 0;
        s.OriginalOpen = false;
        main->txtNumbers->setText(QString());
        main->RightLowerNext = false;
        boxes->calls.clear();
    }
    void cleanup() {
        // Deleting a sub-window also deletes the form it holds; forms never placed in one are
        // deleted directly.
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (form->subWindow())
                delete form->subWindow();
            else
                delete form;
        }
    }

    // ---- Send-to menu ------------------------------------------------------------------

    void sendToMenuFollowsTheNodeList_data() {
        QTest::addColumn<QByteArray>("nodes");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("items");
        // A gap in slot numbers leaves those slots hidden, an empty alias hides its slot even with
        // the other columns set, only the alias matching the archive alias in exact case is
        // hidden, and with no archive alias nothing is hidden for that reason.
        QTest::newRow("empty node list") << QByteArray() << QByteArray("ARCHIVE") << "";
        QTest::newRow("gaps stay hidden") << QByteArray("2=CT|CTAE|10.0.0.2|104\r\n7=PACS2|P2|pacs2|4242\r\n")
                                          << QByteArray("ARCHIVE") << "2:CT=CTAE|10.0.0.2|104, 7:PACS2=P2|pacs2|4242";
        QTest::newRow("empty alias with other columns") << QByteArray("1=|AE|host|104\r\n3=MR|MRAE|mr|11112\r\n")
                                                        << QByteArray("ARCHIVE") << "3:MR=MRAE|mr|11112";
        QTest::newRow("archive hidden in exact case")
            << QByteArray("1=ARCHIVE|ARCH|127.0.0.1|104\r\n2=Archive|ARCH|127.0.0.1|104\r\n")
            << QByteArray("ARCHIVE") << "2:Archive=ARCH|127.0.0.1|104";
        QTest::newRow("no archive alias") << QByteArray("1=ARCHIVE|ARCH|127.0.0.1|104\r\n") << QByteArray()
                                          << "1:ARCHIVE=ARCH|127.0.0.1|104";
    }
    void sendToMenuFollowsTheNodeList() {
        QFETCH(QByteArray, nodes);
        QFETCH(QByteArray, archive);
        QFETCH(QString, items);
        writeSettings(nodes, archive);
        // Each caption is the alias and each tag the other three columns joined by bars, read from
        // the file just written.
        main->MenuSendTo();
        QCOMPARE(visibleItems(main), items);
        QVERIFY(main->mnuAlias[0]->isVisible());
        QVERIFY(!frmSettings::Instance()); // loaded for the call only
    }

    // An emptied slot hides its item, which keeps its old caption and tag.
    void emptiedSlotKeepsItsOldTexts() {
        writeSettings("4=OLD|OLDAE|old|1\r\n");
        main->MenuSendTo();
        QVERIFY(main->mnuAlias[4]->isVisible());
        writeSettings("");
        main->MenuSendTo();
        QVERIFY(!main->mnuAlias[4]->isVisible());
        QCOMPARE(main->mnuAlias[4]->text(), QString("OLD"));
        QCOMPARE(main->mnuAlias[4]->data().toString(), QString("OLDAE|old|1"));
    }

    // The settings dialog's Apply rebuilds the menu from its grid at once.
    void applyRebuildsTheMenu() {
        writeSettings("1=CT|CTAE|ct|104\r\n");
        main->MenuSendTo();
        frmSettings *dialog = frmSettings::Load();
        // Columns 2 to 5 of grid row 5 hold alias, AE, host and port; Apply turns that row into
        // menu slot 5.
        dialog->gridNodes->SetCell(5, 2, QStringLiteral("US"));
        dialog->gridNodes->SetCell(5, 3, QStringLiteral("USAE"));
        dialog->gridNodes->SetCell(5, 4, QStringLiteral("us"));
        dialog->gridNodes->SetCell(5, 5, QStringLiteral("4100"));
        dialog->cmdApply_Click();
        QCOMPARE(visibleItems(main), QString("1:CT=CTAE|ct|104, 5:US=USAE|us|4100"));
        QVERIFY(frmSettings::Instance()); // the open dialog stays loaded
        frmSettings::Unload();
        QVERIFY(boxes->calls.isEmpty());
    }

    // ---- new-study windows -------------------------------------------------------------

    void newStudyWindowsAreNumbered() {
        main->NewStudyForm();
        main->NewStudyForm();
        QVERIFY(studyNumbered("1"));
        frmStudy *second = studyNumbered("2");
        QVERIFY(second);
        QCOMPARE(int(mnuMain::State().WindowCount), 2);
        QVERIFY(second->subWindow());
        QCOMPARE(second->subWindow()->mdiArea(), main->mdiArea);
        QVERIFY(second->IsShown());
        QCOMPARE(second->objectName(), QString("frmStudy"));

        QPointer<QMdiSubWindow> frame = second->subWindow();
        QVERIFY(frame->close()); // no images: no question
        // The closed form goes away only through deferred deletion, so posted DeferredDelete
        // events are processed before the guarded pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frame.isNull());
        QVERIFY(!studyNumbered("2"));
        QCOMPARE(int(mnuMain::State().WindowCount), 1);
        QVERIFY(!main->mnuCut->isEnabled());

        // Numbers are not reused: StudyNumber keeps counting, so after window 2 is closed the next
        // gets 3 while WindowCount is back at 2.
        main->NewStudyForm();
        QVERIFY(studyNumbered("3"));
        QCOMPARE(int(mnuMain::State().StudyNumber), 3);
        QCOMPARE(int(mnuMain::State().WindowCount), 2);
        QVERIFY(boxes->calls.isEmpty());
    }

    // Closing a window with unsent images asks, and Yes keeps it; the Image menu items are
    // disabled whatever the answer.
    void closingInTheWorkspaceAsks() {
        // Message text 9 is the prompt asked on close; the queued Yes makes close() return false
        // and leaves the window open and counted.
        mnuMain::State().MsgText[9] = QStringLiteral("keep?");
        main->NewStudyForm();
        frmStudy *study = studyNumbered("1");
        study->dcmViewer->Images().Add(TestImages::make({}));
        main->mnuPaste->setEnabled(true);
        main->mnuChange->setEnabled(true);
        boxes->answers.push_back(MsgBoxResult::vbYes);
        QVERIFY(!study->subWindow()->close());
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, QString("keep?"));
        QVERIFY(studyNumbered("1"));
        QVERIFY(!main->mnuPaste->isEnabled());
        QVERIFY(!main->mnuChange->isEnabled());
        QCOMPARE(int(mnuMain::State().WindowCount), 1);
    }

    // Closing the original gives Search Study back and takes New Study away.
    void closingTheOriginalResetsTheStudyCommands() {
        auto &s = mnuMain::State();
        frmOriginal *original = frmOriginal::Load();
        original->Show();
        // The flag, count and command states are set by hand to what an open original would have,
        // so the close can be seen to reverse each of them.
        s.OriginalOpen = true;
        s.WindowCount = 1;
        main->ToolbarButton(2)->setEnabled(false);
        main->mnuSearchSt->setEnabled(false);
        main->ToolbarButton(3)->setEnabled(true);
        main->mnuNewSt->setEnabled(true);
        QVERIFY(original->subWindow()->close());
        QVERIFY(!s.OriginalOpen);
        QCOMPARE(int(s.WindowCount), 0);
        QVERIFY(main->ToolbarButton(2)->isEnabled());
        QVERIFY(main->mnuSearchSt->isEnabled());
        QVERIFY(!main->ToolbarButton(3)->isEnabled());
        QVERIFY(!main->mnuNewSt->isEnabled());
        // The original is gone only once deferred deletions run; after that Instance returns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frmOriginal::Instance());
    }

    void numbersRunOutWithoutAWindow() {
        // With StudyNumber at the largest qint16 no further number is available: NewStudyForm
        // throws AppError, leaving no form behind and WindowCount at 0.
        mnuMain::State().StudyNumber = std::numeric_limits<qint16>::max();
        QVERIFY_THROWS_EXCEPTION(AppError, main->NewStudyForm());
        QVERIFY(StudyForm::LoadedForms().isEmpty());
        QCOMPARE(int(mnuMain::State().WindowCount), 0);
    }

    // ---- Auto Align --------------------------------------------------------------------

    // Three windows with the original open: the original fills the left column, the two
    // new-study windows are stacked on the right.
    void threePanesWithTheOriginal() {
        auto &s = mnuMain::State();
        frmOriginal *original = frmOriginal::Load();
        original->Show();
        s.OriginalOpen = true;
        s.WindowCount = 1;
        // No align call is made here: adding the new-study windows arranges the workspace by
        // itself.
        main->NewStudyForm();
        main->NewStudyForm();
        // Pixels become twips at 15 per pixel; for a frame 1200 pixels wide W = 18000, so the left
        // column is 8890 twips wide and the right column starts at twip 8890. Each right window is
        // H / 2 - 1005 high, 5 twips less than half the left column's H - 2000.
        const float W = float(main->frameGeometry().width() * 15);
        const float H = float(main->frameGeometry().height() * 15);
        QCOMPARE(outerRect(original), twipsRect(0, 0, W / 2 - 110, H - 2000));
        QCOMPARE(outerRect(studyNumbered("1")), twipsRect(W / 2 - 110, 0, W / 2 - 110, H / 2 - 1005));
        QCOMPARE(outerRect(studyNumbered("2")), twipsRect(W / 2 - 110, H / 2 - 1005, W / 2 - 110, H / 2 - 1005));
        QCOMPARE(main->txtNumbers->text(), QString());
        // The numbers box and RightLowerNext stay as init left them.
        QCOMPARE(main->RightLowerNext, false);
        QCOMPARE(main->mdiArea->activeSubWindow(), original->subWindow());
    }

    // Three new-study windows: the first in load order takes the left column. A window
    // without a number is never moved.
    void threePanesWithoutTheOriginal() {
        main->NewStudyForm();
        main->NewStudyForm();
        main->NewStudyForm();
        const float W = float(main->frameGeometry().width() * 15);
        const float H = float(main->frameGeometry().height() * 15);
        QCOMPARE(outerRect(studyNumbered("1")), twipsRect(0, 0, W / 2 - 110, H - 2000));
        QCOMPARE(outerRect(studyNumbered("2")), twipsRect(W / 2 - 110, 0, W / 2 - 110, H / 2 - 1005));
        QCOMPARE(outerRect(studyNumbered("3")), twipsRect(W / 2 - 110, H / 2 - 1005, W / 2 - 110, H / 2 - 1005));
        QCOMPARE(main->txtNumbers->text(), QString());
        QCOMPARE(main->RightLowerNext, false);

        // Aligning again gives the same layout and leaves a window without a number alone.
        auto *unnumbered = new frmStudy();
        StudyForm::addToWorkspace(unnumbered);
        unnumbered->Show();
        unnumbered->subWindow()->setGeometry(5, 6, 300, 200);
        // Window 1 is moved away first so the realignment has to put it back.
        studyNumbered("1")->subWindow()->setGeometry(50, 50, 100, 100);
        main->mnuAlign_Click();
        QCOMPARE(outerRect(studyNumbered("1")), twipsRect(0, 0, W / 2 - 110, H - 2000));
        QCOMPARE(outerRect(studyNumbered("3")), twipsRect(W / 2 - 110, H / 2 - 1005, W / 2 - 110, H / 2 - 1005));
        QCOMPARE(outerRect(unnumbered), QRect(5, 6, 300, 200));
    }

    // Any other count tiles the shown windows vertically: side by side in columns.
    void otherCountsTileVertically_data() {
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("columns");
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("four") << 4 << 2;
        QTest::newRow("five") << 5 << 2;
    }
    void otherCountsTileVertically() {
        QFETCH(int, windows);
        QFETCH(int, columns);
        hideOtherWindows(); // the search window takes no part while hidden
        for (int i = 0; i < windows; ++i)
            main->NewStudyForm();
        QCOMPARE(int(mnuMain::State().WindowCount), windows);
        // Every window must lie inside the workspace viewport, together cover more than 90% of it,
        // stay pairwise apart and use as many distinct left edges as expected columns: 5 windows
        // still give 2 columns.
        const QRect area = main->mdiArea->viewport()->rect();
        QSet<int> lefts;
        int covered = 0;
        for (StudyForm *form : StudyForm::LoadedForms()) {
            const QRect r = outerRect(form);
            QVERIFY(area.contains(r));
            lefts.insert(r.left());
            covered += r.width() * r.height();
        }
        QCOMPARE(lefts.size(), columns);
        QVERIFY(covered > area.width() * area.height() * 9 / 10); // the windows fill the workspace
        // Pairwise apart.
        const auto forms = StudyForm::LoadedForms();
        for (int a = 0; a < forms.size(); ++a)
            for (int b = a + 1; b < forms.size(); ++b)
                QVERIFY(!outerRect(forms[a]).intersects(outerRect(forms[b])));
    }

private:
    // Hides every sub-window that holds no StudyForm, so only study windows take part in the
    // tiling.
    void hideOtherWindows() {
        for (QMdiSubWindow *w : main->mdiArea->subWindowList())
            if (!qobject_cast<StudyForm *>(w->widget()))
                w->hide();
    }
};

QTEST_MAIN(TestMainWindows)
#include "tst_mainwindows.moc"
