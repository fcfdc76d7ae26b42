// Cut, paste, drag and drop between study windows, and removal: images move in their
// order with their presentation states, nothing is lost or left in two windows.
#include "StudyFixture.h"

#include "frame/NetworkBusy.h"
#include "platform/AppInfo.h"
#include "search/frmSearch.h"
#include "workspace/StudyEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <optional>

using namespace StudyFixture;

namespace {
// The images of a viewer as their positions in `before` (1-based), e.g. "1345".
QString positions(const DicomViewer *viewer, const QList<ViewerImagePtr> &before) {
    QString text;
    for (const ViewerImagePtr &image : viewer->Images()) {
        const qsizetype at = before.indexOf(image);
        text += at < 0 ? QStringLiteral("?") : QString::number(at + 1);
    }
    return text;
}

QList<ViewerImagePtr> imagesOf(const DicomViewer *viewer) {
    QList<ViewerImagePtr> list;
    for (const ViewerImagePtr &image : viewer->Images())
        list.append(image);
    return list;
}
} // namespace

class TestCutPaste : public QObject {
    Q_OBJECT
    std::unique_ptr<Workspace> ws;

private slots:
    void initTestCase() {
        ws = std::make_unique<Workspace>();
        QVERIFY(ws->ok);
    }
    void cleanupTestCase() { ws.reset(); }
    void init() { ws->open(4, 8, 5); }

    // ---- Cut ----------------------------------------------------------------------------

    void cutMarksTheActiveWindowsImages_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("click"); // the right click that chooses Cut
        QTest::addColumn<bool>("menuBar");   // Cut from the menu bar after the click instead
        QTest::addColumn<QString>("aAfter");
        QTest::addColumn<QString>("bAfter");
        QTest::addColumn<QString>("source");
        QTest::newRow("selected and cut images all become cut")
            << "R.B.R..." << "....." << "a:R1" << false << "B.B.B..." << "....." << "a";
        QTest::newRow("a new cut cancels the other window's cut")
            << "BB....b." << "R...." << "b:R1" << false << "........" << "B...." << "b";
        QTest::newRow("from the menu bar") << "RR......" << "...B." << "a:R2" << true << "BB......" << "....." << "a";
    }
    void cutMarksTheActiveWindowsImages() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, click);
        QFETCH(bool, menuBar);
        QFETCH(QString, aAfter);
        QFETCH(QString, bAfter);
        QFETCH(QString, source);
        setMarks(ws->a->dcmViewer, a);
        setMarks(ws->b->dcmViewer, b);
        if (!menuBar)
            ws->choice = ws->main->mnuCut;
        ws->run(click);
        if (menuBar) {
            emit ws->main->mnuImage2->aboutToShow();
            QVERIFY(ws->main->mnuCut2->isEnabled());
            ws->main->mnuCut2->trigger();
        }
        QCOMPARE(marks(ws->a->dcmViewer), aAfter);
        QCOMPARE(marks(ws->b->dcmViewer), bAfter);
        QCOMPARE(mnuMain::State().SourceForm.data(), ws->window(source.at(0)));
        QCOMPARE(ws->a->dcmViewer->Images().Count(), 8); // nothing moves yet
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // ---- Paste --------------------------------------------------------------------------

    // The cut images move in their order, appended to the target, each with every state
    // that refers to it; the rest stays with its marks; the target ends unmarked.
    void pasteMovesImagesAndTheirStates() {
        frmOriginal *o = ws->original;
        ws->fill(o, 1, QStringLiteral("ORIGINAL^ERIKA")); // five images
        const QList<ViewerImagePtr> from = imagesOf(o->dcmViewer);
        const QList<ViewerImagePtr> target = imagesOf(ws->b->dcmViewer);
        const auto uid = [&](int i) { return from.at(i - 1)->InstanceUID().toString(); };
        const ViewerImagePtr s1 = makeState(uid(1)), s2a = makeState(uid(2)), s4 = makeState(uid(4)),
                             s2b = makeState(uid(2)), unreferenced = makeState(QString());
        for (const ViewerImagePtr &state : {s1, s2a, s4, s2b, unreferenced})
            o->dcmPRs->Images().Add(state);
        setMarks(o->dcmViewer, "RB.B.");
        mnuMain::State().SourceForm = o;
        ws->b->setTag(QStringLiteral("Send"));

        ws->choice = ws->main->mnuPaste;
        ws->run("b:R2");

        QCOMPARE(ws->b->dcmViewer->Images().Count(), 7);
        QCOMPARE(positions(ws->b->dcmViewer, target + QList<ViewerImagePtr>{from.at(1), from.at(3)}), QString("1234567"));
        QCOMPARE(marks(ws->b->dcmViewer), QString("......."));
        QCOMPARE(positions(o->dcmViewer, from), QString("135"));
        QCOMPARE(marks(o->dcmViewer), QString("R.."));
        QCOMPARE(imagesOf(ws->b->dcmPRs), (QList<ViewerImagePtr>{s2a, s2b, s4}));
        QCOMPARE(imagesOf(o->dcmPRs), (QList<ViewerImagePtr>{s1, unreferenced}));
        QCOMPARE(ws->b->Tag(), QString());
        // The empty target is filled from its first image; both counts follow.
        QCOMPARE(ws->b->txtPatSurename->text(), QString("BETA"));
        QCOMPARE(ws->b->txtCount->text(), QString("7"));
        QCOMPARE(o->txtCount->text(), QString("3"));
        QCOMPARE(ws->b->dcmViewer->TileRows(), 3);
        QCOMPARE(ws->b->dcmViewer->TileColumns(), 3);
        QCOMPARE(mnuMain::State().ActiveForm.data(), ws->b);
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // Paste into the window that holds the cut images, or from a window closed since:
    // nothing moves and a "Send" tag stays. Into another window with nothing cut: only the
    // tag is cleared.
    void pasteThatMovesNothing_data() {
        QTest::addColumn<QString>("into");
        QTest::addColumn<bool>("closeSource");
        QTest::addColumn<QString>("aMarks");
        QTest::addColumn<QString>("tagAfter");
        QTest::newRow("into the source window") << "a" << false << "B.B....." << "Send";
        QTest::newRow("from a closed window") << "b" << true << "B.B....." << "Send";
        QTest::newRow("nothing cut") << "b" << false << "R.R....." << "";
    }
    void pasteThatMovesNothing() {
        QFETCH(QString, into);
        QFETCH(bool, closeSource);
        QFETCH(QString, aMarks);
        QFETCH(QString, tagAfter);
        setMarks(ws->a->dcmViewer, aMarks);
        mnuMain::State().SourceForm = ws->a;
        StudyForm *target = ws->window(into.at(0));
        target->setTag(QStringLiteral("Send"));
        const int targetCount = target->dcmViewer->Images().Count();
        if (closeSource) {
            ws->a->setTag(QStringLiteral("Send")); // closes without the question
            delete ws->a->subWindow();
        }
        const QPoint p = Workspace::pointOn(target->dcmViewer, 1);
        target->dcmViewer_MouseDown(Dicom::RightButton, 0, p.x(), p.y());
        ws->main->mnuPaste_Click();
        QCOMPARE(target->dcmViewer->Images().Count(), targetCount);
        QCOMPARE(target->Tag(), tagAfter);
        if (!closeSource) {
            QCOMPARE(ws->a->dcmViewer->Images().Count(), 8);
            QCOMPARE(marks(ws->a->dcmViewer).mid(1), aMarks.mid(1)); // the click changed at most image 1
        }
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // Moving every image out of the original empties its fields and resets its caption; the
    // Study Instance UID stays for the retire. A target that shows a patient keeps its fields.
    void pasteEmptiesTheOriginal() {
        frmOriginal *o = ws->original;
        mnuMain::FillFields(o, o->dcmViewer->Images().Item(1));
        mnuMain::FillFields(ws->a, ws->a->dcmViewer->Images().Item(1));
        QCOMPARE(o->txtPatSurename->text(), QString("ORIGINAL"));
        const QString studyUid = o->txtStudyDate->Tag();
        QVERIFY(!studyUid.isEmpty());
        o->dcmViewer_MouseDown(Dicom::LeftButton, 0, Workspace::pointOn(o->dcmViewer, 1).x(),
                               Workspace::pointOn(o->dcmViewer, 1).y());
        o->dcmViewer->EndDragAt(nullptr, 0, 0);
        o->dcmViewer_KeyDown(65, Dicom::CtrlMask);
        ws->main->mnuCut_Click();
        QCOMPARE(marks(o->dcmViewer), QString("BBBB"));
        ws->run("a:R1");
        ws->main->mnuPaste2_Click();

        QCOMPARE(o->dcmViewer->Images().Count(), 0);
        QCOMPARE(ws->a->dcmViewer->Images().Count(), 12);
        for (QLineEdit *field : {o->txtPatID, o->txtPatName, o->txtMiddleName, o->txtPatSurename, o->txtSex,
                                 o->txtStudyDate, o->txtComment, o->txtAccNum, o->txtStuDesc, o->txtCount})
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        QVERIFY(o->dtpBirth->Value().isNull());
        QCOMPARE(o->windowTitle(), QString("Vantrel: Original"));
        QCOMPARE(o->txtStudyDate->Tag(), studyUid);
        QCOMPARE(ws->a->txtPatSurename->text(), QString("ALPHA"));
        QCOMPARE(ws->a->windowTitle(), QString("Vantrel: ALPHA ANNA"));
        QCOMPARE(ws->a->txtCount->text(), QString("12"));
    }

    // ---- Drag and drop ------------------------------------------------------------------

    // Dragging a multi-selection by one of its members onto another window moves it there;
    // cut images of a third window stay cut where they are.
    void dropMovesTheDraggedSelection() {
        setMarks(ws->a->dcmViewer, "R.R.....");
        setMarks(ws->original->dcmViewer, "B...");
        mnuMain::State().SourceForm = ws->original;
        const QList<ViewerImagePtr> from = imagesOf(ws->a->dcmViewer);
        const QList<ViewerImagePtr> target = imagesOf(ws->b->dcmViewer);

        DicomViewer *viewer = ws->a->dcmViewer;
        QTest::mousePress(viewer, Qt::LeftButton, {}, Workspace::pointOn(viewer, 3));
        QVERIFY(viewer->IsDragging());
        // Released over b's viewer (finding the viewer under the pointer is the viewer's own
        // business; the offscreen screen is smaller than this workspace).
        const QPoint over = Workspace::pointOn(ws->b->dcmViewer, 2);
        viewer->EndDragAt(ws->b->dcmViewer, over.x(), over.y());

        QCOMPARE(positions(ws->b->dcmViewer, target + QList<ViewerImagePtr>{from.at(0), from.at(2)}), QString("1234567"));
        QCOMPARE(positions(ws->a->dcmViewer, from), QString("245678"));
        QCOMPARE(marks(ws->b->dcmViewer), QString("......."));
        QCOMPARE(marks(ws->original->dcmViewer), QString("B..."));
        QCOMPARE(mnuMain::State().SourceForm.data(), ws->a);
        QCOMPARE(mnuMain::State().ActiveForm.data(), ws->b);
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // A drop onto the viewer where the drag began changes nothing.
    void dropOntoItsOwnViewerDoesNothing() {
        setMarks(ws->a->dcmViewer, "R.R.....");
        const QList<ViewerImagePtr> before = imagesOf(ws->a->dcmViewer);
        DicomViewer *viewer = ws->a->dcmViewer;
        QTest::mousePress(viewer, Qt::LeftButton, {}, Workspace::pointOn(viewer, 1));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, Workspace::pointOn(viewer, 6));
        ws->a->dcmViewer_DragDrop(viewer, 0, 0);
        QCOMPARE(positions(viewer, before), QString("12345678"));
        QCOMPARE(marks(viewer), QString("R.R....."));
        QCOMPARE(ws->b->dcmViewer->Images().Count(), 5);
    }

    // After images left a window, a Shift click there no longer ranges from an index that
    // now names another image.
    void anchorDoesNotOutliveAMove() {
        setMarks(ws->a->dcmViewer, "R.R.....");
        ws->run("a:L3"); // anchor on the third image, the selection stays for the drag
        QCOMPARE(int(mnuMain::State().AnchorIndex), 3);
        ws->b->dcmViewer_DragDrop(ws->a->dcmViewer, 1, 1);
        QCOMPARE(ws->a->dcmViewer->Images().Count(), 6);
        ws->run("a:S5");
        QCOMPARE(marks(ws->a->dcmViewer), QString("....R."));
    }

    // ---- Removal ------------------------------------------------------------------------

    void removeAsksAndDeletesTheSelection_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("menuBar");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("marksAfter");
        QTest::addColumn<int>("statesLeft");
        QTest::newRow("yes") << int(MsgBoxResult::vbYes) << false << "345" << "B.." << 1;
        QTest::newRow("yes from the menu bar") << int(MsgBoxResult::vbYes) << true << "345" << "B.." << 1;
        QTest::newRow("no") << int(MsgBoxResult::vbNo) << false << "12345" << "RRB.." << 3;
    }
    void removeAsksAndDeletesTheSelection() {
        QFETCH(int, answer);
        QFETCH(bool, menuBar);
        QFETCH(QString, left);
        QFETCH(QString, marksAfter);
        QFETCH(int, statesLeft);
        DicomViewer *viewer = ws->b->dcmViewer;
        const QList<ViewerImagePtr> before = imagesOf(viewer);
        for (int i : {1, 2, 3})
            ws->b->dcmPRs->Images().Add(makeState(before.at(i - 1)->InstanceUID().toString()));
        setMarks(viewer, "RRB..");
        ws->boxes.answers.push_back(answer);
        if (menuBar) {
            ws->run("b:C4 b:C4"); // the last point on an image, the selection as before
            viewer->setTileRows(1);
            viewer->setTileColumns(1);
            emit ws->main->mnuImage2->aboutToShow();
            QVERIFY(ws->main->mnuRemove2->isEnabled());
            ws->main->mnuRemove2->trigger();
        } else {
            ws->choice = ws->main->mnuRemove;
            const QPoint p = Workspace::pointOn(viewer, 1);
            viewer->setTileRows(1);
            viewer->setTileColumns(1);
            ws->b->dcmViewer_MouseDown(Dicom::RightButton, 0, p.x() / 3, p.y() / 3); // image 1 in a 1 x 1 grid
        }
        QCOMPARE(ws->boxes.calls.size(), 1);
        QCOMPARE(ws->boxes.calls.at(0).prompt, QString("Remove the selected images from this study?"));
        QCOMPARE(ws->boxes.calls.at(0).style, 36);
        QCOMPARE(ws->boxes.calls.at(0).title, QString("Vantrel"));
        QCOMPARE(positions(viewer, before), left);
        QCOMPARE(marks(viewer), marksAfter);
        QCOMPARE(ws->b->dcmPRs->Images().Count(), statesLeft);
        // Laid out again whatever the answer.
        QCOMPARE(viewer->TileRows(), left.size() <= 3 ? 1 : 3);
        QCOMPARE(viewer->TileColumns(), left.size() <= 3 ? int(left.size()) : 2);
    }

    void dellimagesDeletesByColour_data() {
        QTest::addColumn<QString>("marksBefore");
        QTest::addColumn<qlonglong>("colour");
        QTest::addColumn<QString>("left");
        QTest::newRow("selected 2 and 3 of 5") << ".RR.." << qlonglong(Dicom::Red) << "145";
        QTest::newRow("red takes the cut ones too") << "B.R.B" << qlonglong(Dicom::Red) << "24";
        QTest::newRow("blue takes only the cut ones") << "B.R.B" << qlonglong(Dicom::Blue) << "234";
        QTest::newRow("blue at width 0 is not cut") << "b...." << qlonglong(Dicom::Blue) << "12345";
        QTest::newRow("another colour deletes nothing") << "RRB.." << qlonglong(Dicom::Green) << "12345";
    }
    void dellimagesDeletesByColour() {
        QFETCH(QString, marksBefore);
        QFETCH(qlonglong, colour);
        QFETCH(QString, left);
        DicomViewer *viewer = ws->b->dcmViewer;
        const QList<ViewerImagePtr> before = imagesOf(viewer);
        setMarks(viewer, marksBefore);
        mnuMain::Dellimages(viewer, long(colour));
        QCOMPARE(positions(viewer, before), left);
        QVERIFY(ws->boxes.calls.isEmpty());
    }
    // ---- nothing changes while network work runs ----------------------------------------

    // Every way to a command that changes study windows or starts network work is refused
    // while network work runs ("busy"), or while a study window it acts on is disabled, as
    // the original is while its study arrives ("arriving"). Nothing moves, no box, no
    // dialog or menu opens, every window stays.
    void commandsRefuseWhileNetworkWorkRuns_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("hold");
        for (const char *command : {"menu-bar paste", "context paste", "menu-bar cut", "context cut", "menu-bar remove",
                                    "context remove", "drop", "close a window", "close the program", "File Close",
                                    "context change", "Send Study", "Send-to button", "Send-to node", "Update Study",
                                    "Delete Study", "More", "Search", "retrieve", "Send Study by key",
                                    "Delete Study by key"})
            QTest::newRow(command) << command << "busy";
        for (const char *command : {"menu-bar paste", "menu-bar cut", "menu-bar remove", "drop", "Send-to node"})
            QTest::newRow(qPrintable(QStringLiteral("%1 on the arriving original").arg(QLatin1String(command))))
                << command << "arriving";
    }
    void commandsRefuseWhileNetworkWorkRuns() {
        QFETCH(QString, command);
        QFETCH(QString, hold);
        frmMain *main = ws->main;
        auto &s = mnuMain::State();
        const bool arriving = hold == QLatin1String("arriving");
        StudyForm *target = arriving ? static_cast<StudyForm *>(ws->original) : ws->b;
        // a's first two images wait for their paste; the target's first image is selected.
        setMarks(ws->a->dcmViewer, "BB......");
        s.SourceForm = ws->a;
        setMarks(target->dcmViewer, QStringLiteral("R").leftJustified(target->ViewerImageCount(), QLatin1Char('.')));
        const QPoint onFirst = Workspace::pointOn(target->dcmViewer, 1);
        s.ActiveForm = target;
        s.ActiveViewer = target->dcmViewer;
        s.LastMouseX = onFirst.x();
        s.LastMouseY = onFirst.y();
        main->mnuAlias[1]->setData(QStringLiteral("NODE|127.0.0.1|1"));
        QMap<StudyForm *, QString> before;
        for (StudyForm *form : {ws->a, ws->b, static_cast<StudyForm *>(ws->original)})
            before.insert(form, marks(form->dcmViewer));
        const QList<QPointer<StudyForm>> windows{ws->a, ws->b, ws->original};
        QStringList opened; // dialogs and menus that came up, closed again at once
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&opened] {
            for (QWidget *w : {QApplication::activeModalWidget(), QApplication::activePopupWidget()})
                if (w) {
                    opened << w->objectName();
                    w->close();
                }
        });
        watch.start(0);
        const auto menuBar = [main](QAction *item) {
            emit main->mnuImage2->aboutToShow();
            QVERIFY2(item->isEnabled(), qPrintable(item->objectName()));
            item->trigger();
        };
        // The button takes the focus as a click in its window gives it; Space goes to the focus.
        const auto pressSpaceOn = [main](QPushButton *button) {
            QApplication::setActiveWindow(main);
            button->setFocus(Qt::MouseFocusReason);
            QCOMPARE(QApplication::focusWidget(), button);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        };
        const auto context = [this, target](QAction *item) {
            ws->choice = item;
            ws->run(QStringLiteral("%1:R1").arg(target == ws->original ? QLatin1Char('o') : QLatin1Char('b')));
        };

        std::optional<mnuMain::BusyScope> busy;
        if (arriving)
            ws->original->setEnabled(false);
        else
            busy.emplace();
        const QHash<QString, std::function<void()>> commands{
            {"menu-bar paste", [&] { menuBar(main->mnuPaste2); }},
            {"context paste", [&] { context(main->mnuPaste); }},
            {"menu-bar cut", [&] { menuBar(main->mnuCut2); }},
            {"context cut", [&] { context(main->mnuCut); }},
            {"menu-bar remove", [&] { menuBar(main->mnuRemove2); }},
            {"context remove", [&] { context(main->mnuRemove); }},
            {"context change", [&] { context(main->mnuChange); }},
            {"drop",
             [&] {
                 DicomViewer *viewer = ws->a->dcmViewer;
                 QTest::mousePress(viewer, Qt::LeftButton, {}, Workspace::pointOn(viewer, 3));
                 QVERIFY(viewer->IsDragging());
                 for (auto it = before.begin(); it != before.end(); ++it)
                     it.value() = marks(it.key()->dcmViewer); // the click selected image 3 alone
                 viewer->EndDragAt(target->dcmViewer, onFirst.x(), onFirst.y());
             }},
            {"close a window", [&] { ws->b->subWindow()->close(); }},
            {"close the program", [&] { main->ToolbarButton(10)->trigger(); }},
            {"File Close", [&] { main->mnuClose->trigger(); }},
            {"Send Study", [&] { ws->b->cmdSend->click(); }},
            {"Send-to button", [&] { ws->b->cmdTo->click(); }},
            {"Send-to node", [&] { main->mnuAlias[1]->trigger(); }},
            {"Update Study", [&] { ws->original->cmdSend->click(); }},
            {"Send Study by key", [&] { pressSpaceOn(ws->b->cmdSend); }},
            {"Delete Study by key", [&] { pressSpaceOn(ws->original->cmdBIN); }},
            {"Delete Study", [&] { ws->original->cmdBIN->click(); }},
            {"More", [&] { ws->original->cmdMore->click(); }},
            {"Search", [&] { frmSearch::Instance()->cmdSearch->click(); }},
            {"retrieve",
             [&] {
                 frmSearch *search = frmSearch::Instance();
                 search->frame()->show();
                 search->grid1->ClearRows();
                 search->grid1->InsertRow();
                 search->grid1->SetCell(1, 1, QStringLiteral("1.2.826.0.1.3680043.2.1143.7"));
                 search->grid1->SetCell(1, 2, QStringLiteral("20240117"));
                 const QPoint at = search->grid1->visualRect(search->grid1->model()->index(0, 2)).center();
                 QTest::mouseClick(search->grid1->viewport(), Qt::LeftButton, {}, at);
                 QTest::mouseDClick(search->grid1->viewport(), Qt::LeftButton, {}, at);
                 search->frame()->hide();
             }},
        };
        QVERIFY(commands.contains(command));
        try {
            commands.value(command)();
        } catch (const TestSupport::ProgramEnded &) {
            opened << QStringLiteral("the program ended");
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        busy.reset();
        ws->original->setEnabled(true);

        QCOMPARE(opened, QStringList());
        for (const QPointer<StudyForm> &form : windows)
            QVERIFY(form);
        QCOMPARE(ws->a->dcmViewer->Images().Count(), 8);
        QCOMPARE(ws->b->dcmViewer->Images().Count(), 5);
        QCOMPARE(ws->original->dcmViewer->Images().Count(), 4);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(marks(it.key()->dcmViewer), it.value());
        QStringList prompts;
        for (const MsgBoxCall &call : ws->boxes.calls)
            prompts << call.prompt;
        QCOMPARE(prompts, QStringList());
    }
    // What does not change a study's images stays usable while network work runs: paging
    // the original, selecting images, arranging the windows and the info dialog.
    void viewingStaysUsableWhileNetworkWorkRuns() {
        frmMain *main = ws->main;
        const mnuMain::BusyScope busy;
        QVERIFY(mnuMain::NetworkBusy());

        ws->original->ScrBar->setValue(2);
        QCOMPARE(ws->original->dcmViewer->FirstShownIndex(), 2);

        ws->run("b:L2");
        QCOMPARE(marks(ws->b->dcmViewer), QString(".R..."));

        QMdiSubWindow *frame = ws->b->subWindow();
        frame->setGeometry(0, 0, 120, 90);
        main->ToolbarButton(4)->trigger();
        QVERIFY(frame->geometry() != QRect(0, 0, 120, 90));

        QStringList opened;
        QObject during; // the timer goes with the test, whatever it ends with
        QTimer::singleShot(0, &during, [&opened] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened << w->objectName();
                w->close();
            }
        });
        main->mnuInfo->trigger();
        QCOMPARE(opened, QStringList{QStringLiteral("frmInfo")});
        QVERIFY(ws->boxes.calls.isEmpty());
    }
};

QTEST_MAIN(TestCutPaste)
#include "tst_cutpaste.moc"
