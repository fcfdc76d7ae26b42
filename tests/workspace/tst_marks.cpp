// Image marks and the viewer mouse logic: plain, Ctrl and Shift clicks, right clicks,
// Ctrl+A, the Image menu states (context and menu bar), the drag icon and the tool tip.
#include "StudyFixture.h"

#include "workspace/StudyEdit.h"

using namespace StudyFixture;

// Each test function and each data row runs against the one Workspace built in initTestCase,
// reopened by init; marks are read and written as strings with one character per image, through
// the setMarks and marks helpers.
class TestMarks : public QObject {
    Q_OBJECT
    std::unique_ptr<Workspace> ws;

    // Reads the context menu's Cut, Paste, Remove and Change, in that order, as '1' for enabled
    // and '0' for disabled; "1011", for example, means every item but Paste is on.
    QString menuState() const {
        QString text;
        for (const QAction *item : {ws->main->mnuCut, ws->main->mnuPaste, ws->main->mnuRemove, ws->main->mnuChange})
            text += item->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }
    // Reads the menu-bar copies of the four items in the same order; the Image menu tests expect
    // "0000" here until the menu-bar title's aboutToShow is emitted.
    QString menuBarState() const {
        QString text;
        for (const QAction *item : {ws->main->mnuCut2, ws->main->mnuPaste2, ws->main->mnuRemove2, ws->main->mnuChange2})
            text += item->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }

private slots:
    // One workspace serves the whole run; if it fails to build, ok is false and the run stops
    // here.
    void initTestCase() {
        ws = std::make_unique<Workspace>();
        QVERIFY(ws->ok);
    }
    void cleanupTestCase() { ws.reset(); }
    // Runs before every test function and every data row, so each row starts from window a with 8
    // images and window b with 5.
    void init() { ws->open(4, 8, 5); }

    // ---- marks --------------------------------------------------------------------------

    void clicksSetTheMarks_data() {
        // One character per image: '.' unmarked and 'R' selected; the row names treat 'B' as a cut
        // image.
        QTest::addColumn<QString>("a");     // marks of window a before (8 images)
        QTest::addColumn<QString>("b");     // marks of window b before (5 images)
        // Space-separated "window:action" tokens; the row names show L plain, C Ctrl, S Shift and
        // R right click, A Ctrl+A, and K with a number for other A-key combinations. Index 0 is a
        // point beside the images.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("aAfter");
        QTest::addColumn<QString>("bAfter");
        // Plain click.
        QTest::newRow("plain click selects one, other windows keep only blue")
            << "R.B....." << "RB.b." << "a:L4" << "..BR...." << ".B.b.";
        // Image 2 already belongs to a two-image selection, so the plain click leaves it and image
        // 1 selected, and b's mark is cleared.
        QTest::newRow("plain click on a member of a multi-selection keeps it")
            << "RR.B...." << "R...." << "a:L2" << "RR.B...." << ".....";
        QTest::newRow("plain click on a cut image among marked ones keeps the marks")
            << "R..B...." << "....." << "a:L4" << "R..B...." << ".....";
        QTest::newRow("plain click on the only marked image, a cut one, keeps it cut")
            << "...B...." << "R...." << "a:L4" << "...B...." << ".....";
        QTest::newRow("plain click beside the images changes nothing")
            << "R..B...." << "R...." << "a:L0" << "R..B...." << "R....";
        // Ctrl click.
        QTest::newRow("ctrl click unselects a selected image")
            << "RR......" << "R.B.." << "a:C2" << "R......." << "..B..";
        QTest::newRow("ctrl click selects a cut image") << "B......." << "....." << "a:C1" << "R......." << ".....";
        QTest::newRow("ctrl click adds to the selection") << "R......." << "....." << "a:C5" << "R...R..." << ".....";
        QTest::newRow("ctrl click beside the images changes nothing")
            << "R......." << "R...." << "a:C0" << "R......." << "R....";
        // Shift click.
        QTest::newRow("shift range forward") << ".......B" << "....." << "a:L3 a:S7" << "..RRRRRb" << ".....";
        QTest::newRow("shift range backward") << ".......B" << "....." << "a:L7 a:S3" << "..RRRRRb" << ".....";
        QTest::newRow("shift range takes in a cut image") << "....B..." << "....." << "a:L2 a:S6" << ".RRRRR.." << ".....";
        // S7 keeps the anchor at 3, so S1 then selects 1..3 and clears 4..7.
        QTest::newRow("shift click ranges again from the same anchor")
            << "........" << "....." << "a:L3 a:S7 a:S1" << "RRR....." << ".....";
        // C5 leaves the anchor at 3; a Shift click on the anchor itself clears all marks and then
        // acts as a plain click on 3.
        QTest::newRow("shift click on the anchor clears all, then a plain click")
            << "B......." << "....." << "a:L3 a:C5 a:S3" << "b.R....." << ".....";
        // The anchor lies in a, so a Shift click in b selects only b's image 2 and clears a's
        // selection.
        QTest::newRow("shift click in another window is a plain click")
            << "........" << "....." << "a:L3 b:S2" << "........" << ".R...";
        QTest::newRow("shift click after a click beside the images is a plain click")
            << "........" << "....." << "a:L0 a:S4" << "...R...." << ".....";
        QTest::newRow("shift click beside the images keeps the marks")
            << "......B." << "....." << "a:L3 a:S0" << "..R...B." << ".....";
        // The right click in b moves the anchor window to b but keeps anchor index 2, so S4 in b
        // selects images 2 to 4.
        QTest::newRow("right click lets a shift click range from the last anchor index")
            << "........" << "....." << "a:L2 b:R3 b:S4" << "........" << ".RRR.";
        // Right click.
        QTest::newRow("right click moves a single selection") << ".R......" << "....." << "a:R5" << "....R..." << ".....";
        QTest::newRow("right click keeps a multi-selection")
            << ".RR....." << "....." << "a:R6" << ".RR....." << ".....";
        QTest::newRow("right click on a cut image keeps it cut")
            << "R...B..." << "....." << "a:R5" << "....B..." << ".....";
        QTest::newRow("right click beside the images changes nothing")
            << "R.B....." << "....." << "a:R0" << "R.B....." << ".....";
        // b:L2 anchors in b; the right click on a's image 1 clears b's 'R' but keeps its 'B'.
        QTest::newRow("right click clears the anchor window's selection, not its cut")
            << "........" << "...B." << "b:L2 a:R1" << "R......." << "...B.";
        // Ctrl+A.
        QTest::newRow("ctrl+A selects all but blue") << "B..b...." << "R...." << "a:A" << "BRRbRRRR" << "R....";
        // K3, K0 and K6 send A with Ctrl+Shift, with no modifier and with Ctrl+Alt; none of them
        // may change a mark.
        QTest::newRow("ctrl+shift+A does nothing") << "........" << "....." << "a:K3" << "........" << ".....";
        QTest::newRow("plain A does nothing") << "........" << "....." << "a:K0" << "........" << ".....";
        QTest::newRow("ctrl+alt+A does nothing") << "........" << "....." << "a:K6" << "........" << ".....";
    }
    void clicksSetTheMarks() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, steps);
        QFETCH(QString, aAfter);
        QFETCH(QString, bAfter);
        setMarks(ws->a->dcmViewer, a);
        setMarks(ws->b->dcmViewer, b);
        ws->run(steps);
        QCOMPARE(marks(ws->a->dcmViewer), aAfter);
        QCOMPARE(marks(ws->b->dcmViewer), bAfter);
        // When no message box was expected but one appeared, the message shows its prompt;
        // value(0) on an empty list yields a default entry, so the call is harmless on success.
        QVERIFY2(ws->boxes.calls.isEmpty(), qPrintable(ws->boxes.calls.value(0).prompt));
    }

    // The anchor and the active window follow the clicks.
    void clicksSetAnchorAndActiveWindow_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("anchorIndex");
        QTest::addColumn<int>("anchorWindow");
        QTest::addColumn<QString>("active");
        // Anchor windows are numbered a = 1 and b = 2, and the original-study window is -1.
        QTest::newRow("plain click") << "a:L3" << 3 << 1 << "a";
        // A click beside the images still moves the anchor, to index 0 in window 2.
        QTest::newRow("plain click beside the images") << "a:L3 b:L0" << 0 << 2 << "b";
        QTest::newRow("right click sets only the window") << "a:L3 b:R2" << 3 << 2 << "b";
        // The Ctrl click makes b active, but the anchor stays at a's image 3.
        QTest::newRow("ctrl click changes neither") << "a:L3 b:C2" << 3 << 1 << "b";
        QTest::newRow("original is window -1") << "o:L2" << 2 << -1 << "o";
    }
    void clicksSetAnchorAndActiveWindow() {
        QFETCH(QString, steps);
        QFETCH(int, anchorIndex);
        QFETCH(int, anchorWindow);
        QFETCH(QString, active);
        ws->run(steps);
        const auto &s = mnuMain::State();
        QCOMPARE(int(s.AnchorIndex), anchorIndex);
        QCOMPARE(int(s.AnchorWindow), anchorWindow);
        // The letter in the row picks the form, and ActiveViewer must be that same form's viewer.
        StudyForm *expected = ws->window(active.at(0));
        QCOMPARE(s.ActiveForm.data(), expected);
        QCOMPARE(s.ActiveViewer.data(), expected->dcmViewer);
    }

    // Real mouse and key events reach the handlers: Ctrl click, plain click with its drag,
    // Ctrl+A, and the last point recorded.
    void viewerEventsReachTheLogic() {
        DicomViewer *viewer = ws->a->dcmViewer;
        // From no marks, a Ctrl click on image 2 selects only that image.
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::ControlModifier, Workspace::pointOn(viewer, 2));
        QCOMPARE(marks(viewer), QString(".R......"));
        const QPoint p5 = Workspace::pointOn(viewer, 5);
        // A press without a release starts a drag; releasing at the same point drops nothing, and
        // the click then acts as a plain click on 5.
        QTest::mousePress(viewer, Qt::LeftButton, {}, p5);
        QVERIFY(viewer->IsDragging());
        QVERIFY(!viewer->DragIcon().isNull());
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, p5);
        QVERIFY(!viewer->IsDragging());
        QCOMPARE(marks(viewer), QString("....R..."));
        QCOMPARE(mnuMain::State().LastMouseX, p5.x());
        QCOMPARE(mnuMain::State().LastMouseY, p5.y());
        QCOMPARE(mnuMain::State().ActiveForm.data(), ws->a);
        // The keys go where the click left the focus, as the operator's keys do.
        QCOMPARE(QApplication::focusWidget(), viewer);
        // Ctrl+A is sent to whatever holds focus, so it proves that the click gave the viewer
        // focus; all 8 images become 'R'.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marks(viewer), QString("RRRRRRRR"));
        // Only this right click counts as a pop-up; the earlier left clicks add none.
        QTest::mouseClick(viewer, Qt::RightButton, {}, Workspace::pointOn(viewer, 1));
        QCOMPARE(ws->popups, 1);
    }

    // After a plain click in one window and then another, Ctrl+A on the focused widget
    // selects all images of the clicked window, and Esc during a drag ends it without a drop.
    void keysFollowTheClickedViewer() {
        // The main window is made active first, so that clicks can move keyboard focus between the
        // two viewers.
        ws->main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ws->main));
        DicomViewer *a = ws->a->dcmViewer;
        DicomViewer *b = ws->b->dcmViewer;
        QTest::mouseClick(a, Qt::LeftButton, {}, Workspace::pointOn(a, 3));
        QTest::mouseClick(b, Qt::LeftButton, {}, Workspace::pointOn(b, 2));
        QCOMPARE(QApplication::focusWidget(), b);
        // Ctrl+A acts on b, and a stays unmarked because b's plain click cleared a's selection.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marks(b), QString("RRRRR"));
        QCOMPARE(marks(a), QString("........"));

        const QPoint p4 = Workspace::pointOn(a, 4);
        // The press on a's image 4 takes focus back to a and starts a drag, which Esc then ends;
        // the release over b afterwards drops nothing, so both counts stay at 8 and 5.
        QTest::mousePress(a, Qt::LeftButton, {}, p4);
        QVERIFY(a->IsDragging());
        QCOMPARE(QApplication::focusWidget(), a);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!a->IsDragging());
        QTest::mouseRelease(b, Qt::LeftButton, {}, Workspace::pointOn(b, 1));
        QCOMPARE(a->Images().Count(), 8);
        QCOMPARE(b->Images().Count(), 5);
    }

    // ---- Image menu ---------------------------------------------------------------------

    // Cut, Paste, Remove, Change of the context menu after the steps ("1" enabled), and
    // whether the pop-up was shown.
    void rightClickSetsTheImageMenu_data() {
        // bMarks is set on window b before the steps run; menu uses the order of menuState.
        QTest::addColumn<QString>("bMarks");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("menu");
        QTest::newRow("beside the images") << "....." << "a:R0" << "0000";
        // With no cut image anywhere, Paste is the only item off.
        QTest::newRow("on an image") << "....." << "a:R2" << "1011";
        QTest::newRow("another window holds cut images") << "B...." << "b:R1 a:R2" << "1111";
        QTest::newRow("beside the images, cut images elsewhere") << "B...." << "b:R1 a:R0" << "0100";
        // Cut images in the clicked window itself leave Paste off, as in "1011".
        QTest::newRow("the clicked window holds the cut images") << "B...." << "b:R1 b:R2" << "1011";
        // A plain click on an image sets the context items too; Paste is on because b holds a cut
        // image.
        QTest::newRow("plain click on an image sets it too") << "B...." << "b:L3 a:L2" << "1111";
    }
    void rightClickSetsTheImageMenu() {
        QFETCH(QString, bMarks);
        QFETCH(QString, steps);
        QFETCH(QString, menu);
        setMarks(ws->b->dcmViewer, bMarks);
        ws->run(steps);
        QCOMPARE(menuState(), menu);
        // The pop-up count equals the number of ":R" tokens, so "b:R1 a:R2" expects 2 and plain
        // clicks add none.
        QCOMPARE(ws->popups, int(steps.count(QLatin1String(":R"))));
        QCOMPARE(menuBarState(), QString("0000")); // only the menu-bar title sets these
    }

    // While no window holds the cut images, the first clicked window becomes SourceForm;
    // one closed since no longer counts.
    void firstClickNamesTheSourceWindow() {
        // The state is program-wide, and no source form is set before the first click.
        auto &s = mnuMain::State();
        QVERIFY(!s.SourceForm);
        // Even a right click beside the images names b as the source.
        ws->run("b:R0 a:R1");
        QCOMPARE(s.SourceForm.data(), ws->b);
        // Once b's sub-window is deleted, SourceForm no longer holds b, so the next click names a.
        delete ws->b->subWindow();
        ws->run("a:R1");
        QCOMPARE(s.SourceForm.data(), ws->a);
        QCOMPARE(menuState(), QString("1011"));
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // A command chosen from the pop-up runs before the click logic ends.
    void popupCommandRunsInsideTheClick() {
        // With images 1 and 3 selected, the right click on 4 keeps the multi-selection, and the
        // chosen Cut turns both to 'B'; the checks after run show that the command and the click
        // logic had both finished by then.
        setMarks(ws->a->dcmViewer, "R.R.....");
        ws->choice = ws->main->mnuCut;
        ws->run("a:R4");
        QCOMPARE(marks(ws->a->dcmViewer), QString("B.B....."));
        QCOMPARE(mnuMain::State().SourceForm.data(), ws->a);
        QCOMPARE(int(mnuMain::State().AnchorWindow), 1);
    }

    // The menu-bar Image title replays a right click at the last point of the active
    // window: no pop-up, the menu-bar items copy the context items.
    void menuBarImageTitle_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("menuBar");
        QTest::addColumn<QString>("aAfter");
        QTest::newRow("before any click") << "" << "0000" << "RR......";
        QTest::newRow("after a click on an image") << "a:C4" << "1011" << "RR.R....";
        QTest::newRow("after a click beside the images") << "a:C0" << "0000" << "RR......";
        QTest::newRow("with cut images in another window") << "b:R1 a:C7" << "1111" << "RR....R.";
    }
    void menuBarImageTitle() {
        QFETCH(QString, steps);
        QFETCH(QString, menuBar);
        QFETCH(QString, aAfter);
        // Window b holds a cut image in every row.
        setMarks(ws->b->dcmViewer, "B....");
        ws->run(steps);
        // Images 1 and 2 of a are selected on top of what the steps left, so "a:C4" gives
        // "RR.R....".
        setMarks(ws->a->dcmViewer, marks(ws->a->dcmViewer).replace(0, 2, QStringLiteral("RR")));
        const int popups = ws->popups;
        // Emitting aboutToShow does what opening the menu-bar title does: the right click is
        // replayed at the last point without counting a pop-up and without changing a mark.
        emit ws->main->mnuImage2->aboutToShow();
        QCOMPARE(menuBarState(), menuBar);
        QCOMPARE(ws->popups, popups);
        QVERIFY(!mnuMain::State().PopupFromMenu);
        QCOMPARE(marks(ws->a->dcmViewer), aAfter);
        // The next real right click pops the menu up again.
        ws->run("a:R1");
        QCOMPARE(ws->popups, popups + 1);
    }

    // ---- drag icon and tool tip ---------------------------------------------------------

    void dragIconArguments_data() {
        // The longer side of the icon is always 32. Tall 512x256 gives 32x16 and zoom 32/512 =
        // 0.0625; 20x10 is enlarged by 1.6; for 64x3 and 64x5 the zoom is 0.5, and the widths 1.5
        // and 2.5 both round to 2.
        QTest::addColumn<int>("imageHeight");
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::addColumn<float>("zoom");
        QTest::newRow("tall") << 512 << 256 << 32 << 16 << 0.0625f;
        QTest::newRow("wide") << 256 << 512 << 16 << 32 << 0.0625f;
        QTest::newRow("square") << 300 << 300 << 32 << 32 << float(32.0 / 300);
        QTest::newRow("small image is enlarged") << 20 << 10 << 32 << 16 << 1.6f;
        QTest::newRow("half rounds to even") << 64 << 3 << 32 << 2 << 0.5f;
        QTest::newRow("other half rounds to even") << 64 << 5 << 32 << 2 << 0.5f;
    }
    void dragIconArguments() {
        QFETCH(int, imageHeight);
        QFETCH(int, imageWidth);
        QFETCH(int, height);
        QFETCH(int, width);
        QFETCH(float, zoom);
        // The sizes are passed as qint16, and every row expects left and top 0 and smoothing 1.
        const mnuMain::DragIconArgs a = mnuMain::DragIconArguments(qint16(imageHeight), qint16(imageWidth));
        QCOMPARE(a.left, 0);
        QCOMPARE(a.top, 0);
        QCOMPARE(a.height, height);
        QCOMPARE(a.width, width);
        QCOMPARE(a.zoom, zoom);
        QCOMPARE(a.smooth, 1);
    }

    // The drag icon is the clicked image's picture, the only picture of ilDrag.
    void dragIconComesFromTheClickedImage() {
        // A plain click on image 3 leaves exactly one picture in ilDrag, the same one the viewer
        // returns as its drag icon.
        ws->run("a:L3");
        QCOMPARE(ws->main->ilDrag.Count(), 1);
        const QImage icon = ws->a->dcmViewer->DragIcon().toImage();
        QCOMPARE(icon, ws->main->ilDrag.Image(1).toImage());
        // The expected picture is image 3 drawn into 32x32 at zoom 0.5 with smoothing; both
        // pictures are converted to RGB32 so that a difference in pixel format alone cannot fail
        // the comparison.
        const QImage expected = ws->a->dcmViewer->Images().Item(3)->RenderThumbnail(0, 0, 32, 32, 0.5, 1)
                                    .ThumbnailPicture().toImage();
        QCOMPARE(icon.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    }

    void toolTipShowsTheStudyComment() {
        ImageCollection &images = ws->b->dcmViewer->Images();
        // Image 1 gets the (0032,4000) text, image 3 gets an empty value, and image 2 is left
        // without the attribute.
        images.Item(1)->Attributes().Add(0x0032, 0x4000, QStringLiteral("Left hand, two views"));
        images.Item(3)->Attributes().Add(0x0032, 0x4000, QString());
        DicomViewer *viewer = ws->b->dcmViewer;
        const auto moveTo = [&](int index) {
            const QPoint p = Workspace::pointOn(viewer, index);
            // The form's mouse-move handler is called directly with the tile's centre point, and
            // the tool tip is read back afterwards.
            ws->b->dcmViewer_MouseMove(0, 0, p.x(), p.y());
            return viewer->toolTip();
        };
        QCOMPARE(moveTo(1), QString("Left hand, two views"));
        QCOMPARE(moveTo(2), QString("Left hand, two views")); // no comment: kept
        QCOMPARE(moveTo(0), QString("Left hand, two views")); // beside: kept
        // An image with an empty value clears the tip, while an image lacking the attribute, or a
        // point beside the images, keeps the previous tip.
        QCOMPARE(moveTo(3), QString());                        // an empty comment
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file must be included
// after QTEST_MAIN.
QTEST_MAIN(TestMarks)
#include "tst_marks.moc"
