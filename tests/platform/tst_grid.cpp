// The grid control driven as its users drive it: set-up, rows and cells numbered from 1,
// hidden rows and columns, cell handles, sorting by keys and kinds, and the three events
// raised by real clicks.
#include "platform/AppError.h"
#include "platform/DatePicker.h"
#include "platform/Grid.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

// The tests use 1-based rows and columns, as the grid's own methods do. Qt model indexes, as in
// cellCentre, are 0-based.
class tst_grid : public QObject {
    Q_OBJECT
private:
    // A grid set up like the node list: a hidden index column and four text columns.
    static void setUp(GridControl &g) {
        // The six switches are set as the node list sets them; no test checks them directly.
        g.SetupSwitch1(true);
        g.SetupSwitch2(false);
        g.SetupSwitch3(true);
        g.SetupSwitch4(true);
        g.SetupSwitch5(true);
        g.SetupSwitch6(true);
        // The trailing false hides this index column, as ColumnShown reports. The grid ends up
        // with three columns: the hidden index and two shown ones.
        g.InsertColumn("COLUMN1", "Index", 0, -1, -1, false);
        g.InsertColumn("COLUMN2", "Alias", 2, -1, 140);
        g.InsertColumn("COLUMN3", "Value", 2, -1, 100);
    }
    // Reads one column top to bottom through CellTextAt, hidden rows included.
    static QStringList column(const GridControl &g, int col) {
        QStringList out;
        for (int r = 1; r <= g.Rows(); ++r)
            out << g.CellTextAt(r, col);
        return out;
    }
    // A real double-click: press and release, then the double-click event.
    static void doubleClick(QWidget *w, QPoint at) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        // mouseDClick alone sends no earlier press, so the click before it completes a real
        // double-click sequence.
        QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    }
    static QPoint cellCentre(GridControl &g, int row, int col) {
        // Converts 1-based grid positions into the 0-based model index.
        return g.visualRect(g.model()->index(row - 1, col - 1)).center();
    }

private slots:
    void rowsColumnsAndCells() {
        GridControl g;
        setUp(g);
        QCOMPARE(g.Columns(), 3);
        // Column names match regardless of case.
        QCOMPARE(g.ColumnIndex("column3"), 3);
        QVERIFY(!g.ColumnShown("COLUMN1"));
        QVERIFY(g.ColumnShown("COLUMN2"));
        QCOMPARE(g.InsertRow(), 1);
        QCOMPARE(g.InsertRow(), 2);
        // InsertRow returns the new 1-based row number. The third argument false adds the row
        // hidden.
        QCOMPARE(g.InsertRow(-1, 0, false), 3);
        QVERIFY(g.RowShown(2));
        QVERIFY(!g.RowShown(3));

        g.SetCell(1, 1, 1);          // a number in the hidden column keeps its value
        g.SetCell(2, 2, "Archive", GridAlign::Left);
        QCOMPARE(g.CellTextAt(1, 1), QString("1"));
        // The integer keeps its type and is not stored as text.
        QCOMPARE(g.CellValueAt(1, 1), QVariant(1));
        QCOMPARE(g.CellTextAt(2, 2), QString("Archive"));
        // Empty cells read as the empty text, also in the hidden row.
        QCOMPARE(g.CellAt(3, 2).CellValue(), QVariant(QString()));
        QCOMPARE(g.CellAt(1, 3).CellValue().toString(), QString());

        GridCell cell = g.CellAt(2, 3);
        // A GridCell handle writes back to the grid, so the change shows through CellTextAt.
        cell.setCellValue("PACS");
        QCOMPARE(g.CellTextAt(2, 3), QString("PACS"));
        QCOMPARE(cell.CellValue().toString(), QString("PACS"));
        // Writing through a handle keeps the cell's alignment.
        g.CellAt(2, 2).setCellValue("Other");
        QCOMPARE(g.CellAlignment(2, 2), GridAlign::Left);

        // Hiding a column keeps its data.
        g.setColumnShown("COLUMN3", false);
        QVERIFY(!g.ColumnShown("COLUMN3"));
        QCOMPARE(g.CellTextAt(2, 3), QString("PACS"));

        g.ClearRows();
        QCOMPARE(g.Rows(), 0);
        // After ClearRows, numbering starts again at 1 and the new row is empty.
        QCOMPARE(g.InsertRow(), 1);
        QCOMPARE(g.CellTextAt(1, 2), QString());
    }

    // Filling a grid cell by cell tells the view once per cell, new or rewritten, and the
    // view shows what was written.
    void eachCellWriteIsAnnouncedOnce() {
        GridControl g;
        setUp(g);
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.InsertRow();
        QSignalSpy changed(g.model(), &QAbstractItemModel::dataChanged);
        g.SetCell(1, 2, "Archive", GridAlign::Left);
        // The first write to an empty cell may be announced once or not at all. The rewrite below
        // must be exactly one dataChanged, for exactly that index.
        QVERIFY(changed.size() <= 1);
        changed.clear();
        g.SetCell(1, 2, "PACS", GridAlign::Right);
        QCOMPARE(changed.size(), 1);
        const QModelIndex index = g.model()->index(0, 1);
        QCOMPARE(changed[0][0].toModelIndex(), index);
        QCOMPARE(g.model()->data(index, Qt::DisplayRole).toString(), QString("PACS"));
        // The alignment changes with the same single announcement as the text.
        QCOMPARE(g.CellAlignment(1, 2), GridAlign::Right);
        QCOMPARE(g.CellValueAt(1, 2), QVariant(QString("PACS")));
    }

    void outOfRangeRaisesError9_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        // With two rows and three columns, rows 0 and 3 and columns 0 and 4 are the first values
        // outside on each side.
        QTest::newRow("row 0") << 0 << 1;
        QTest::newRow("row after last") << 3 << 1;
        QTest::newRow("col 0") << 1 << 0;
        QTest::newRow("col after last") << 1 << 4;
    }
    void outOfRangeRaisesError9() {
        QFETCH(int, row);
        QFETCH(int, col);
        GridControl g;
        setUp(g);
        g.InsertRow();
        g.InsertRow();
        // Each pass tries one accessor, so reading, writing and taking a handle must each raise
        // error number 9.
        for (int pass = 0; pass < 3; ++pass) {
            try {
                if (pass == 0)
                    g.CellTextAt(row, col);
                else if (pass == 1)
                    g.SetCell(row, col, "x");
                else
                    g.CellAt(row, col);
                // QFAIL returns from the test, so later passes do not run.
                QFAIL("no error raised");
            } catch (const AppError &e) {
                QCOMPARE(e.number(), 9L);
            }
        }
    }

    void columnMarksAndKinds() {
        GridControl g;
        setUp(g);
        QCOMPARE(g.ColumnMark(2), QString());
        g.setColumnMark(2, "DESC");
        QCOMPARE(g.ColumnMark(2), QString("DESC"));
        QCOMPARE(g.ColumnMark(3), QString());
        // Columns start with the automatic sort kind and no mark.
        QCOMPARE(g.ColumnSortKind(2), GridSortKind::Automatic);
    }

    void sortKeysPositions() {
        GridControl g;
        setUp(g);
        GridSortKeys &keys = g.SortKeys();
        QCOMPARE(keys.KeysCount(), 0);
        QCOMPARE(keys.KeyIndexOfColumn(2), 0);
        // A new key is appended at KeysCount() + 1. Its order defaults to ascending, as the check
        // of key 2 shows.
        keys.setKeyColumn(keys.KeysCount() + 1, 2);
        keys.setKeyOrder(1, GridOrder::Descending);
        keys.setKeySortType(1, g.ColumnSortKind(2));
        keys.setKeyColumn(2, 3);
        QCOMPARE(keys.KeysCount(), 2);
        QCOMPARE(keys.KeyIndexOfColumn(3), 2);
        QCOMPARE(keys.KeyOrder(1), GridOrder::Descending);
        QCOMPARE(keys.KeyOrder(2), GridOrder::Ascending);
        // With two keys, position 4 would leave position 3 empty, so it raises AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, keys.setKeyColumn(4, 1)); // no gap in the positions
        keys.KeysClear();
        QCOMPARE(keys.KeysCount(), 0);
        // KeyIndexOfColumn returns 0 for a column that is not a key.
        QCOMPARE(keys.KeyIndexOfColumn(2), 0);
    }

    void sortByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("order");
        QTest::addColumn<QVariantList>("cells");
        QTest::addColumn<QStringList>("sorted");
        const int A = GridOrder::Ascending, D = GridOrder::Descending;
        const int automatic = int(GridSortKind::Automatic);
        // As text these would sort "10", "100", "9"; by value they sort -2, 9, 9.5, 10, 100.
        QTest::newRow("numbers by value, not as text")
            << automatic << A << QVariantList{"10", "9", "100", "-2", "9.5"}
            << QStringList{"-2", "9", "9.5", "10", "100"};
        // Descending order puts the empty cell last, below the smallest number.
        QTest::newRow("numbers descending, empty last")
            << automatic << D << QVariantList{"10", "", "9", "100"} << QStringList{"100", "10", "9", ""};
        QTest::newRow("DICOM dates yyyyMMdd")
            << automatic << A << QVariantList{"20150414", "19991231", "20150101"}
            << QStringList{"19991231", "20150101", "20150414"};
        QTest::newRow("German dates by date, not by day")
            << automatic << A << QVariantList{"14.04.2015", "01.12.1999", "02.01.2015"}
            << QStringList{"01.12.1999", "02.01.2015", "14.04.2015"};
        QTest::newRow("ISO and German dates mixed")
            << automatic << A << QVariantList{"2015-04-14", "01.12.1999", "2001-02-03"}
            << QStringList{"01.12.1999", "2001-02-03", "2015-04-14"};
        QTest::newRow("DICOM times with fractions")
            << automatic << A << QVariantList{"101530.5", "090000", "101530"}
            << QStringList{"090000", "101530", "101530.5"};
        // "img2" sorts before "img10" because digit runs compare by value. "A" before "a" shows
        // that equal keys, with case ignored, keep their insertion order.
        QTest::newRow("text ignores case, digit runs by value")
            << automatic << A << QVariantList{"b", "A", "img10", "img2", "a"}
            << QStringList{"A", "a", "b", "img2", "img10"};
        // A single non-number turns the column into text sorting, yet "9" still precedes "10",
        // since digit runs compare by value.
        QTest::newRow("one text among numbers sorts the column as text")
            << automatic << A << QVariantList{"10", "9", "x"} << QStringList{"9", "10", "x"};
        // With the explicit text kind, upper case sorts before lower case, so "B" comes before
        // "a".
        QTest::newRow("explicit text kind counts case")
            << int(GridSortKind::Text) << A << QVariantList{"b", "B", "a"} << QStringList{"B", "a", "b"};
        QTest::newRow("explicit numeric kind: non-numbers before numbers")
            << int(GridSortKind::Numeric) << A << QVariantList{"3", "n/a", "1", ""}
            << QStringList{"", "n/a", "1", "3"};
        QTest::newRow("QDate values")
            << automatic << D << QVariantList{QDate(2001, 1, 2), QDate(2010, 5, 6), QDate(1990, 1, 1)}
            << QStringList{QLocale().toString(QDate(2010, 5, 6), DatePicker::DisplayFormat()),
                           QLocale().toString(QDate(2001, 1, 2), DatePicker::DisplayFormat()),
                           QLocale().toString(QDate(1990, 1, 1), DatePicker::DisplayFormat())};
        // These count as text, so the whole column sorts as text, which puts 1 and 2 ahead of the
        // letters.
        QTest::newRow("nan and inf are text, not numbers")
            << automatic << A << QVariantList{"nan", "2", "inf", "1"} << QStringList{"1", "2", "inf", "nan"};
    }
    void sortByKind() {
        QFETCH(int, kind);
        QFETCH(int, order);
        QFETCH(QVariantList, cells);
        QFETCH(QStringList, sorted);
        GridControl g;
        setUp(g);
        for (int i = 0; i < cells.size(); ++i) {
            const int r = g.InsertRow();
            // Column 1 holds "id" plus the insertion index, so each row can be traced back to its
            // original cell after sorting.
            g.SetCell(r, 1, QString("id%1").arg(i));
            g.SetCell(r, 2, cells[i]);
        }
        GridSortKeys &keys = g.SortKeys();
        keys.setKeyColumn(1, 2);
        keys.setKeyOrder(1, order);
        keys.setKeySortType(1, GridSortKind(kind));
        g.SortRows();
        QCOMPARE(column(g, 2), sorted);
        // Each row's cells stayed together.
        for (int r = 1; r <= g.Rows(); ++r) {
            // mid(2) strips the "id" prefix to recover the insertion index.
            const QVariant &original = cells[g.CellTextAt(r, 1).mid(2).toInt()];
            // Date values show as locale text in DisplayFormat, so the expected text is built the
            // same way.
            const QString shown = original.typeId() == QMetaType::QDate
                                      ? QLocale().toString(original.toDate(), DatePicker::DisplayFormat())
                                      : original.toString();
            QCOMPARE(g.CellTextAt(r, 2), shown);
        }
    }

    // A date cell shows its whole year in the program's language: a patient born in 1925
    // must not read as one born in 2025.
    void datesShowFourDigitYears_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "02.01.1925";
        QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << "01/02/1925";
    }
    void datesShowFourDigitYears() {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // The locale is restored before the comparison, so a failing QCOMPARE cannot leave it
        // changed for later tests.
        const QLocale before;
        QLocale::setDefault(locale);
        GridControl g;
        setUp(g);
        const int r = g.InsertRow();
        g.SetCell(r, 2, QDate(1925, 1, 2));
        const QString text = g.CellTextAt(r, 2);
        QLocale::setDefault(before);
        QCOMPARE(text, shown);
    }

    void sortIsStableAndHonoursSecondKey() {
        GridControl g;
        setUp(g);
        const QStringList aliases{"b", "a", "b", "a"};
        const QStringList values{"1", "2", "3", "4"};
        for (int i = 0; i < aliases.size(); ++i) {
            g.InsertRow();
            g.SetCell(i + 1, 2, aliases[i]);
            g.SetCell(i + 1, 3, values[i]);
        }
        g.SortKeys().setKeyColumn(1, 2);
        g.SortRows();
        // Keyed on column 2 ascending, the two "a" rows, with values 2 and 4, come first, and each
        // pair keeps its insertion order.
        QCOMPARE(column(g, 3), (QStringList{"2", "4", "1", "3"})); // equal keys keep their order
        g.SortKeys().setKeyColumn(2, 3);
        g.SortKeys().setKeyOrder(2, GridOrder::Descending);
        g.SortRows();
        // Column 3 descending as the second key reverses the order within each alias: 4 and 2,
        // then 3 and 1.
        QCOMPARE(column(g, 3), (QStringList{"4", "2", "3", "1"}));
    }

    void sortKeepsHiddenRowAndSelection() {
        GridControl g;
        setUp(g);
        g.show();
        for (const char *v : {"c", "a", "b"}) {
            const int r = g.InsertRow();
            g.SetCell(r, 2, v);
        }
        // The hidden row's text sorts first, so it moves from row 4 to row 1 and stays hidden
        // there.
        const int hidden = g.InsertRow(-1, 0, false);
        g.SetCell(hidden, 2, "0hidden");
        QSignalSpy selects(&g, &GridControl::RowSelect);
        g.setCurrentRow(1); // "c"
        QCOMPARE(selects.count(), 1);
        g.SortKeys().setKeyColumn(1, 2);
        g.SortRows();
        QCOMPARE(column(g, 2), (QStringList{"0hidden", "a", "b", "c"}));
        QVERIFY(!g.RowShown(1));
        QVERIFY(g.RowShown(4));
        // The current row follows its data, so "c" moves from row 1 to row 4.
        QCOMPARE(g.CurrentRow(), 4);
        QCOMPARE(g.CellTextAt(g.CurrentRow(), 2), QString("c"));
        QCOMPARE(selects.count(), 1); // the same row moved: no new selection event
    }

    void currentRowPutSelectsAndRaisesRowSelect() {
        GridControl g;
        setUp(g);
        for (int i = 0; i < 3; ++i)
            g.InsertRow();
        g.InsertRow(-1, 0, false);
        QSignalSpy selects(&g, &GridControl::RowSelect);
        QCOMPARE(g.CurrentRow(), 0);
        g.setCurrentRow(2);
        QCOMPARE(g.CurrentRow(), 2);
        QCOMPARE(selects.count(), 1);
        QCOMPARE(selects.at(0).at(0).toInt(), 2);
        g.setCurrentRow(2); // no change, no event
        QCOMPARE(selects.count(), 1);
        g.setCurrentRow(4); // the hidden row can be current
        QCOMPARE(g.CurrentRow(), 4);
        QCOMPARE(selects.count(), 2);
        // Row 0 means no current row and raises no RowSelect.
        g.setCurrentRow(0);
        QCOMPARE(g.CurrentRow(), 0);
        QCOMPARE(selects.count(), 2);
        // With four rows, 5 is out of range and raises AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, g.setCurrentRow(5));
        g.setCurrentRow(1);
        g.ClearRows();
        // ClearRows resets the current row to none.
        QCOMPARE(g.CurrentRow(), 0);
    }

    void clicksRaiseEvents() {
        GridControl g;
        setUp(g);
        g.resize(500, 300);
        for (int i = 1; i <= 3; ++i) {
            g.InsertRow();
            g.SetCell(i, 2, QString("node%1").arg(i));
        }
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QSignalSpy selects(&g, &GridControl::RowSelect);
        QSignalSpy doubles(&g, &GridControl::DblClick);
        QSignalSpy headers(&g, &GridControl::HeaderClick);

        // RowSelect carries the clicked row and column, both 1-based.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cellCentre(g, 2, 3));
        QCOMPARE(selects.count(), 1);
        QCOMPARE(selects.at(0).at(0).toInt(), 2);
        QCOMPARE(selects.at(0).at(1).toInt(), 3);
        QCOMPARE(g.CurrentRow(), 2);

        doubleClick(g.viewport(), cellCentre(g, 3, 2));
        QCOMPARE(doubles.count(), 1);
        QCOMPARE(doubles.at(0).at(0).toInt(), 3);
        QCOMPARE(doubles.at(0).at(1).toInt(), 2);

        // Below the last row there is no row: no double-click event.
        doubleClick(g.viewport(), QPoint(20, g.viewport()->height() - 5));
        QCOMPARE(doubles.count(), 1);

        QHeaderView *header = g.horizontalHeader();
        // Header section 2 is the third column in 0-based view terms, so HeaderClick reports 3.
        const QPoint headerPoint(header->sectionViewportPosition(2) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerPoint);
        QCOMPARE(headers.count(), 1);
        QCOMPARE(headers.at(0).at(0).toInt(), 3);
        QCOMPARE(g.CurrentRow(), 3); // a header click does not select a column
    }

    void keyboardSelectionRaisesRowSelect() {
        GridControl g;
        setUp(g);
        for (int i = 1; i <= 3; ++i)
            g.InsertRow();
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.setCurrentRow(1);
        QSignalSpy selects(&g, &GridControl::RowSelect);
        // Moving by keyboard raises RowSelect just as a click does.
        QTest::keyClick(&g, Qt::Key_Down);
        QCOMPARE(g.CurrentRow(), 2);
        QCOMPARE(selects.count(), 1);
    }

    void redrawSwitch() {
        GridControl g;
        setUp(g);
        g.setRedrawSwitch(false);
        QVERIFY(!g.RedrawSwitch());
        // The switch maps onto the widget's updatesEnabled, so the grid paints nothing while it is
        // off.
        QVERIFY(!g.updatesEnabled());
        g.InsertRow();
        g.SetCell(1, 2, "x");
        g.setRedrawSwitch(true);
        QVERIFY(g.updatesEnabled());
        // Data written while redraw is off is kept.
        QCOMPARE(g.CellTextAt(1, 2), QString("x"));
    }

    // Rows filled in with the redraw switch off, events running after each row, can all be
    // reached once it is on again: the scroll bar spans them and the last one scrolls into view.
    void rowsFilledWithoutRedrawCanBeScrolledTo() {
        GridControl g;
        setUp(g);
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.setRedrawSwitch(false);
        for (int row = 1; row <= 200; ++row) {
            // Running events between rows lets pending view work run while updates are off, which
            // is the situation this test covers.
            QCoreApplication::processEvents();
            g.InsertRow();
            g.SetCell(row, 2, QString::number(row));
        }
        g.setRedrawSwitch(true);
        QCoreApplication::processEvents();
        // A positive maximum shows that the scroll range counts the rows added while updates were
        // off.
        QVERIFY(g.verticalScrollBar()->maximum() > 0);
        // The last of the 200 rows in column 2, as a 0-based model index.
        const QModelIndex last = g.model()->index(199, 1);
        g.scrollTo(last);
        QVERIFY(g.viewport()->rect().contains(g.visualRect(last)));
    }
};

QTEST_MAIN(tst_grid)
#include "tst_grid.moc"
