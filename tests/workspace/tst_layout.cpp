// The tile layout of the study viewers and the column count it uses.
#include "TestImages.h"
#include "TestSupport.h"
#include "dicom/DicomViewer.h"
#include "frame/mnuMain.h"
#include "search/frmSearch.h"
#include "workspace/StudyLayout.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QtTest>

using namespace TestSupport;

namespace {
// Adds n images to the viewer, all with the same patient ID and with i as the second argument to
// TestImages::make, so every test fills the viewer in a known order.
void fill(DicomViewer *viewer, int n)
{
    for (int i = 0; i < n; ++i)
        viewer->Images().Add(TestImages::make({{DCM_PatientID, QStringLiteral("P1")}}, i, 16));
}
} // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    // mnuMain keeps its state between tests, so it is reset before each one; otherwise values set
    // by one test would carry into the next.
    void init() { mnuMain::ResetState(); }

    // Each row gives an image count, a row count and the expected columns, which are the count
    // divided by the rows and rounded up: 7 over 3 rows needs 3 columns, 6 needs 2, and 0 images
    // give 0.
    void columnCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("5/3") << 5 << 3 << 2;
        QTest::newRow("6/3") << 6 << 3 << 2;
        QTest::newRow("7/3") << 7 << 3 << 3;
        QTest::newRow("0/3") << 0 << 3 << 0;
        QTest::newRow("10/3") << 10 << 3 << 4;
        QTest::newRow("1/1") << 1 << 1 << 1;
    }
    void columnCount()
    {
        QFETCH(int, count);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QCOMPARE(int(frmSearch::ColNum(qint16(count), qint16(rows))), columns);
    }

    // The grid grows with the image count: one row for up to 3 images, 2 by 2 for 4, then 3 rows
    // from 5 on, with the columns from the same rounded-up division (10 over 3 rows gives 4).
    void newStudyGrid_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("2") << 2 << 1 << 2;
        QTest::newRow("3") << 3 << 1 << 3;
        QTest::newRow("4") << 4 << 2 << 2;
        QTest::newRow("5") << 5 << 3 << 2;
        QTest::newRow("7") << 7 << 3 << 3;
        QTest::newRow("10") << 10 << 3 << 4;
    }
    void newStudyGrid()
    {
        QFETCH(int, images);
        QFETCH(int, rows);
        QFETCH(int, columns);
        // The label connection is pointed at the installed language database before frmStudy is
        // built, and MessageBoxes records any box shown.
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        MessageBoxes boxes;
        frmStudy study;
        fill(study.dcmViewer, images);
        // A start of 3 is set and 5 passed to Sort, yet index 1 is expected below: on a study
        // viewer Sort begins at the first image whatever start it is given.
        study.dcmViewer->setFirstShownIndex(3);
        mnuMain::Sort(study.dcmViewer, 5); // the start counts only for the original
        QCOMPARE(study.dcmViewer->TileRows(), rows);
        QCOMPARE(study.dcmViewer->TileColumns(), columns);
        QCOMPARE(study.dcmViewer->FirstShownIndex(), 1);
        QVERIFY(study.dcmViewer->RedrawEnabled());
        // Neighbouring tiles do not touch: every mark and text belongs to one tile.
        study.dcmViewer->resize(600, 450);
        // Only tiles that fit the rows-by-columns grid are compared; each rectangle is grown by 2
        // pixels on every side first, so two tiles pass only with at least two free pixels between
        // them.
        const int shown = std::min(images, rows * columns);
        for (int i = 1; i <= shown; ++i)
            for (int j = i + 1; j <= shown; ++j)
                QVERIFY2(!study.dcmViewer->TileRect(i).adjusted(-2, -2, 2, 2).intersects(study.dcmViewer->TileRect(j)),
                         qPrintable(QStringLiteral("tiles %1 and %2").arg(i).arg(j)));
    }

    // A study of many images in a small window keeps its rows and columns, but its tiles
    // keep a readable size and the viewer scrolls: every image can be brought into sight
    // and is found where it is drawn.
    void smallTilesKeepTheirImages()
    {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        MessageBoxes boxes;
        frmStudy study;
        DicomViewer *v = study.dcmViewer;
        fill(v, 150);
        mnuMain::Sort(v, 1);
        QCOMPARE(v->TileRows(), 3);
        QCOMPARE(v->TileColumns(), 50);
        v->resize(300, 300); // 50 columns of 6 pixels, were the tiles not kept readable
        for (int i = 1; i <= 150; ++i) {
            // The 64-pixel floor keeps tiles readable; with it, 50 columns no longer fit the
            // 300-pixel width and the viewer has to scroll.
            QVERIFY2(v->TileRect(i).width() >= 64 && v->TileRect(i).height() >= 64, qPrintable(QString::number(i)));
            // Overlap is checked only against the next three tiles of each image, about 450
            // comparisons instead of every pair.
            for (int j : {i + 1, i + 2, i + 3})
                if (j <= 150)
                    QVERIFY2(!v->TileRect(i).intersects(v->TileRect(j)), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        // Image 77 starts outside the visible area, so the loop pages down until its centre is
        // above the bottom edge; the hit test then shows that the scrolled drawing and
        // ImageIndexAt agree.
        QVERIFY(!v->rect().contains(v->TileRect(77).center()));
        while (v->TileRect(77).center().y() >= v->height())
            QTest::keyClick(v, Qt::Key_PageDown);
        QVERIFY(v->rect().contains(v->TileRect(77).center()));
        QCOMPARE(v->ImageIndexAt(v->TileRect(77).center().x(), v->TileRect(77).center().y()), 77);
    }

    void originalPagesTwoByTwo()
    {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        MessageBoxes boxes;
        frmOriginal *original = frmOriginal::Load();
        fill(original->dcmViewer, 6);
        // On the original the start given to Sort is kept, and 6 images are shown 2 by 2 rather
        // than in a grid sized to their count.
        mnuMain::Sort(original->dcmViewer, 3);
        QCOMPARE(original->dcmViewer->TileRows(), 2);
        QCOMPARE(original->dcmViewer->TileColumns(), 2);
        QCOMPARE(original->dcmViewer->FirstShownIndex(), 3);
        QVERIFY(original->dcmViewer->RedrawEnabled());
        delete original;
    }

    void emptyViewerStaysUndrawn()
    {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        MessageBoxes boxes;
        frmStudy study;
        // A fresh viewer draws; Sort on one without images turns drawing off and shows no box.
        QVERIFY(study.dcmViewer->RedrawEnabled());
        mnuMain::Sort(study.dcmViewer, 1);
        QVERIFY(!study.dcmViewer->RedrawEnabled());
        QVERIFY(boxes.calls.isEmpty());
    }

    void failureIsLoggedWithoutBox()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        // Sort given no viewer fails; the failure is logged to Log/Error.txt as a line ending in
        // the module and procedure names, and no box is shown.
        mnuMain::Sort(nullptr, 1);
        QVERIFY(boxes.calls.isEmpty());
        QVERIFY(QString::fromLatin1(folder.readFile("Log/Error.txt")).trimmed().endsWith(QStringLiteral(" - mnuMain - Sort")));
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
