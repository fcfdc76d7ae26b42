// The viewer widget: tile layout and ImageIndexAt, borders, overlay labels, rendering,
// thumbnails for drag icons, mouse/key events and the manual drag.
#include "dicom/DicomViewer.h"
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

class TestDicomViewer : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    MadeStudy study; // 5 mono, colour, JPEG, RLE, JPEG 2000, PR

    static StudySpec plain(int rows, int cols)
    {
        StudySpec s;
        s.seriesSizes = {1};
        s.colour = s.jpeg = s.presentationState = false;
        s.rows = rows;
        s.columns = cols;
        return s;
    }
    static int countPixels(const QImage &img, const QRect &r, const std::function<bool(QColor)> &pred)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (pred(img.pixelColor(x, y))) ++n;
        return n;
    }
    void fill(DicomViewer &v, int n)
    {
        for (int i = 0; i < n; ++i) v.Images().Add(ViewerImage::FromFile(study.files.at(i % 5)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        StudySpec s;
        s.seriesSizes = {3, 2};
        s.rle = true;
        s.jpeg2000 = true;
        study = makeStudy(tmp.filePath(QStringLiteral("s")), s);
    }

    void imageIndexAt_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("expected");
        // 2 x 2 on 400 x 400: cells of 200.
        QTest::newRow("2x2 top left") << 2 << 2 << 1 << 6 << QPoint(10, 10) << 1;
        QTest::newRow("2x2 top right") << 2 << 2 << 1 << 6 << QPoint(399, 0) << 2;
        QTest::newRow("2x2 bottom left") << 2 << 2 << 1 << 6 << QPoint(199, 200) << 3;
        QTest::newRow("2x2 bottom right") << 2 << 2 << 1 << 6 << QPoint(200, 399) << 4;
        QTest::newRow("2x2 paged to 3") << 2 << 2 << 3 << 6 << QPoint(10, 10) << 3;
        QTest::newRow("2x2 paged to 3, last tile") << 2 << 2 << 3 << 6 << QPoint(300, 300) << 6;
        QTest::newRow("2x2 one image, empty tile") << 2 << 2 << 1 << 1 << QPoint(300, 10) << 0;
        QTest::newRow("2x2 paged past the end") << 2 << 2 << 7 << 6 << QPoint(10, 10) << 0;
        QTest::newRow("outside left") << 2 << 2 << 1 << 6 << QPoint(-1, 10) << 0;
        QTest::newRow("outside below") << 2 << 2 << 1 << 6 << QPoint(10, 400) << 0;
        // 3 rows x 2 columns for 5 images: cells 200 x 133.
        QTest::newRow("3x2 row 3 col 1") << 3 << 2 << 1 << 5 << QPoint(50, 300) << 5;
        QTest::newRow("3x2 row 3 col 2 (no image)") << 3 << 2 << 1 << 5 << QPoint(250, 300) << 0;
        QTest::newRow("3x2 row 2 col 2") << 3 << 2 << 1 << 5 << QPoint(250, 150) << 4;
        // 3 x 4 for 10 images: cells 100 x 133.
        QTest::newRow("3x4 row 2 col 3") << 3 << 4 << 1 << 10 << QPoint(250, 140) << 7;
        QTest::newRow("3x4 row 3 col 2") << 3 << 4 << 1 << 10 << QPoint(150, 390) << 10;
        QTest::newRow("3x4 row 3 col 3 (no image)") << 3 << 4 << 1 << 10 << QPoint(250, 390) << 0;
        QTest::newRow("1x3") << 1 << 3 << 1 << 3 << QPoint(399, 399) << 3;
    }
    void imageIndexAt()
    {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QPoint, point);
        QFETCH(int, expected);
        DicomViewer v;
        v.resize(400, 400);
        fill(v, count);
        v.setTileRows(rows);
        v.setTileColumns(cols);
        v.setFirstShownIndex(first);
        QCOMPARE(v.ImageIndexAt(point.x(), point.y()), expected);
        if (expected) QVERIFY(v.TileRect(expected).contains(point));
    }

    void collectionItemAddRemoveIndexOf()
    {
        DicomViewer a, b;
        fill(a, 5);
        const ViewerImagePtr third = a.Images().Item(3);
        b.Images().Add(third); // the same object in two viewers (a paste in progress)
        QCOMPARE(b.Images().IndexOf(third), 1);
        a.Images().Remove(3);
        QCOMPARE(a.Images().Count(), 4);
        QCOMPARE(a.Images().IndexOf(third), 0);
        QVERIFY(b.Images().Item(1) == third);
        QVERIFY_THROWS_EXCEPTION(AppError, a.Images().Item(0));
        QVERIFY_THROWS_EXCEPTION(AppError, a.Images().Item(5));
        QVERIFY_THROWS_EXCEPTION(AppError, a.Images().Remove(5));
    }

    // Marks, kept as border width 2 with colour 255 (selected) or &HFF0000 (cut), are drawn
    // along the tile's edge so that they stand out on a black image: a selection bright red
    // all round, a cut image striped light blue and white; width 0 draws nothing.
    void marksStandOutOnDarkImages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<long>("colour");
        QTest::newRow("selected") << 2 << 255L;
        QTest::newRow("cut") << 2 << 0xFF0000L;
        QTest::newRow("unmarked blue width 0") << 0 << 0xFF0000L;
    }
    void marksStandOutOnDarkImages()
    {
        QFETCH(int, width);
        QFETCH(long, colour);
        DicomViewer v;
        v.resize(200, 200);
        v.Images().Add(ViewerImage::FromFile(makeStudy(tmp.filePath(QStringLiteral("dark")), plain(64, 64)).files.first()));
        auto img = v.Images().Item(1);
        img->setBorderColour(colour);
        img->setBorderWidth(width);
        QCOMPARE(img->BorderWidth(), width); // the state stays what the program set
        QCOMPARE(img->BorderColour(), colour);
        const QImage shot = v.grab().toImage();
        // The outer two pixels all round the tile.
        QList<QColor> band;
        for (int d = 0; d < 2; ++d)
            for (int k = 0; k < 200; k += 3)
                for (QPoint p : {QPoint(k, d), QPoint(k, 199 - d), QPoint(d, k), QPoint(199 - d, k)})
                    band.append(shot.pixelColor(p));
        const auto count = [&](const std::function<bool(QColor)> &pred) { return int(std::count_if(band.begin(), band.end(), pred)); };
        const auto bright = [](QColor c) { return qGray(c.rgb()) >= 80; };
        const auto red = [](QColor c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; };
        const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 130; };
        if (width == 0) {
            QCOMPARE(count([](QColor c) { return c != QColor(Qt::black); }), 0);
        } else if (colour == 255) {
            QCOMPARE(count(red), band.size());
            QCOMPARE(count(bright), band.size());
        } else {
            QCOMPARE(count(bright), band.size());
            QCOMPARE(count(red), 0);
            QVERIFY(count(blue) > band.size() / 4);
        }
    }

    // A mark covers nothing of the overlay texts: the pixels a mark changes were black
    // before it was drawn, also above the dots of the umlauts of the first line.
    void marksLeaveTheOverlayTextReadable()
    {
        DicomViewer v;
        v.resize(300, 300);
        auto img = ViewerImage::FromFile(makeStudy(tmp.filePath(QStringLiteral("umlauts")), plain(64, 64)).files.first());
        v.Images().Add(img);
        for (auto [text, top, alignment] : {std::tuple(QStringLiteral("ÄÖÜ ÅÊ Mg"), 0, 0), std::tuple(QStringLiteral("ÉÄ"), 0, 2),
                                            std::tuple(QStringLiteral("Mgjy"), 950, 0)}) {
            OverlayLabel l;
            l.setOverlayText(text);
            l.setOverlayColour(0x00FF00);
            l.setOverlayFontSize(40);
            l.setOverlayTop(top);
            l.setOverlayAlignment(alignment);
            img->OverlayLabels().AddLabel(l);
        }
        const auto green = [](QColor c) { return c.green() > 60 && c.green() > 2 * std::max(c.red(), c.blue()); };
        const QImage plainShot = v.grab().toImage();
        QVERIFY(countPixels(plainShot, QRect(0, 0, 300, 40), green) > 40);
        for (long colour : {255L, 0xFF0000L}) {
            img->setBorderColour(colour);
            img->setBorderWidth(2);
            const QImage marked = v.grab().toImage();
            int changed = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x)
                    if (marked.pixel(x, y) != plainShot.pixel(x, y)) {
                        ++changed;
                        QVERIFY2(plainShot.pixelColor(x, y) == QColor(Qt::black), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                    }
            QVERIFY(changed > 4 * 290);
            img->setBorderWidth(0);
        }
    }

    // An overlay line is drawn whole or not at all: in tiles of every height each label
    // shows either all the pixels it shows in a tall tile at the same text size, or none.
    void overlayLinesAreWholeOrLeftOut()
    {
        StudySpec s = plain(64, 64);
        const MadeStudy black = makeStudy(tmp.filePath(QStringLiteral("lines")), s);
        const auto green = [](QColor c) { return c.green() > 60 && c.green() > 2 * std::max(c.red(), c.blue()); };
        const auto pixelsOf = [&](int top, int alignment, int height) {
            DicomViewer v;
            v.resize(400, height);
            auto img = ViewerImage::FromFile(black.files.first());
            OverlayLabel l;
            l.setOverlayText(QStringLiteral("Mgjpq"));
            l.setOverlayColour(0x00FF00);
            l.setOverlayFontSize(40);
            l.setOverlayTop(top);
            l.setOverlayAlignment(alignment);
            img->OverlayLabels().AddLabel(l);
            v.Images().Add(img);
            return countPixels(v.grab().toImage(), QRect(0, 0, 400, height), green);
        };
        for (auto [top, alignment] : {std::pair(0, 0), std::pair(60, 0), std::pair(120, 2), std::pair(900, 2)}) {
            const int whole = pixelsOf(top, alignment, 200); // the least text size, as below
            QVERIFY(whole > 20);
            for (int height = 10; height <= 60; height += 2) {
                const int shown = pixelsOf(top, alignment, height);
                QVERIFY2(shown == 0 || shown == whole,
                         qPrintable(QStringLiteral("top %1, tile height %2: %3 of %4 pixels").arg(top).arg(height).arg(shown).arg(whole)));
            }
            QCOMPARE(pixelsOf(top, alignment, 60), whole); // enough room: drawn
        }
    }

    // A long name ends where the time on the same line begins (and inside its tile): the
    // time looks the same with and without the name beside it.
    void longNameEndsBeforeTheTime()
    {
        const MadeStudy black = makeStudy(tmp.filePath(QStringLiteral("names")), plain(64, 64));
        const auto green = [](QColor c) { return c.green() > 60 && c.green() > 2 * std::max(c.red(), c.blue()); };
        const auto shot = [&](bool name, bool time) {
            DicomViewer v;
            v.resize(240, 240);
            auto img = ViewerImage::FromFile(black.files.first());
            OverlayLabel l;
            l.setOverlayColour(0x00FF00);
            l.setOverlayFontSize(40);
            l.setOverlayTop(0);
            if (name) {
                l.setOverlayText(QStringLiteral("WOLFESCHLEGELSTEINHAUSENBERGERDORFF HUBERT BLAINE"));
                img->OverlayLabels().AddLabel(l);
            }
            if (time) {
                l.setOverlayText(QStringLiteral("235959.123"));
                l.setOverlayAlignment(2);
                img->OverlayLabels().AddLabel(l);
            }
            v.Images().Add(img);
            return v.grab().toImage();
        };
        const QImage timeOnly = shot(false, true), both = shot(true, true), nameOnly = shot(true, false);
        QRect timeBox;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 240; ++x)
                if (green(timeOnly.pixelColor(x, y))) timeBox |= QRect(x, y, 1, 1);
        QVERIFY(timeBox.width() > 20);
        timeBox.adjust(-2, -2, 2, 2);
        for (int y = timeBox.top(); y <= timeBox.bottom(); ++y)
            for (int x = timeBox.left(); x <= timeBox.right(); ++x)
                QVERIFY2(both.pixel(x, y) == timeOnly.pixel(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        QVERIFY(countPixels(both, QRect(0, 0, timeBox.left(), 40), green) > 50); // the name, cut short
        // Alone, the name ends inside the tile, clear of the band of the mark.
        QVERIFY(countPixels(nameOnly, QRect(0, 0, 200, 40), green) > 50);
        QCOMPARE(countPixels(nameOnly, QRect(237, 0, 3, 240), green), 0);
    }

    // A paint draws only the tiles in the exposed rectangle.
    void paintDrawsOnlyTheExposedTiles()
    {
        DicomViewer v;
        v.resize(600, 400);
        v.setTileRows(3);
        v.setTileColumns(4);
        fill(v, 12);
        QPixmap target(v.size());
        v.render(&target, QPoint(), QRegion(v.TileRect(6)));
        QCOMPARE(v.PicturesMade(), 1);
        v.render(&target, QPoint(), QRegion(v.TileRect(6).united(v.TileRect(11))));
        QCOMPARE(v.PicturesMade(), 4); // 6 was kept; 7 and 10 lie between 6 and 11
        v.render(&target);
        QCOMPARE(v.PicturesMade(), 12);
    }

    // A grid whose tiles would be smaller than the minimum tile size: the same slots in as
    // many columns as fit, rows at least that high, scrolled by the wheel, the scroll bar
    // and the keys; each image is found where it is drawn. A grid that fits keeps its cells.
    void smallTilesScroll()
    {
        DicomViewer v;
        v.resize(500, 300);
        v.setMinimumTileSize(96);
        v.setTileRows(3);
        v.setTileColumns(20);
        fill(v, 58);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        auto *bar = v.findChild<QScrollBar *>();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(v.TileRows(), 3);
        QCOMPARE(v.TileColumns(), 20);
        const auto check = [&](const char *where) {
            int seen = 0;
            for (int i = 1; i <= 58; ++i) {
                const QRect t = v.TileRect(i);
                QVERIFY2(t.width() >= 90 && t.height() >= 90, where); // the minimum less the gap
                if (!v.rect().contains(t.center())) continue;
                ++seen;
                QVERIFY2(!bar->geometry().intersects(t), where);
                QVERIFY2(v.ImageIndexAt(t.center().x(), t.center().y()) == i, where);
            }
            QVERIFY2(seen >= 4 && seen < 58, where);
        };
        check("top");
        QVERIFY(v.rect().contains(v.TileRect(1).center()));
        QVERIFY(!v.rect().contains(v.TileRect(58).center()));
        QCOMPARE(v.ImageIndexAt(bar->geometry().center().x(), 10), 0);
        QTest::keyClick(&v, Qt::Key_End);
        check("end");
        QVERIFY(v.rect().contains(v.TileRect(58).center()));
        QVERIFY(!v.rect().contains(v.TileRect(1).center()));
        QTest::keyClick(&v, Qt::Key_Home);
        QCOMPARE(v.ScrollOffset(), 0);
        QTest::keyClick(&v, Qt::Key_PageDown);
        check("page down");
        QVERIFY(v.ScrollOffset() > 0);
        const int paged = v.ScrollOffset();
        QWheelEvent down(QPointF(50, 50), v.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &down);
        int nextRow = 2;
        while (v.TileRect(nextRow).top() == v.TileRect(1).top()) ++nextRow;
        QCOMPARE(v.ScrollOffset(), paged + v.TileRect(nextRow).top() - v.TileRect(1).top()); // one row a notch
        check("wheel");
        // Fewer images: the grid fits and keeps the cells of its rows and columns.
        while (v.Images().Count() > 6) v.Images().Remove(v.Images().Count());
        v.setTileRows(3);
        v.setTileColumns(2);
        QVERIFY(!bar->isVisible());
        QCOMPARE(v.TileRect(6), QRect(250, 200, 250, 100));
    }

    // Scrolling through a large study keeps the pictures of a few screens, not of every
    // image it has shown.
    void scrolledPicturesAreNotAllKept()
    {
        DicomViewer v;
        v.resize(500, 300);
        v.setMinimumTileSize(96);
        v.setTileRows(3);
        v.setTileColumns(134);
        fill(v, 400);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        auto *bar = v.findChild<QScrollBar *>();
        QVERIFY(bar && bar->isVisible());
        while (bar->value() < bar->maximum()) {
            QTest::keyClick(&v, Qt::Key_PageDown);
            v.grab(); // draws the tiles now in sight
        }
        QVERIFY(v.PicturesMade() >= 380); // nearly every image was on screen once
        QVERIFY2(v.CachedRenderings() < 200, qPrintable(QString::number(v.CachedRenderings())));
    }

    // Overlay labels: text in its colour, left or right, at its top, in tile-height units.
    void overlayLabels()
    {
        DicomViewer v;
        v.resize(400, 400);
        StudySpec s = plain(64, 64);
        const MadeStudy black = makeStudy(tmp.filePath(QStringLiteral("labels")), s);
        auto img = ViewerImage::FromFile(black.files.first());
        v.Images().Add(img);
        auto green = [](QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; };
        const QImage before = v.grab().toImage();
        QCOMPARE(countPixels(before, QRect(0, 0, 400, 400), green), 0);

        OverlayLabel left;
        left.setOverlayText(QStringLiteral("MMMM"));
        left.setOverlayColour(0x00FF00);
        left.setOverlayFontSize(40);
        left.setOverlayTop(0);
        left.setOverlayAlignment(0);
        OverlayLabel right = left;
        right.setOverlayAlignment(2);
        right.setOverlayTop(900);
        img->OverlayLabels().AddLabel(left);
        img->OverlayLabels().AddLabel(right);
        QCOMPARE(img->OverlayLabels().Count(), 2);
        const QImage shot = v.grab().toImage();
        // Left label in the top-left area only; right label near the bottom right only.
        QVERIFY(countPixels(shot, QRect(0, 0, 200, 40), green) > 20);
        QCOMPARE(countPixels(shot, QRect(200, 0, 200, 40), green), 0);
        QVERIFY(countPixels(shot, QRect(200, 355, 200, 45), green) > 20);
        QCOMPARE(countPixels(shot, QRect(0, 355, 200, 45), green), 0);
        QCOMPARE(countPixels(shot, QRect(0, 60, 400, 280), green), 0);
        // RemoveAll clears them; labels travel with the image to another viewer.
        DicomViewer other;
        other.resize(400, 400);
        other.Images().Add(img);
        QVERIFY(countPixels(other.grab().toImage(), QRect(0, 0, 200, 40), green) > 20);
        img->OverlayLabels().RemoveAll();
        QCOMPARE(countPixels(v.grab().toImage(), QRect(0, 0, 400, 400), green), 0);
    }

    // Rendering: window, MONOCHROME1, colour, JPEG, RLE; JPEG 2000 and PR held, not drawn.
    void rendering()
    {
        const int n = study.files.size(); // 5 mono, colour, jpeg, rle, j2k, pr
        auto mono = ViewerImage::FromFile(study.files.at(0));
        const QImage m = mono->Render();
        QCOMPARE(m.size(), QSize(64, 64));
        QVERIFY(qGray(m.pixel(2, 32)) < 30);
        QVERIFY(qGray(m.pixel(62, 32)) > 220);
        auto colour = ViewerImage::FromFile(study.files.at(5));
        const QColor c = colour->Render().pixelColor(10, 10);
        QVERIFY(c.red() > 240 && c.green() < 15 && c.blue() < 15);
        for (int i : {6, 7}) { // JPEG lossless and RLE give the same picture as uncompressed
            auto comp = ViewerImage::FromFile(study.files.at(i));
            QVERIFY(comp->TransferSyntaxUID() != QLatin1String("1.2.840.10008.1.2.1"));
            const QImage ci = comp->Render();
            QVERIFY(qGray(ci.pixel(2, 32)) < 30);
            QVERIFY(qGray(ci.pixel(62, 32)) > 220);
            // The object stays in its encoding (it is sent as it came).
            QVERIFY(comp->TransferSyntaxUID() != QLatin1String("1.2.840.10008.1.2.1"));
        }
        auto j2k = ViewerImage::FromFile(study.files.at(8));
        QCOMPARE(j2k->TransferSyntaxUID(), QStringLiteral("1.2.840.10008.1.2.4.90"));
        QVERIFY(!j2k->CanRender());
        QVERIFY(!j2k->RenderError().isEmpty());
        QVERIFY_THROWS_EXCEPTION(AppError, j2k->Render());
        auto pr = ViewerImage::FromFile(study.files.at(n - 1));
        QVERIFY(!pr->CanRender());
        // A viewer shows the text instead of the picture, and does not fail.
        DicomViewer v;
        v.resize(200, 100);
        v.setTileColumns(2);
        v.Images().Add(j2k);
        v.Images().Add(mono);
        const QImage shot = v.grab().toImage();
        QVERIFY(countPixels(shot, QRect(0, 0, 100, 100), [](QColor c) { return c.lightness() > 150; }) > 10);

        StudySpec s1 = plain(64, 64);
        s1.monochrome1 = true;
        const MadeStudy inv = makeStudy(tmp.filePath(QStringLiteral("mono1")), s1);
        const QImage mi = ViewerImage::FromFile(inv.files.first())->Render();
        QVERIFY(qGray(mi.pixel(2, 32)) > 220);
        QVERIFY(qGray(mi.pixel(62, 32)) < 30);
    }

    // Tile pictures are made once per image and tile size and then reused, however many
    // images the viewer shows: repaints of 60 tiles decode nothing again, a change of marks
    // or labels decodes nothing, a new tile size decodes each image once more.
    void tilePicturesAreReused()
    {
        DicomViewer v;
        v.resize(1200, 300);
        v.setTileRows(3);
        v.setTileColumns(20);
        fill(v, 60);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QTRY_COMPARE(v.PicturesMade(), 60); // a slow machine may take more than one paint
        for (int k = 0; k < 3; ++k) v.grab();
        QCOMPARE(v.PicturesMade(), 60);
        v.Images().Item(7)->setBorderColour(255);
        v.Images().Item(7)->setBorderWidth(2);
        OverlayLabel label;
        label.setOverlayText(QStringLiteral("X"));
        v.Images().Item(8)->OverlayLabels().AddLabel(label);
        v.grab();
        QCOMPARE(v.PicturesMade(), 60);
        v.setTileColumns(25); // smaller tiles
        QTRY_COMPARE(v.PicturesMade(), 120);
        v.grab();
        QCOMPARE(v.PicturesMade(), 120);
    }

    // A paint that would make many new tile pictures makes some and leaves the others for
    // the next paints: those tiles stay dark (no "cannot be shown" text) until their turn,
    // and the paints go on by themselves until every tile is drawn.
    void manyNewTilesFillInOverSeveralPaints()
    {
        DicomViewer::setPaintBudget(0);
        const auto restore = qScopeGuard([] { DicomViewer::setPaintBudget(40); });
        DicomViewer v;
        v.resize(1200, 300);
        v.setTileRows(3);
        v.setTileColumns(20);
        fill(v, 60);
        const QRect last = v.TileRect(60).adjusted(3, 3, -3, -3);
        const auto lit = [](QColor c) { return c.lightness() > 40; };
        const QImage shot = v.grab().toImage();
        const int perPaint = v.PicturesMade();
        QVERIFY(perPaint > 0 && perPaint < 60);
        QCOMPARE(countPixels(shot, last, lit), 0);
        v.show();
        QTRY_COMPARE(v.PicturesMade(), 60);
        QVERIFY(countPixels(v.grab().toImage(), last, lit) > 100);
        QCOMPARE(v.PicturesMade(), 60);
    }

    // A kept picture belongs to one state of one image: an image made where a freed one
    // lived shows its own picture, and an image whose display attributes change is drawn
    // anew.
    void tilePictureFollowsTheImage()
    {
        StudySpec s2 = plain(64, 64);
        const MadeStudy normal = makeStudy(tmp.filePath(QStringLiteral("normal")), s2);
        s2.monochrome1 = true;
        const MadeStudy inverted = makeStudy(tmp.filePath(QStringLiteral("inverted")), s2);
        DicomViewer v;
        v.resize(100, 100);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const auto leftIsBright = [&v] { return qGray(v.grab().toImage().pixel(10, 50)) > 200; };

        // A freed image's address given to a new one.
        ViewerImagePtr img = ViewerImage::FromFile(normal.files.first());
        const ViewerImage *old = img.get();
        v.Images().Add(img);
        QVERIFY(!leftIsBright());
        v.Images().Remove(1);
        img.reset();
        bool reused = false;
        for (int attempt = 0; attempt < 2000 && !reused; ++attempt) {
            img = ViewerImage::FromFile(inverted.files.first());
            reused = img.get() == old;
        }
        if (!reused) QSKIP("no image was made at a freed image's address");
        v.Images().Add(img);
        QVERIFY(leftIsBright());

        // Display attributes changed in place.
        img->Attributes().Add(0x0028, 0x0004, QStringLiteral("MONOCHROME2"));
        QVERIFY(!leftIsBright());
    }

    // The drag icon: the arguments the mouse logic computes, and the picture they give.
    void renderThumbnail_data()
    {
        QTest::addColumn<int>("imageHeight");
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<double>("zoom");
        QTest::newRow("512 x 256") << 512 << 256 << 32 << 16 << 0.0625;
        QTest::newRow("256 x 512") << 256 << 512 << 16 << 32 << 0.0625;
        QTest::newRow("300 x 300") << 300 << 300 << 32 << 32 << 32.0 / 300;
        QTest::newRow("20 x 10") << 20 << 10 << 32 << 16 << 1.6;
    }
    void renderThumbnail()
    {
        QFETCH(int, imageHeight);
        QFETCH(int, imageWidth);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(double, zoom);
        const MadeStudy s = makeStudy(tmp.filePath(QStringLiteral("thumb-%1x%2").arg(imageHeight).arg(imageWidth)),
                                      plain(imageHeight, imageWidth));
        auto img = ViewerImage::FromFile(s.files.first());
        QCOMPARE(img->ImageHeight(), imageHeight);
        QCOMPARE(img->ImageWidth(), imageWidth);
        // The mouse logic's computation.
        double z;
        int e1, e2;
        if (img->ImageHeight() > img->ImageWidth()) {
            z = 32.0 / img->ImageHeight();
            e1 = 32;
            e2 = int(std::nearbyint(img->ImageWidth() * z));
        } else {
            z = 32.0 / img->ImageWidth();
            e1 = int(std::nearbyint(img->ImageHeight() * z));
            e2 = 32;
        }
        QCOMPARE(e1, first);
        QCOMPARE(e2, second);
        QVERIFY(qFuzzyCompare(float(z), float(zoom)));
        const QPixmap pic = img->RenderThumbnail(0, 0, e1, e2, float(z), 1).ThumbnailPicture();
        QCOMPARE(pic.height(), first);
        QCOMPARE(pic.width(), second);
        // The picture is the image (dark left, bright right), not a blank.
        const QImage pi = pic.toImage();
        QVERIFY(qGray(pi.pixel(0, pi.height() / 2)) < 60);
        QVERIFY(qGray(pi.pixel(pi.width() - 1, pi.height() / 2)) > 190);
    }

    // Mouse and key events in the codes the program expects.
    void mouseAndKeyEvents_data()
    {
        QTest::addColumn<int>("qtButton");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("shift");
        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::NoModifier) << 1 << 0;
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::NoModifier) << 2 << 0;
        QTest::newRow("left shift") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << 1 << 1;
        QTest::newRow("left ctrl") << int(Qt::LeftButton) << int(Qt::ControlModifier) << 1 << 2;
        QTest::newRow("left alt") << int(Qt::LeftButton) << int(Qt::AltModifier) << 1 << 4;
        QTest::newRow("left ctrl+shift") << int(Qt::LeftButton) << int(Qt::ControlModifier | Qt::ShiftModifier) << 1 << 3;
    }
    void mouseAndKeyEvents()
    {
        QFETCH(int, qtButton);
        QFETCH(int, modifiers);
        QFETCH(int, button);
        QFETCH(int, shift);
        DicomViewer v;
        v.resize(300, 300);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QSignalSpy down(&v, &DicomViewer::MouseDown);
        QTest::mousePress(&v, Qt::MouseButton(qtButton), Qt::KeyboardModifiers(modifiers), QPoint(37, 81));
        QCOMPARE(down.count(), 1);
        QCOMPARE(down.at(0), (QVariantList{button, shift, 37, 81}));
        QTest::mouseRelease(&v, Qt::MouseButton(qtButton), Qt::KeyboardModifiers(modifiers), QPoint(37, 81));
        QSignalSpy keys(&v, &DicomViewer::KeyDown);
        QTest::keyClick(&v, Qt::Key_A, Qt::KeyboardModifiers(modifiers));
        // The modifier keys raise their own KeyDown first (16 Shift, 17 Ctrl, 18 Alt).
        QVERIFY(!keys.isEmpty());
        QCOMPARE(keys.last(), (QVariantList{65, shift}));
        for (int i = 0; i + 1 < keys.count(); ++i) QVERIFY(QList<int>({16, 17, 18}).contains(keys.at(i).at(0).toInt()));
        QSignalSpy move(&v, &DicomViewer::MouseMove);
        const QPoint to(100 + 10 * button + shift, 130 + shift);
        QTest::mouseMove(&v, to);
        QVERIFY(!move.isEmpty());
        QCOMPARE(move.last().at(2).toInt(), to.x());
        QCOMPARE(move.last().at(3).toInt(), to.y());
    }

    // A manual drag begun in a mouse-down handler ends with DragDrop on the viewer under
    // the pointer at the release, in that viewer's coordinates.
    void manualDragDrop()
    {
        QWidget window;
        window.resize(420, 200);
        auto *a = new DicomViewer(&window);
        auto *b = new DicomViewer(&window);
        a->setGeometry(0, 0, 200, 200);
        b->setGeometry(220, 0, 200, 200);
        fill(*a, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        connect(a, &DicomViewer::MouseDown, a, [a](int, int, int x, int y) {
            const auto img = a->Images().Item(a->ImageIndexAt(x, y));
            a->setDragIcon(img->RenderThumbnail(0, 0, 32, 32, 0.5, 1).ThumbnailPicture());
            a->BeginDrag();
        });
        QSignalSpy dropB(b, &DicomViewer::DragDrop);
        QSignalSpy dropA(a, &DicomViewer::DragDrop);
        QTest::mousePress(a, Qt::LeftButton, {}, QPoint(50, 50));
        QVERIFY(a->IsDragging());
        QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(250, 60)); // over b at (30, 60)
        QVERIFY(!a->IsDragging());
        QCOMPARE(dropB.count(), 1);
        QCOMPARE(dropB.at(0).at(0).value<DicomViewer *>(), a);
        QCOMPARE(dropB.at(0).at(1).toInt(), 30);
        QCOMPARE(dropB.at(0).at(2).toInt(), 60);
        QCOMPARE(dropA.count(), 0);
        // A click without moving drops onto the viewer itself.
        QTest::mousePress(a, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(dropA.count(), 1);
        // Direct end for tests of other areas; Escape cancels.
        a->BeginDrag();
        a->EndDragAt(b, 5, 6);
        QCOMPARE(dropB.count(), 2);
        a->BeginDrag();
        QTest::keyClick(a, Qt::Key_Escape);
        QVERIFY(!a->IsDragging());
        QCOMPARE(dropA.count() + dropB.count(), 3);
    }
};

QTEST_MAIN(TestDicomViewer)
#include "test_dicom_viewer.moc"
