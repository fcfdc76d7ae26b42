/*
 * Shows a table as a QTableView over its own QStandardItemModel, addressed by 1-based row and
 * column numbers; a number out of range throws AppError with SubscriptOutOfRange. Each cell keeps
 * the value given to SetCell under ValueRole, beside its display text and an alignment code, and
 * CellValueAt prefers the text when an in-place edit has made the two differ. columns_ runs
 * parallel to the model's columns and holds each column's key, mark and sort kind. SortRows
 * reduces the columns named in GridSortKeys to comparable values, stable-sorts row indices and
 * moves whole rows. RowSelect fires only when the selected row number changes, and every method
 * that renumbers rows keeps lastSelected_ in step.
 */
#include "platform/Grid.h"

#include "platform/AppError.h"
#include "platform/DatePicker.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QStyle>
#include <QMouseEvent>
#include <algorithm>
#include <utility>
#include <cmath>
#include <numeric>

namespace {

// Thrown for any row, column or sort-key position outside its range.
constexpr long SubscriptOutOfRange = 9;
// ValueRole holds the value exactly as given; AlignCodeRole holds the GridAlign code, so
// CellAlignment returns the code and not Qt flags.
constexpr int ValueRole = Qt::UserRole + 1;
constexpr int AlignCodeRole = Qt::UserRole + 2;

[[noreturn]] void outOfRange() { throw AppError(SubscriptOutOfRange, QStringLiteral("Subscript out of range")); }

// Any code other than Center or Right, Default included, aligns left; every code centres
// vertically.
Qt::Alignment alignmentOf(int code) {
    switch (code) {
    case GridAlign::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case GridAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Invalid and null values show as empty text; types other than dates go through
// QVariant::toString.
QString displayText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QString();
    // Dates with a four-digit year: a birth date of 1925 must not read as one of 2025.
    if (value.typeId() == QMetaType::QDate)
        return QLocale().toString(value.toDate(), DatePicker::DisplayFormat());
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime(), DatePicker::DisplayFormat() + QLatin1Char(' ') +
                                                          QLocale().timeFormat(QLocale::ShortFormat));
    return value.toString();
}

// Only numeric types and strings count. A string is tried in the C locale first ("1.5") and then
// in the default locale ("1,5" in German). NaN and infinity are refused so that the sort's
// comparisons stay ordered; *out is written only on success.
bool asNumber(const QVariant &value, double *out) {
    bool ok = false;
    double d = 0;
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        d = value.toDouble(&ok);
        break;
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        d = QLocale::c().toDouble(s, &ok);
        if (!ok)
            d = QLocale().toDouble(s, &ok);
        break;
    }
    default:
        return false;
    }
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

// The result is a Julian day number. A date-time adds the fraction of its day, so noon adds
// 43200000 / 86400000 = 0.5.
bool asDate(const QVariant &value, double *out) {
    QDate date;
    if (value.typeId() == QMetaType::QDate) {
        date = value.toDate();
    } else if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return false;
        *out = static_cast<double>(dt.date().toJulianDay()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
        return true;
    } else if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        // The fixed formats are tried in this order and the first valid date wins; only then are
        // the locale's short and long formats tried.
        static const char *const formats[] = {"yyyyMMdd", "yyyy-MM-dd", "yyyy.MM.dd", "dd.MM.yyyy", "d.M.yyyy"};
        for (const char *format : formats) {
            date = QDate::fromString(s, QLatin1String(format));
            if (date.isValid())
                break;
        }
        if (!date.isValid())
            date = QLocale().toDate(s, QLocale::ShortFormat);
        if (!date.isValid())
            date = QLocale().toDate(s, QLocale::LongFormat);
    }
    if (!date.isValid())
        return false;
    *out = static_cast<double>(date.toJulianDay());
    return true;
}

// A value whose display text is empty, such as an empty string, also counts as empty.
bool isEmptyValue(const QVariant &value) {
    return !value.isValid() || value.isNull() || displayText(value).isEmpty();
}

// Text order for people: letter case ignored, letters in the locale's order, and runs of
// digits compared by their value ("img2" before "img10"). A digit run sorts before text.
int naturalCompare(const QCollator &collator, const QString &a, const QString &b) {
    // Takes the longest run of only digits or only non-digits starting at i and advances i past
    // it. It is called only while i is inside s, so the run is never empty.
    auto chunk = [](const QString &s, qsizetype &i) {
        const qsizetype start = i;
        const bool digits = s[i].isDigit();
        while (i < s.size() && s[i].isDigit() == digits)
            ++i;
        return s.mid(start, i - start);
    };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QString x = chunk(a, i);
        const QString y = chunk(b, j);
        const bool xd = x[0].isDigit(), yd = y[0].isDigit();
        int c = 0;
        // A digit run sorts before a text run at the same place, so "2a" comes before "a2".
        if (xd != yd) {
            c = xd ? -1 : 1;
        } else if (xd) {
            // Leading zeros go but one digit stays ("000" gives "0"). A longer run is then the
            // larger number ("10" after "9"), and runs of equal length compare by their digits.
            // "007" and "7" are equal here, so later runs decide.
            auto stripped = [](const QString &d) {
                qsizetype k = 0;
                while (k + 1 < d.size() && d[k] == u'0')
                    ++k;
                return d.mid(k);
            };
            const QString xs = stripped(x), ys = stripped(y);
            c = xs.size() != ys.size() ? (xs.size() < ys.size() ? -1 : 1) : xs.compare(ys);
        } else {
            c = collator.compare(x, y);
        }
        if (c != 0)
            return c;
    }
    // When every run so far is equal, the string with text left sorts later: "img" before "img2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

// One cell reduced to what a sort key compares: a class (lower sorts first) and a number
// or a text within the class.
struct SortValue {
    // 0 for an empty cell, 1 for text or a value its key's kind cannot convert, 2 for a number or
    // a date held in number.
    int cls = 0;
    double number = 0;
    QString text;
};

} // namespace

// ---- GridSortKeys --------------------------------------------------------------------

int GridSortKeys::KeyIndexOfColumn(int col) const {
    // Gives the 1-based position of the first key on that column, or 0 when no key uses it.
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].column == col)
            return static_cast<int>(i) + 1;
    return 0;
}

// The const form reaches only existing keys, positions 1 to KeysCount().
const GridSortKeys::Key &GridSortKeys::at(int p) const {
    if (p < 1 || p > KeysCount())
        outOfRange();
    return keys_[static_cast<size_t>(p - 1)];
}

GridSortKeys::Key &GridSortKeys::at(int p) {
    // One past the end appends a default key, so keys grow one at a time: with 2 keys, position 3
    // appends and position 5 throws.
    if (p == KeysCount() + 1)
        keys_.push_back(Key{});
    if (p < 1 || p > KeysCount())
        outOfRange();
    return keys_[static_cast<size_t>(p - 1)];
}

void GridSortKeys::setKeyColumn(int p, int col) { at(p).column = col; }

void GridSortKeys::setKeyOrder(int p, int order) {
    // The order is checked before at(), so a refused order appends no empty key.
    if (order != GridOrder::Ascending && order != GridOrder::Descending)
        outOfRange();
    at(p).order = order;
}

void GridSortKeys::setKeySortType(int p, GridSortKind kind) { at(p).kind = kind; }

// ---- GridCell ------------------------------------------------------------------------

QVariant GridCell::CellValue() const { return grid_->CellValueAt(row_, col_); }
void GridCell::setCellValue(const QVariant &value) {
    // Keeps the cell's alignment code; a cell not yet made gets GridAlign::Default.
    grid_->SetCell(row_, col_, value, grid_->CellAlignment(row_, col_));
}
QString GridCell::CellText() const { return grid_->CellTextAt(row_, col_); }

// ---- GridControl ---------------------------------------------------------------------

GridControl::GridControl(QWidget *parent) : QTableView(parent), model_(new QStandardItemModel(this)) {
    setModel(model_);
    verticalHeader()->setVisible(false);
    // Rows are the font's line height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSortIndicatorShown(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(false);
    // Tab and Shift+Tab move the focus on to the next control, as in every other control
    // of a dialog; the arrow keys move within the grid.
    setTabKeyNavigation(false);
    // Raw selection changes go through onSelectionChanged, which turns them into RowSelect.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &GridControl::onSelectionChanged);
    // The 0-based header section becomes a 1-based column number, reported only while switch 5 is
    // on.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (headerClicks_)
            emit HeaderClick(logical + 1);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit DblClick(index.row() + 1, index.column() + 1);
    });
}

void GridControl::SetupSwitch1(bool on) { setSelectionBehavior(on ? SelectRows : SelectItems); }
void GridControl::SetupSwitch2(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }
void GridControl::SetupSwitch3(bool on) { setShowGrid(on); }
void GridControl::SetupSwitch4(bool on) { horizontalHeader()->setVisible(on); }
void GridControl::SetupSwitch5(bool on) {
    headerClicks_ = on;
    horizontalHeader()->setSectionsClickable(on);
}
void GridControl::SetupSwitch6(bool on) {
    // On makes the cells read-only; off lets a double click or the edit key open an editor.
    setEditTriggers(on ? NoEditTriggers : (DoubleClicked | EditKeyPressed));
}

void GridControl::checkRow(int row) const {
    // Rows run from 1 to rowCount(); 0 and negative numbers throw.
    if (row < 1 || row > model_->rowCount())
        outOfRange();
}

void GridControl::checkCol(int col) const {
    if (col < 1 || col > Columns())
        outOfRange();
}

int GridControl::InsertColumn(const QString &key, const QString &header, int align, int /*icon*/, int width,
                              bool visible) {
    // Keys compare without regard to letter case, so "Name" and "name" clash.
    for (const Column &c : columns_)
        if (c.key.compare(key, Qt::CaseInsensitive) == 0)
            throw AppError(457, QStringLiteral("This key is already associated with an element of this collection"));
    // A new column is always appended and its 1-based number returned.
    const int index = Columns();
    columns_.push_back(Column{key, QString(), GridSortKind::Automatic});
    model_->setColumnCount(index + 1);
    model_->setHeaderData(index, Qt::Horizontal, header, Qt::DisplayRole);
    model_->setHeaderData(index, Qt::Horizontal, QVariant::fromValue(alignmentOf(align)), Qt::TextAlignmentRole);
    // A negative width takes the header's default width; the column is never narrower than its
    // header text.
    setColumnWidth(index, std::max(width < 0 ? horizontalHeader()->defaultSectionSize() : width, headerWidth(index)));
    setColumnHidden(index, !visible);
    return index + 1;
}

int GridControl::Columns() const { return static_cast<int>(columns_.size()); }

int GridControl::ColumnIndex(const QString &key) const {
    // The first key matching without regard to case wins; an unknown key throws.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 1;
    outOfRange();
}

QString GridControl::ColumnKey(int col) const {
    checkCol(col);
    return columns_[static_cast<size_t>(col - 1)].key;
}

QString GridControl::ColumnHeader(int col) const {
    checkCol(col);
    return model_->headerData(col - 1, Qt::Horizontal).toString();
}

void GridControl::setColumnHeader(int col, const QString &header) {
    checkCol(col);
    model_->setHeaderData(col - 1, Qt::Horizontal, header, Qt::DisplayRole);
    // A longer header only widens the column; a shorter one never narrows it.
    if (columnWidth(col - 1) < headerWidth(col - 1))
        setColumnWidth(col - 1, headerWidth(col - 1));
}

int GridControl::headerWidth(int index) const {
    // A header is never cut: the column is at least as wide as the header needs for its text.
    const QString header = model_->headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
    // An empty header asks for no minimum width.
    return header.isEmpty() ? 0 : horizontalHeader()->sectionSizeHint(index);
}

bool GridControl::ColumnShown(const QString &key) const { return !isColumnHidden(ColumnIndex(key) - 1); }
void GridControl::setColumnShown(const QString &key, bool shown) { setColumnHidden(ColumnIndex(key) - 1, !shown); }

QString GridControl::ColumnMark(int col) const {
    checkCol(col);
    return columns_[static_cast<size_t>(col - 1)].mark;
}

void GridControl::setColumnMark(int col, const QString &mark) {
    checkCol(col);
    columns_[static_cast<size_t>(col - 1)].mark = mark;
}

GridSortKind GridControl::ColumnSortKind(int col) const {
    checkCol(col);
    return columns_[static_cast<size_t>(col - 1)].sortKind;
}

void GridControl::setColumnSortKind(int col, GridSortKind kind) {
    checkCol(col);
    columns_[static_cast<size_t>(col - 1)].sortKind = kind;
}

int GridControl::InsertRow(int before, const QVariant & /*key*/, bool visible) {
    const int rows = model_->rowCount();
    int index = rows;
    // A before of 0 or less appends; otherwise the new row takes the place of row before, which
    // moves down.
    if (before > 0) {
        checkRow(before);
        index = before - 1;
    }
    model_->insertRow(index);
    setRowHidden(index, !visible);
    // The selection moves down with its row, so lastSelected_ follows it and no RowSelect is
    // fired: selected row 3, insert before 2, lastSelected_ becomes 4.
    if (before > 0 && lastSelected_ >= before)
        ++lastSelected_;
    return index + 1;
}

int GridControl::Rows() const { return model_->rowCount(); }

bool GridControl::RowShown(int row) const {
    checkRow(row);
    return !isRowHidden(row - 1);
}

void GridControl::ClearRows() {
    // Removing the rows deselects without a row being selected: no RowSelect.
    model_->removeRows(0, model_->rowCount());
    // After the reset, the next selection of any row fires RowSelect.
    lastSelected_ = 0;
}

QStandardItem *GridControl::item(int row, int col) const {
    checkRow(row);
    checkCol(col);
    // Can be null: InsertRow makes empty rows, and a cell exists only after SetCell.
    return model_->item(row - 1, col - 1);
}

void GridControl::SetCell(int row, int col, const QVariant &value, int align) {
    // The view hears of each cell once (a grid of hundreds of rows is filled cell by cell):
    // a new cell joins the model with its data, an existing one changes unheard and is then
    // announced.
    QStandardItem *cell = item(row, col);
    const bool fresh = !cell;
    if (fresh) {
        cell = new QStandardItem;
        cell->setEditable(true);
    }
    {
        // A blocker on nullptr blocks nothing. The new item is not in the model yet, so its
        // setData calls reach no view.
        const QSignalBlocker quiet(fresh ? nullptr : model_);
        cell->setData(value, ValueRole);
        cell->setData(displayText(value), Qt::DisplayRole);
        cell->setData(align, AlignCodeRole);
        cell->setData(QVariant::fromValue(alignmentOf(align)), Qt::TextAlignmentRole);
    }
    if (fresh) {
        // The model takes ownership of the new item.
        model_->setItem(row - 1, col - 1, cell);
    } else {
        const QModelIndex index = model_->index(row - 1, col - 1);
        // One signal covers all four roles that were changed while the model was blocked.
        emit model_->dataChanged(index, index, {ValueRole, Qt::DisplayRole, AlignCodeRole, Qt::TextAlignmentRole});
    }
}

QString GridControl::CellTextAt(int row, int col) const {
    const QStandardItem *cell = item(row, col);
    // Reads the shown text, operator edits included.
    return cell ? cell->data(Qt::DisplayRole).toString() : QString();
}

QVariant GridControl::CellValueAt(int row, int col) const {
    const QStandardItem *cell = item(row, col);
    // A missing or null cell reads as an empty string, not an invalid QVariant.
    if (!cell)
        return QString();
    const QVariant value = cell->data(ValueRole);
    if (!value.isValid() || value.isNull())
        return QString();
    // An operator's in-place edit changes only the displayed text.
    if (cell->data(Qt::DisplayRole).toString() != displayText(value))
        return cell->data(Qt::DisplayRole).toString();
    return value;
}

GridCell GridControl::CellAt(int row, int col) {
    checkRow(row);
    checkCol(col);
    return GridCell(this, row, col);
}

int GridControl::CellAlignment(int row, int col) const {
    const QStandardItem *cell = item(row, col);
    // A cell not yet made reports GridAlign::Default.
    return cell ? cell->data(AlignCodeRole).toInt() : GridAlign::Default;
}

void GridControl::setRedrawSwitch(bool on) {
    redraw_ = on;
    setUpdatesEnabled(on);
    if (on) {
        // std::exchange reads and clears the flag in one step, so the postponed layout runs once.
        if (std::exchange(geometriesPending_, false))
            QTableView::updateGeometries();
        viewport()->update();
    }
}

// With the redraw switch off, the headers and scroll bars are laid out once when it goes
// on again, not after every row a fill adds.
void GridControl::updateGeometries() {
    if (!redraw_) {
        geometriesPending_ = true;
        return;
    }
    QTableView::updateGeometries();
}

// Gives 0 when nothing is selected. Otherwise it gives the current row if that row is selected, or
// else the smallest selected row number.
int GridControl::CurrentRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return 0;
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid() && selectionModel()->isSelected(current))
        return current.row() + 1;
    int row = selected.first().row();
    for (const QModelIndex &index : selected)
        row = std::min(row, index.row());
    return row + 1;
}

void GridControl::setCurrentRow(int row) {
    if (row == 0) {
        // Clearing records row 0 in onSelectionChanged without firing RowSelect.
        selectionModel()->clearSelection();
        return;
    }
    checkRow(row);
    // Keeps the current column. If that column is hidden, the first visible one is used; if every
    // column is hidden, the hidden column stays.
    int col = selectionModel()->currentIndex().isValid() ? selectionModel()->currentIndex().column() : 0;
    if (Columns() > 0 && isColumnHidden(col)) {
        for (int c = 0; c < Columns(); ++c)
            if (!isColumnHidden(c)) {
                col = c;
                break;
            }
    }
    const QModelIndex index = model_->index(row - 1, std::max(0, col));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A hidden row is selected but not scrolled to.
    if (!isRowHidden(row - 1))
        scrollTo(index);
}

void GridControl::mousePressEvent(QMouseEvent *event) {
    // A click beside the rows keeps the selected row.
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void GridControl::onSelectionChanged() {
    const int row = CurrentRow();
    // Only a change of row number counts; selecting another cell of the same row fires nothing.
    if (row == lastSelected_)
        return;
    lastSelected_ = row;
    if (row == 0)
        return;
    const QModelIndex current = selectionModel()->currentIndex();
    // The column is the current index's 1-based column, or 1 when there is no current index.
    emit RowSelect(row, current.isValid() ? current.column() + 1 : 1);
}

void GridControl::SortRows() {
    const int rows = model_->rowCount();
    // With fewer than two rows or no keys nothing changes, and no sort indicator is shown.
    if (rows < 2 || sortKeys_.KeysCount() == 0)
        return;
    // Every key column is checked before any row moves, so a bad key throws with the rows
    // untouched.
    for (const GridSortKeys::Key &key : sortKeys_.keys_)
        checkCol(key.column);

    // Reduce every key cell to a comparable value first.
    struct KeyData {
        int order;
        GridSortKind kind;
        std::vector<SortValue> values;
    };
    QCollator noCase;
    noCase.setCaseSensitivity(Qt::CaseInsensitive);

    std::vector<KeyData> keys;
    for (const GridSortKeys::Key &key : sortKeys_.keys_) {
        std::vector<QVariant> cells(static_cast<size_t>(rows));
        // Read through CellValueAt, so an operator's edits are what get sorted.
        for (int r = 0; r < rows; ++r)
            cells[static_cast<size_t>(r)] = CellValueAt(r + 1, key.column);

        GridSortKind kind = key.kind;
        if (kind == GridSortKind::Automatic) {
            bool allNumbers = true, allDates = true;
            for (const QVariant &v : cells) {
                if (isEmptyValue(v))
                    continue;
                double d;
                allNumbers = allNumbers && asNumber(v, &d);
                allDates = allDates && asDate(v, &d);
            }
            // Numbers win over dates when both fit; a column without a non-empty cell becomes
            // Numeric; anything else stays Automatic and sorts as natural text.
            kind = allNumbers ? GridSortKind::Numeric : allDates ? GridSortKind::Date : GridSortKind::Automatic;
        }
        KeyData data{key.order, kind, {}};
        data.values.resize(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const QVariant &v = cells[static_cast<size_t>(r)];
            SortValue &sv = data.values[static_cast<size_t>(r)];
            if (isEmptyValue(v)) {
                sv.cls = 0;
                continue;
            }
            switch (kind) {
            case GridSortKind::Numeric:
                // In a Numeric or Date key, a cell that does not convert falls to class 1 and
                // sorts as text, between empty and converted cells.
                sv.cls = asNumber(v, &sv.number) ? 2 : 1;
                break;
            case GridSortKind::Date:
                sv.cls = asDate(v, &sv.number) ? 2 : 1;
                break;
            default:
                sv.cls = 1;
                break;
            }
            if (sv.cls == 1)
                sv.text = displayText(v);
        }
        keys.push_back(std::move(data));
    }

    std::vector<int> order(static_cast<size_t>(rows));
    // Row indices are sorted, not rows; stable_sort keeps rows with equal keys in their present
    // order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const SortValue &x = keys[k].values[static_cast<size_t>(a)];
            const SortValue &y = keys[k].values[static_cast<size_t>(b)];
            int c = 0;
            // The class is compared before the value, and Descending reverses the class order too,
            // so empty cells come last in a descending key.
            if (x.cls != y.cls)
                c = x.cls < y.cls ? -1 : 1;
            else if (x.cls == 2)
                c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            else if (x.cls == 1)
                c = keys[k].kind == GridSortKind::Text         ? x.text.compare(y.text)
                    : keys[k].kind == GridSortKind::TextNoCase ? noCase.compare(x.text, y.text)
                                                               : naturalCompare(noCase, x.text, y.text);
            if (c != 0)
                return keys[k].order == GridOrder::Descending ? c > 0 : c < 0;
        }
        // Rows equal under every key are not less, which keeps the ordering strict for
        // stable_sort.
        return false;
    });

    // Move whole rows; hidden rows and the selected row go with their cells.
    const int selected = CurrentRow();
    std::vector<bool> hidden(static_cast<size_t>(rows));
    std::vector<QList<QStandardItem *>> taken(static_cast<size_t>(rows));
    // Rows are taken from the last one back, so each takeRow(r) still finds row r where it was.
    for (int r = rows - 1; r >= 0; --r) {
        hidden[static_cast<size_t>(r)] = isRowHidden(r);
        taken[static_cast<size_t>(r)] = model_->takeRow(r);
    }
    int newSelected = 0;
    for (int i = 0; i < rows; ++i) {
        const int from = order[static_cast<size_t>(i)];
        QList<QStandardItem *> cells = taken[static_cast<size_t>(from)];
        // An empty list is put back as a blank row.
        if (cells.isEmpty())
            model_->insertRow(i);
        else
            model_->insertRow(i, cells);
        // A row's hidden state follows it to its new position.
        setRowHidden(i, hidden[static_cast<size_t>(from)]);
        if (from + 1 == selected)
            newSelected = i + 1;
    }
    // lastSelected_ is set before the selection changes, so onSelectionChanged sees no new row and
    // fires no RowSelect.
    if (newSelected) {
        // The same row stays selected under its new number; its cells did not change, so
        // this is no new selection.
        lastSelected_ = newSelected;
        selectionModel()->setCurrentIndex(model_->index(newSelected - 1, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    const GridSortKeys::Key &first = sortKeys_.keys_.front();
    horizontalHeader()->setSortIndicatorShown(true);
    // The indicator shows only the first key, on its 0-based header section.
    horizontalHeader()->setSortIndicator(first.column - 1,
                                         first.order == GridOrder::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
