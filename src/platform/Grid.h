#pragma once
// GridControl: the multi-column grid of the search results and of the node list, on Qt's
// item views. Rows and columns are numbered from 1. A column has a key, a header, a
// per-column mark text and a sort kind; columns and rows can be hidden and keep their
// values. Rows are sorted by a set of sort keys (column, order, kind) with each row's cells
// staying together.
//
// An index outside the grid raises AppError 9 ("Subscript out of range"), so callers that
// trap errors report it and callers that do not pass it on.
#include <QStandardItemModel>
#include <QTableView>
#include <QVariant>
#include <vector>

class GridControl;

// How a sort key compares two cells of its column.
enum class GridSortKind {
    // The default of every column: numbers when every non-empty cell of the column reads as
    // a number (so "20150414" and "101530.5" sort by value), else dates when every non-empty
    // cell reads as a date (QDate values, "yyyy-MM-dd", "dd.MM.yyyy", the locale's short
    // date), else text without regard to letter case, with digit runs compared by value.
    Automatic = 0,
    Text = 1,          // exact text, letter case counts
    TextNoCase = 2,    // text without regard to letter case
    Numeric = 3,       // by value; cells that are no number sort before every number
    Date = 4,          // by date; cells that are no date sort before every date
};
// Empty cells sort before every non-empty cell (first ascending, last descending).

// Text alignment codes of InsertColumn (for the header) and SetCell (for one cell).
namespace GridAlign {
constexpr int Default = 0; // left, vertically centred
constexpr int Left = 1;
constexpr int Center = 2;
constexpr int Right = 3;
}

// Key order of a sort key.
namespace GridOrder {
constexpr int Ascending = 1;
constexpr int Descending = 2;
}

// The sort keys of a grid: an ordered list, positions from 1. Setting the column of the
// position after the last appends a key.
class GridSortKeys {
public:
    void KeysClear() { keys_.clear(); }
    int KeysCount() const { return static_cast<int>(keys_.size()); }
    // The position of the key on that column, 0 when the column has none.
    int KeyIndexOfColumn(int col) const;

    int KeyColumn(int p) const { return at(p).column; }
    void setKeyColumn(int p, int col);
    int KeyOrder(int p) const { return at(p).order; }
    void setKeyOrder(int p, int order);
    GridSortKind KeySortType(int p) const { return at(p).kind; }
    void setKeySortType(int p, GridSortKind kind);

private:
    friend class GridControl;
    struct Key {
        int column = 0;
        int order = GridOrder::Ascending;
        GridSortKind kind = GridSortKind::Automatic;
    };
    const Key &at(int p) const;
    Key &at(int p);
    std::vector<Key> keys_;
};

// A handle on one cell, as CellAt returns it. It stays valid while the grid lives; the
// row and column are checked at each access.
class GridCell {
public:
    GridCell(GridControl *grid, int row, int col) : grid_(grid), row_(row), col_(col) {}
    // The cell's value; the empty text when the cell is empty.
    QVariant CellValue() const;
    void setCellValue(const QVariant &value);
    QString CellText() const;

private:
    GridControl *grid_;
    int row_;
    int col_;
};

class GridControl : public QTableView {
    Q_OBJECT
public:
    explicit GridControl(QWidget *parent = nullptr);

    // Set-up switches, each put once before the first column:
    // 1 whole-row selection, 2 several rows selectable at once, 3 grid lines,
    // 4 header row shown, 5 header clicks raise HeaderClick, 6 cells read-only.
    void SetupSwitch1(bool on);
    void SetupSwitch2(bool on);
    void SetupSwitch3(bool on);
    void SetupSwitch4(bool on);
    void SetupSwitch5(bool on);
    void SetupSwitch6(bool on);

    // Appends a column. align is a GridAlign code for the header; width in pixels, -1 for
    // the default width. Returns the new column's number. Keys must be unique.
    int InsertColumn(const QString &key, const QString &header, int align = GridAlign::Default,
                     int icon = -1, int width = -1, bool visible = true);
    int Columns() const;
    // The number of the column with that key; AppError 9 when there is none.
    int ColumnIndex(const QString &key) const;
    QString ColumnKey(int col) const;
    QString ColumnHeader(int col) const;
    void setColumnHeader(int col, const QString &header);
    bool ColumnShown(const QString &key) const;
    void setColumnShown(const QString &key, bool shown);
    QString ColumnMark(int col) const;
    void setColumnMark(int col, const QString &mark);
    GridSortKind ColumnSortKind(int col) const;
    void setColumnSortKind(int col, GridSortKind kind);

    // Appends a row after the last and returns its number. InsertRow(-1, 0, false) appends
    // a row that is not shown; a positive `before` inserts in front of that row instead.
    int InsertRow(int before = -1, const QVariant &key = {}, bool visible = true);
    int Rows() const;
    bool RowShown(int row) const;
    void ClearRows();

    void SetCell(int row, int col, const QVariant &value, int align = GridAlign::Default);
    QString CellTextAt(int row, int col) const;
    QVariant CellValueAt(int row, int col) const;
    GridCell CellAt(int row, int col);
    int CellAlignment(int row, int col) const;

    // False stops painting during bulk changes; True paints the grid again.
    bool RedrawSwitch() const { return redraw_; }
    void setRedrawSwitch(bool on);

    // The selected row, 0 when none. Setting it selects that row (0 clears the selection)
    // and raises RowSelect exactly as a click on the row does.
    int CurrentRow() const;
    void setCurrentRow(int row);

    GridSortKeys &SortKeys() { return sortKeys_; }
    const GridSortKeys &SortKeys() const { return sortKeys_; }
    // Reorders the rows by the sort keys; equal rows keep their order, hidden rows stay
    // hidden and the selected row stays selected.
    void SortRows();

signals:
    void HeaderClick(int col);
    void RowSelect(int row, int col);
    void DblClick(int row, int col);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void updateGeometries() override;

private:
    struct Column {
        QString key;
        QString mark;
        GridSortKind sortKind = GridSortKind::Automatic;
    };
    void checkRow(int row) const;
    void checkCol(int col) const;
    int headerWidth(int index) const;
    QStandardItem *item(int row, int col) const;
    void applyRowVisibility();
    void onSelectionChanged();

    QStandardItemModel *model_;
    std::vector<Column> columns_;
    GridSortKeys sortKeys_;
    bool redraw_ = true;
    bool geometriesPending_ = false; // rows came or went while the redraw switch was off
    bool headerClicks_ = true;
    int lastSelected_ = 0;
};
