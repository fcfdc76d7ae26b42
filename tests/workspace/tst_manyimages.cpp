// A new-study window of hundreds of images: tiles of a readable size, the viewer scrolls,
// and clicks, Shift ranges, Ctrl+A, drags and drops reach images scrolled out of sight.
#include "StudyFixture.h"

#include <QScrollBar>

using namespace StudyFixture;

class TestManyImages : public QObject {
    Q_OBJECT
    std::unique_ptr<Workspace> ws;

    // The window of a large study, as big as the operator makes it.
    DicomViewer *bigViewer() {
        ws->a->subWindow()->showMaximized();
        QCoreApplication::processEvents();
        return ws->a->dcmViewer;
    }
    static int visibleTiles(DicomViewer *v) {
        int n = 0;
        for (int i = 1; i <= v->Images().Count(); ++i)
            if (v->rect().contains(v->TileRect(i).center()))
                ++n;
        return n;
    }
    static void click(DicomViewer *v, int index, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint p = Workspace::pointOn(v, index);
        QVERIFY2(v->ImageIndexAt(p.x(), p.y()) == index, qPrintable(QString::number(index)));
        QTest::mouseClick(v, Qt::LeftButton, modifiers, p);
    }

private slots:
    void initTestCase() {
        ws = std::make_unique<Workspace>();
        QVERIFY(ws->ok);
    }
    void cleanupTestCase() { ws.reset(); }
    void init() { ws->open(4, 400, 5); }

    // The rows and columns stay those of the layout rule; the tiles are drawn no smaller
    // than a readable size, and the rest of the study is reached with the wheel.
    void tilesStayReadableAndTheViewerScrolls() {
        DicomViewer *v = bigViewer();
        QCOMPARE(v->TileRows(), 3);
        QCOMPARE(v->TileColumns(), 134);
        const int shown = visibleTiles(v);
        QVERIFY2(shown >= 6 && shown < 400, qPrintable(QString::number(shown)));
        for (int i = 1; i <= 400; ++i)
            QVERIFY2(v->TileRect(i).width() >= 64 && v->TileRect(i).height() >= 64, qPrintable(QString::number(i)));
        auto *bar = v->findChild<QScrollBar *>();
        QVERIFY(bar && bar->isVisible());
        QVERIFY(Workspace::scrollTo(v, 400));
        QVERIFY(!v->rect().contains(v->TileRect(1).center()));
        QVERIFY(Workspace::scrollTo(v, 1));
    }

    // A click, a Shift range to an image scrolled into sight, Ctrl+A on the focused widget
    // and a Ctrl click far down all act on the images they name.
    void clicksAndKeysReachImagesOutOfSight() {
        DicomViewer *v = bigViewer();
        click(v, 2);
        click(v, 350, Qt::ShiftModifier);
        QString expected = QString(400, QLatin1Char('.'));
        for (int i = 2; i <= 350; ++i)
            expected[i - 1] = QLatin1Char('R');
        QCOMPARE(marks(v), expected);
        QVERIFY(!v->rect().contains(v->TileRect(2).center())); // the anchor is out of sight
        click(v, 3, Qt::ShiftModifier);
        QCOMPARE(marks(v), QStringLiteral(".RR") + QString(397, QLatin1Char('.')));
        click(v, 399, Qt::ControlModifier);
        QCOMPARE(marks(v).count(QLatin1Char('R')), 3);
        QCOMPARE(marks(v).at(398), QLatin1Char('R'));
        QCOMPARE(QApplication::focusWidget(), v);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marks(v), QString(400, QLatin1Char('R')));
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // The menu-bar Image menu acts on the image last clicked, also after the viewer was
    // scrolled or resized and another image lies under the point of that click.
    void imageMenuKeepsTheClickedImageWhenTilesMove() {
        DicomViewer *v = bigViewer();
        const QPoint p5 = Workspace::pointOn(v, 5);
        QTest::mouseClick(v, Qt::LeftButton, {}, p5);
        const QString clicked = QString(4, QLatin1Char('.')) + QLatin1Char('R') + QString(395, QLatin1Char('.'));
        QCOMPARE(marks(v), clicked);
        Workspace::wheel(v, 2);
        QVERIFY(v->ImageIndexAt(p5.x(), p5.y()) != 5); // another image under the old point
        const int popups = ws->popups;
        emit ws->main->mnuImage2->aboutToShow();
        QCOMPARE(marks(v), clicked);
        QVERIFY(ws->main->mnuChange2->isEnabled());
        QCOMPARE(ws->popups, popups);
        QCOMPARE(v->ImageIndexAt(mnuMain::State().LastMouseX, mnuMain::State().LastMouseY), 5);

        ws->a->subWindow()->showNormal(); // fewer columns: the tiles flow anew
        QCoreApplication::processEvents();
        QCOMPARE(v->ImageIndexAt(mnuMain::State().LastMouseX, mnuMain::State().LastMouseY), 5);
        emit ws->main->mnuImage2->aboutToShow();
        QCOMPARE(marks(v), clicked);
    }

    // A range made across scrolled pages is dragged by its last image and dropped onto
    // another window; then an image far down the grown window is dragged back.
    void dragAndDropReachImagesOutOfSight() {
        DicomViewer *v = bigViewer();
        const QList<ViewerImagePtr> from(v->Images().begin(), v->Images().end());
        click(v, 1);
        click(v, 390, Qt::ShiftModifier);
        const QPoint p390 = Workspace::pointOn(v, 390);
        QTest::mousePress(v, Qt::LeftButton, {}, p390);
        QVERIFY(v->IsDragging());
        DicomViewer *b = ws->b->dcmViewer;
        const QPoint over = Workspace::pointOn(b, 2);
        v->EndDragAt(b, over.x(), over.y());
        QCOMPARE(v->Images().Count(), 10);
        QCOMPARE(b->Images().Count(), 395);
        for (int i = 1; i <= 390; ++i)
            QVERIFY2(b->Images().Item(5 + i) == from.at(i - 1), qPrintable(QString::number(i)));
        QVERIFY(v->Images().Item(1) == from.at(390));

        // Back: the last image of b, reached with the wheel, dropped onto a.
        ws->b->subWindow()->showMaximized();
        QCoreApplication::processEvents();
        const QPoint last = Workspace::pointOn(b, 395);
        QVERIFY(b->ScrollOffset() > 0);
        QTest::mousePress(b, Qt::LeftButton, {}, last);
        QVERIFY(b->IsDragging());
        b->EndDragAt(v, 10, 10);
        QCOMPARE(b->Images().Count(), 394);
        QCOMPARE(v->Images().Count(), 11);
        QVERIFY(v->Images().Item(11) == from.at(389));
        QVERIFY(ws->boxes.calls.isEmpty());
    }
};

QTEST_MAIN(TestManyImages)
#include "tst_manyimages.moc"
