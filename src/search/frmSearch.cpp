/*
 * Study search window kept as a single instance. Load creates it, puts it into the main window's
 * MDI area when there is one, and runs Form_Load; Unload deletes it. The criteria boxes feed
 * cmdSearch_Click, which collapses wildcards, refuses empty or oversized searches, builds the
 * identifier for a StudyQuery and passes the answers to fillGrid before discarding them. Closing
 * only hides the window and saves its height, and Form_Activate reads that height back on each
 * activation. Layout is given in twips; fitCriteriaLabels and fitColumns adapt it to translated
 * texts and to the window size.
 */
#include "search/frmSearch.h"

#include "dicom/StudyQuery.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuINI.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/Grid.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDate>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {
// Owned by the main window's workspace when there is one, so it goes with the main window.
QPointer<frmSearch> &instance()
{
    // QPointer becomes null by itself when the window is deleted, so Load can detect a window that
    // is gone and create a new one.
    static QPointer<frmSearch> w;
    return w;
}

// Patient-ID and patient-name texts that match everything; a search drops them.
const QStringList kEmptyPatterns = {
    QStringLiteral("*"),   QStringLiteral("*^"),  QStringLiteral("^*"),  QStringLiteral("*^*"),
    QStringLiteral("%"),   QStringLiteral("%^"),  QStringLiteral("^%"),  QStringLiteral("%^%"),
    QStringLiteral("^"),   QStringLiteral(" ^ "), QStringLiteral("%^*"), QStringLiteral("*^%"),
};

// Criteria layout in twips: label column, field column, three groups across.
constexpr double labelW = 1800, fieldW = 2200, rowH = 315;

// These keys are used both for the query built in cmdSearch_Click and for reading answers in
// fillGrid, so a value is read back under the same key it was asked for.
constexpr long kStudyDate[] = {0x0008, 0x0020};
constexpr long kStudyUID[] = {0x0020, 0x000D};
constexpr long kStudyTime[] = {0x0008, 0x0030};
constexpr long kModality[] = {0x0008, 0x0060};
constexpr long kQueryLevel[] = {0x0008, 0x0052};

void placeTwips(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(Twips::toRect(left, top, width, height));
}

QVariant dateKey(const DatePicker *picker)
{
    // A cleared picker gives a null value, which becomes a null QVariant here, so the date goes
    // into the query with no value. A set day becomes eight digits, year first.
    const QVariant v = picker->Value();
    if (v.isNull())
        return QVariant();
    return v.toDate().toString(QStringLiteral("yyyyMMdd"));
}

QString statusText()
{
    // Both helpers do nothing when no main window exists, for example when the form is used on its
    // own.
    frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}

void stateBar(bool busy, const QString &text, QWidget *frm)
{
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}
} // namespace

frmSearch *frmSearch::Instance()
{
    return instance();
}

frmSearch *frmSearch::Load()
{
    // The window is added to the MDI area before Form_Load runs, so the geometry set there applies
    // to the sub-window frame and not to the bare form.
    if (!instance()) {
        instance() = new frmSearch();
        if (frmMain *main = frmMain::Instance()) {
            QMdiSubWindow *frame = main->mdiArea->addSubWindow(instance());
            // The frame starts hidden; Show makes it visible.
            frame->hide();
            // The connection goes through the instance pointer, so an activation signal that
            // arrives after Unload does nothing.
            QObject::connect(main->mdiArea, &QMdiArea::subWindowActivated, instance(), [](QMdiSubWindow *w) {
                if (instance() && w && w == instance()->subWindow())
                    instance()->Form_Activate();
            });
        }
        instance()->Form_Load();
    }
    return instance();
}

void frmSearch::Unload()
{
    frmSearch *w = instance();
    // The pointer is cleared before deletion, so Instance returns null from this point and the
    // next Load builds a fresh window.
    instance() = nullptr;
    if (!w)
        return;
    if (QMdiSubWindow *frame = w->subWindow())
        delete frame; // deletes the window too
    else
        delete w;
}

frmSearch::frmSearch()
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Vantrel: Search"));
    // Closing never deletes the window: closeEvent cancels it and only hides the frame.
    setAttribute(Qt::WA_DeleteOnClose, false);

    picSearch = new QWidget(this);
    picSearch->setObjectName(QStringLiteral("picSearch"));
    fraSearch = new QGroupBox(picSearch);
    fraSearch->setObjectName(QStringLiteral("fraSearch"));

    const auto makeLabel = [this](int index, const QString &caption) {
        auto *l = new QLabel(caption, fraSearch);
        l->setObjectName(QStringLiteral("lblSearch_%1").arg(index));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblSearch[index] = l;
        return l;
    };
    const auto makeText = [this](const char *name) {
        auto *t = new QLineEdit(fraSearch);
        t->setObjectName(QString::fromLatin1(name));
        return t;
    };

    makeLabel(0, QStringLiteral("Patienten - ID:"));
    makeLabel(1, QStringLiteral("Studydate:"));
    makeLabel(2, QStringLiteral("Sex:"));
    makeLabel(3, QStringLiteral("Date of birth:"));
    makeLabel(4, QStringLiteral("Name:"));
    makeLabel(5, QStringLiteral("Surname:"));
    makeLabel(6, QStringLiteral("Study Description:"));
    lblAcc = new QLabel(QStringLiteral("Accession Number"), fraSearch);
    lblAcc->setObjectName(QStringLiteral("lblAcc"));
    lblAcc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    txtPatID = makeText("txtPatID");
    txtName1 = makeText("txtName1");
    txtName2 = makeText("txtName2");
    txtStudyDesc = makeText("txtStudyDesc");
    txtAccNum = makeText("txtAccNum");
    txtPatName = makeText("txtPatName");
    txtPatName->hide();

    dtpStudyDate = new DatePicker(fraSearch);
    dtpStudyDate->setObjectName(QStringLiteral("dtpStudyDate"));
    dtpBirth = new DatePicker(fraSearch);
    dtpBirth->setObjectName(QStringLiteral("dtpBirth"));

    cboSex = new QComboBox(fraSearch);
    cboSex->setObjectName(QStringLiteral("cboSex"));
    cboSex->setEditable(true);
    cboSex->setInsertPolicy(QComboBox::NoInsert);
    // The filter on the combo's edit line routes typed keys to cboSex_KeyPress, which limits the
    // text to one of the listed letters.
    cboSex->lineEdit()->installEventFilter(this);

    cmdSearch = new QPushButton(QStringLiteral("Search"), fraSearch);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setDefault(true);
    cmdSearch->setAutoDefault(true);

    grid1 = new GridControl(this);
    grid1->setObjectName(QStringLiteral("grid1"));

    constexpr double col[] = {60, 4260, 8440};
    constexpr double row[] = {360, 900, 1440};
    // The field starts 90 twips right of its label column. For example, in column 1 the label is
    // at 4260 twips and the field at 4260 + 1800 + 90 = 6150 twips, which is 410 px.
    const auto place = [&](QWidget *label, QWidget *field, int c, int r, double width = fieldW) {
        placeTwips(label, col[c], row[r], labelW, rowH);
        placeTwips(field, col[c] + labelW + 90, row[r], width, rowH);
    };
    place(lblSearch[0], txtPatID, 0, 0);
    place(lblSearch[5], txtName2, 1, 0);
    place(lblSearch[4], txtName1, 2, 0);
    place(lblSearch[2], cboSex, 0, 1, 900);
    place(lblSearch[3], dtpBirth, 1, 1);
    place(lblSearch[1], dtpStudyDate, 2, 1);
    place(lblSearch[6], txtStudyDesc, 0, 2, 6405);
    // Beside the shortened description field when the accession number is shown.
    placeTwips(lblAcc, 5850, row[2], 1680, rowH);
    placeTwips(txtAccNum, 7560, row[2], 2500, rowH);
    // The button takes the field slot of column 2 on the third row, 30 twips higher and 375 twips
    // tall, so it is a little larger than the text boxes.
    placeTwips(cmdSearch, col[2] + labelW + 90, row[2] - 30, fieldW, 375);
    placeTwips(fraSearch, 60, 0, 12600, 2040);
    placeTwips(picSearch, 0, 0, 12720, 2130);
    grid1->move(Twips::toPixels(60), Twips::toPixels(2250));

    // The filter selects a box's whole text when it gets the focus; see eventFilter.
    for (QLineEdit *box : {txtAccNum, txtName1, txtName2, txtPatID, txtStudyDesc})
        box->installEventFilter(this);
    connect(txtName1, &QLineEdit::textChanged, this, &frmSearch::BuildPatName);
    connect(txtName2, &QLineEdit::textChanged, this, &frmSearch::BuildPatName);
    connect(cmdSearch, &QPushButton::clicked, this, &frmSearch::cmdSearch_Click);
    connect(grid1, &GridControl::HeaderClick, this, &frmSearch::grid1_HeaderClick);
    connect(grid1, &GridControl::DblClick, this, &frmSearch::grid1_DblClick);
    // Tab goes as the operator reads the criteria: left to right, top to bottom, then Search.
    const QList<QWidget *> order{txtPatID, txtName2, txtName1, cboSex, dtpBirth->checkBox(), dtpBirth->dateEdit(),
                                 dtpStudyDate->checkBox(), dtpStudyDate->dateEdit(), txtStudyDesc, txtAccNum, cmdSearch,
                                 grid1};
    // Each widget is chained to the one before it, so focus moves through the list in the order
    // given.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Enter in any criterion presses Search.
    for (QLineEdit *box : {txtAccNum, txtName1, txtName2, txtPatID, txtStudyDesc})
        connect(box, &QLineEdit::returnPressed, cmdSearch, &QPushButton::click);
}

QMdiSubWindow *frmSearch::subWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

QWidget *frmSearch::frame() const
{
    // Outside an MDI area the form is its own frame; inside one, size and visibility belong to the
    // sub-window around it.
    if (QMdiSubWindow *frame = subWindow())
        return frame;
    return const_cast<frmSearch *>(this);
}

double frmSearch::WidthTwips() const
{
    // Pixels times 15, for example 667 px gives 10005 twips.
    return Twips::fromPixels(frame()->width());
}

double frmSearch::HeightTwips() const
{
    return Twips::fromPixels(frame()->height());
}

void frmSearch::setFrameGeometryTwips(double left, double top, double width, double height)
{
    QWidget *f = frame();
    f->setGeometry(Twips::toRect(left, top, width, height));
}

void frmSearch::Show()
{
    QWidget *f = frame();
    f->show();
    f->raise();
    if (QMdiSubWindow *frame = subWindow()) {
        if (QMdiArea *area = frame->mdiArea())
            area->setActiveSubWindow(frame);
    } else {
        activateWindow();
    }
    // Form_Activate reapplies the saved height each time the window is shown.
    Form_Activate();
}

void frmSearch::Form_Load()
{
    // Failures of these two steps are passed over.
    try {
        dtpBirth->setValue(QDate::currentDate());
        dtpStudyDate->setValue(QDate::currentDate());
    } catch (...) {
    }
    try {
        const QString height = mnuINI::ReadIni(QStringLiteral("Size"), QStringLiteral("SearchHeight"),
                                               QStringLiteral("10000"), mnuMain::SettingsPath(), 256);
        // Width is fixed at 13000 twips, which is 867 px (13000 / 15 rounded); only the height
        // comes from the settings file.
        setFrameGeometryTwips(0, 0, 13000, mnuMain::SizeSetting(QStringLiteral("SearchHeight"), height, QStringLiteral("10000")));
    } catch (...) {
    }

    try {
        cboSex->addItems({QStringLiteral("O"), QStringLiteral("M"), QStringLiteral("F")});
        // Index -1 and an empty edit text leave the sex criterion blank, so it does not narrow a
        // new search.
        cboSex->setCurrentIndex(-1);
        cboSex->setEditText(QString());
        // Both date pickers end up empty, so a new search has no date criterion until the operator
        // sets one.
        dtpBirth->setValue(QVariant());
        dtpStudyDate->setValue(QVariant());
        // This must run before the columns are inserted below, because it fills GridLabels and the
        // accession and modality headers that those columns take as captions.
        ChangeLang();

        const auto &s = mnuMain::State();
        const bool vez = s.VEZMode == 1;
        // When VEZMode is 1, the description box shrinks to 3840 twips (256 px) to make room for
        // the accession number beside it; otherwise it keeps 6405 twips.
        txtStudyDesc->resize(Twips::toPixels(vez ? 3840 : 6405), txtStudyDesc->height());
        txtAccNum->setVisible(vez);
        lblAcc->setVisible(vez);

        grid1->SetupSwitch1(true);
        grid1->SetupSwitch2(false);
        grid1->SetupSwitch3(true);
        grid1->SetupSwitch4(true);
        grid1->SetupSwitch5(true);
        grid1->SetupSwitch6(true);
        grid1->InsertColumn(QStringLiteral("COLUMN1"), QStringLiteral("ID"), 2, -1, -1, false);
        // The array is indexed by column number, so its first two entries are not read by the
        // loop.
        const int widths[] = {0, 0, 110, 150, 200, 35, 100, 100, 160};
        for (int k = 2; k <= 8; ++k)
            grid1->InsertColumn(QStringLiteral("COLUMN%1").arg(k), s.GridLabels[k], 2, -1, widths[k]);
        grid1->InsertColumn(QStringLiteral("COLUMN9"), accessionHeader_, 2, -1, 200);
        grid1->InsertColumn(QStringLiteral("COLUMN10"), modalityHeader_, 2, -1, 100);
        // Columns 9 and 10 still exist when hidden, so fillGrid can write the same cells in either
        // mode.
        if (!vez) {
            grid1->setColumnShown(QStringLiteral("COLUMN9"), false);
            grid1->setColumnShown(QStringLiteral("COLUMN10"), false);
        }
        lblSearch[6]->setText(s.GridLabels[8] + QStringLiteral(":"));
        fitCriteriaLabels();
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), windowTitle(), QStringLiteral("FormLoad"));
    }
    Form_Resize();
}

void frmSearch::fitCriteriaLabels()
{
    // A label column grows when one of its texts does not fit; what stands right of it moves
    // right by as much, and the criteria frame grows with it.
    const std::array<std::vector<QLabel *>, 3> columns{{{lblSearch[0], lblSearch[2], lblSearch[6]},
                                                        {lblSearch[5], lblSearch[3]},
                                                        {lblSearch[4], lblSearch[1]}}};
    const std::array<std::vector<QWidget *>, 3> fields{{{txtPatID, cboSex, txtStudyDesc, lblAcc, txtAccNum},
                                                        {txtName2, dtpBirth},
                                                        {txtName1, dtpStudyDate, cmdSearch}}};
    // The shift adds up from left to right. If column 0 needs 30 px more, its labels widen by 30,
    // its fields move right by 30, and column 1's labels start 30 further right before any
    // widening of their own.
    int shift = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        int extra = 0;
        for (QLabel *label : columns[c])
            extra = std::max(extra, label->fontMetrics().horizontalAdvance(label->text()) + 4 - label->width());
        for (QLabel *label : columns[c])
            label->setGeometry(label->x() + shift, label->y(), label->width() + extra, label->height());
        shift += extra;
        for (QWidget *field : fields[c])
            field->move(field->x() + shift, field->y());
    }
    fraSearch->resize(fraSearch->width() + shift, fraSearch->height());
    picSearch->resize(picSearch->width() + shift, picSearch->height());
}

void frmSearch::ChangeLang()
{
    mnuMain::Relabel(
        [this] {
            auto &s = mnuMain::State();
            for (int i = 0; i <= 5; ++i)
                lblSearch[i]->setText(mnuMain::GetLabel(QStringLiteral("lblSearch_%1").arg(i), lblSearch[i]->text()));
            for (int k = 2; k <= 8; ++k)
                s.GridLabels[k] = mnuMain::GetLabel(QStringLiteral("grid1_%1").arg(k), QString());
            cmdSearch->setText(mnuMain::GetLabel(QStringLiteral("cmdSearch"), cmdSearch->text()));
            // Beyond the keys above: the caption, the accession number's label and the
            // grid's own texts, so that nothing of the window stays in English.
            setWindowTitle(mnuMain::GetLabel(QStringLiteral("frmSearch"), windowTitle()));
            lblAcc->setText(mnuMain::GetLabel(QStringLiteral("lblAcc"), lblAcc->text()));
            accessionHeader_ = mnuMain::GetLabel(QStringLiteral("grid1_9"), accessionHeader_);
            modalityHeader_ = mnuMain::GetLabel(QStringLiteral("grid1_10"), modalityHeader_);
            noDataText_ = mnuMain::GetLabel(QStringLiteral("grid1_NoData"), noDataText_);
        },
        statusText, QStringLiteral("ChangeLang"));
}

void frmSearch::Form_Activate()
{
    const QString height = mnuINI::ReadIni(QStringLiteral("Size"), QStringLiteral("SearchHeight"), QStringLiteral("10000"),
                                           mnuMain::SettingsPath(), 256);
    setFrameGeometryTwips(0, 0, 13000, mnuMain::SizeSetting(QStringLiteral("SearchHeight"), height, QStringLiteral("10000")));
}

void frmSearch::Form_Resize()
{
    // The grid follows the window; a size that would be negative is not applied.
    const double width = WidthTwips() - 250;
    const double height = HeightTwips() - 3300;
    if (width >= 0)
        grid1->resize(Twips::toPixels(width), grid1->height());
    if (height >= 0)
        grid1->resize(grid1->width(), Twips::toPixels(height));
    fitColumns();
}

void frmSearch::fitColumns()
{
    // The columns share the grid's width. When together they are wider than the grid shows
    // (room for a vertical scroll bar kept), the columns wider than their header give up
    // width, each in proportion to what it has beyond its header, so that every header
    // stays whole; only headers that alone are wider than the grid leave a scroll bar.
    QHeaderView *header = grid1->horizontalHeader();
    // Widths are recorded once for each column count, so later shrinking by this method never
    // reduces the widths it starts from.
    if (designWidths_.size() != size_t(grid1->Columns())) {
        designWidths_.clear();
        for (int col = 1; col <= grid1->Columns(); ++col)
            designWidths_.push_back(grid1->columnWidth(col - 1));
    }
    // The room excludes the frame on both sides and a vertical scroll bar, so columns fit even
    // when rows overflow.
    const int room = grid1->width() - 2 * grid1->frameWidth() - grid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int total = 0, slack = 0;
    std::vector<int> least(designWidths_.size());
    for (size_t i = 0; i < designWidths_.size(); ++i) {
        if (grid1->isColumnHidden(int(i)))
            continue;
        // A column narrower than its header hint keeps its design width and gives nothing; hidden
        // columns add nothing to either sum.
        least[i] = std::min(designWidths_[i], header->sectionSizeHint(int(i)));
        total += designWidths_[i];
        slack += designWidths_[i] - least[i];
    }
    // For example, design widths 100 and 200 with header hints 80 and 120 give a total of 300 and
    // slack of 20 + 80 = 100. With room 250 the excess is 50, so column 0 gives ceil(50*20/100) =
    // 10 and column 1 gives 40, making widths 90 and 160.
    const int excess = std::clamp(total - room, 0, slack);
    for (size_t i = 0; i < designWidths_.size(); ++i) {
        if (grid1->isColumnHidden(int(i)))
            continue;
        const int give = slack > 0 ? int(std::ceil(double(excess) * (designWidths_[i] - least[i]) / slack)) : 0;
        // Rounding up can ask for a little more than a column's own slack; the min keeps it at its
        // header width.
        grid1->setColumnWidth(int(i), designWidths_[i] - std::min(give, designWidths_[i] - least[i]));
    }
}

void frmSearch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmSearch::closeEvent(QCloseEvent *event)
{
    int cancel = 0;
    // Form_QueryUnload always sets the cancel flag, so the close is ignored and the window is only
    // hidden.
    Form_QueryUnload(cancel, 0);
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void frmSearch::Form_QueryUnload(int &Cancel, int /*UnloadMode*/)
{
    frame()->hide();
    // The flag keeps the form alive, so its criteria and results remain for the next Show.
    Cancel = 1;
    if (!mnuMain::State().OriginalOpen) {
        if (frmMain *main = frmMain::Instance()) {
            main->ToolbarButton(2)->setEnabled(true);
            main->mnuSearchSt->setEnabled(true);
        }
    }
    // The height is stored in twips, rounded. Form_Activate and Form_Load read it back, so a 667
    // px frame is saved as 10005 and restored as 667 px.
    mnuINI::WriteIni(QStringLiteral("Size"), QStringLiteral("SearchHeight"), QString::number(qRound64(HeightTwips())),
                     mnuMain::SettingsPath());
}

qint16 frmSearch::ColNum(qint16 count, qint16 rows)
{
    if (rows == 0)
        throw AppError(11, QStringLiteral("Division by zero"));
    // Integer arithmetic: no decimal separator is involved.
    const int quotient = count / rows;
    // Integer division truncates toward zero, so one is added only when a remainder exists and
    // both operands have the same sign, which gives the ceiling. For example, 7 and 2 give 4, and
    // -7 and 2 give -3.
    return static_cast<qint16>(count % rows != 0 && (count > 0) == (rows > 0) ? quotient + 1 : quotient);
}

void frmSearch::BuildPatName()
{
    const QString given = txtName1->text();
    const QString surname = txtName2->text();
    // Surname X and given name Y give "X^Y". A given name alone gets a wildcard surname, "*^Y". A
    // surname alone stays as it is, and two empty boxes give an empty name.
    if (!given.isEmpty() && !surname.isEmpty())
        txtPatName->setText(surname + QStringLiteral("^") + given);
    else if (!given.isEmpty())
        txtPatName->setText(QStringLiteral("*^") + given);
    else
        txtPatName->setText(surname);
}

void frmSearch::ReplaceRepeated(QLineEdit *box, const QString &find, const QString &repl)
{
    // A single replace does not overlap matches, so "***" becomes "**" on the first pass and "*"
    // on the second; the loop runs until none is left.
    while (box->text().contains(find)) {
        QString text = box->text();
        text.replace(find, repl);
        box->setText(text);
    }
}

bool frmSearch::cboSex_KeyPress(int key, const QString &text)
{
    const QString upper = text.toUpper();
    // Only the three listed letters change the text, upper-cased, so typing "m" shows "M"; any
    // other character leaves it unchanged.
    if (upper == QLatin1String("F") || upper == QLatin1String("M") || upper == QLatin1String("O"))
        cboSex->setEditText(upper);
    const bool backspace = key == Qt::Key_Backspace;
    cboSex->lineEdit()->setCursorPosition(1);
    // Backspace reaches the edit line and deletes as usual.
    return !backspace; // every key but Backspace is swallowed
}

bool frmSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cboSex->lineEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys that type nothing (arrows, Tab, Enter) keep their usual meaning.
        if (key->key() == Qt::Key_Backspace || !key->text().isEmpty()) {
            // Return, Enter and Tab carry text but must still press Search or move focus, so they
            // are passed on.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab)
                return QWidget::eventFilter(watched, event);
            return cboSex_KeyPress(key->key(), key->text());
        }
    }
    if (event->type() == QEvent::FocusIn) {
        if (auto *box = qobject_cast<QLineEdit *>(watched); box && box != cboSex->lineEdit()) {
            // After the click that gave the focus has placed the caret.
            QTimer::singleShot(0, box, [box] { box->setSelection(0, box->text().size()); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmSearch::refuse()
{
    // After a refusal the busy text that cmdSearch_Click may have set is cleared from the status
    // bar.
    MsgBox(mnuMain::State().MsgText[10], MsgBoxStyle::vbCritical | MsgBoxStyle::vbOKOnly, QStringLiteral("Vantrel"));
    stateBar(false, QString(), this);
}

void frmSearch::cmdSearch_Click()
{
    try {
        const auto &s = mnuMain::State();
        // Whether another operation runs is the busy state's to say; the status bar's text
        // may hold a note that locks nothing.
        if (mnuMain::CommandRefused())
            return;
        // The scope object lives until the try block ends, including the early returns below.
        const mnuMain::BusyScope busy;

        // Changes to the name boxes rebuild txtPatName through textChanged, so the combined name
        // is collapsed last. For example, a given name "**" becomes "*", the name reads "*^*", and
        // the check below clears it.
        for (QLineEdit *box : {txtName1, txtName2, txtPatID, txtPatName, txtAccNum}) {
            ReplaceRepeated(box, QStringLiteral("**"), QStringLiteral("*"));
            ReplaceRepeated(box, QStringLiteral("%%"), QStringLiteral("%"));
        }
        if (kEmptyPatterns.contains(txtPatID->text()))
            txtPatID->setText(QString());
        if (kEmptyPatterns.contains(txtPatName->text()))
            txtPatName->setText(QString());

        // An accession number counts as a criterion only when its box is shown (VEZMode 1).
        const bool accessionSearch = !txtAccNum->text().isEmpty() && s.VEZMode == 1;
        const bool noCriteria = dtpBirth->isNull() && dtpStudyDate->isNull() && txtStudyDesc->text().isEmpty()
                                && cboSex->currentText().isEmpty() && txtPatName->text().isEmpty()
                                && txtPatID->text().isEmpty();
        if (noCriteria && !accessionSearch) {
            refuse();
            return;
        }

        stateBar(true, s.StatebarText[4], this);
        if (!mnuMain::CheckInI(this)) {
            clearFailedResults();
            return;
        }

        StudyQuery query;
        query.setRemotePort(mnuMain::PortSetting(QStringLiteral("txtPort"), s.ArchivePort));
        query.setRemoteNode(s.ArchiveHost);
        query.setCalledAE(s.ArchiveAET);
        query.setCallingAE(s.LocalAET);
        query.setQueryRoot(QStringLiteral("STUDY"));
        // Answers past the limit are refused below: the query stops at the first of them.
        query.setMaxResults(MaxResults);
        AttributeSet identifier = query.FindKeys();
        cmdSearch->setFocus();

        // text() returns a copy, so turning blanks into '^' changes only the query value and not
        // the box.
        identifier.setName(txtPatName->text().replace(QLatin1Char(' '), QLatin1Char('^')));
        identifier.setPatientID(txtPatID->text());
        identifier.setSex(cboSex->currentText());
        identifier.setDateOfBirth(dateKey(dtpBirth));
        identifier.Attributes().Add(kStudyDate[0], kStudyDate[1], dateKey(dtpStudyDate));
        identifier.Attributes().Add(kQueryLevel[0], kQueryLevel[1], QStringLiteral("STUDY"));
        identifier.setStudyDescription(txtStudyDesc->text());
        identifier.setAccessionNumber(txtAccNum->text());
        // Return keys for what the grid lists besides the criteria: an archive answers only
        // the keys it is asked for, and without the study's UID a listed study could not
        // be retrieved.
        for (const auto &tag : {kStudyUID, kStudyTime, kModality})
            if (!identifier.Attributes().Item(tag[0], tag[1]).Exists())
                identifier.Attributes().Add(tag[0], tag[1], QVariant());

        // Any earlier results are replaced by this answer.
        SearchResults = query.RunFind(identifier);

        // More than the grid lists is refused, with or without an accession number: the
        // operator narrows the search rather than choosing from a partial list.
        if (SearchResults.Count() > MaxResults) {
            SearchResults.RemoveAll();
            refuse();
            return;
        }

        fillGrid();
        // Once shown, the answers are no longer needed; the grid keeps each study UID in column 1.
        SearchResults.RemoveAll();
        stateBar(false, QString(), this);
    } catch (const AppError &e) {
        // The grid is cleared before the message box appears, so the stale list is not visible
        // behind it.
        clearFailedResults();
        mnuError::WriteErrorLog(e.description(), e.number(), windowTitle(), QStringLiteral("cmdSearch_Click"));
        stateBar(false, QString(), this);
        MsgBox(mnuMain::ErrorBoxText(e.number(), e.description()), MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
    }
}

void frmSearch::clearFailedResults()
{
    // The rows of an earlier search would look like the answer to this one, and could
    // still be retrieved: none stay after a search that failed.
    SearchResults.RemoveAll();
    grid1->ClearRows();
    // Redraw is switched back on in case an error stopped fillGrid after it had turned redraw off.
    grid1->setRedrawSwitch(true);
}

void frmSearch::fillGrid()
{
    grid1->ClearRows();
    if (SearchResults.Count() == 0) {
        // An empty answer leaves one row with the no-data text in column 2, so the grid never
        // looks unchanged after a search.
        grid1->InsertRow();
        grid1->SetCell(1, 2, noDataText_, 1);
        return;
    }
    grid1->setRedrawSwitch(false);
    qint16 row = 0;
    for (const AttributeSet &result : SearchResults) {
        // Events are processed for each row, so the window keeps painting and responding while a
        // long list fills.
        QCoreApplication::processEvents();
        ++row;
        grid1->InsertRow();
        const AttributeCollection attributes = result.Attributes();
        const QVariant modality = attributes.Item(kModality[0], kModality[1]).Value();
        grid1->SetCell(row, 1, result.StudyUID());
        grid1->SetCell(row, 2, attributes.Item(kStudyDate[0], kStudyDate[1]).Value(), 1);
        grid1->SetCell(row, 3, result.PatientID());
        // The name is stored with '^' between its parts; it is shown with blanks, the reverse of
        // the change made for the query.
        grid1->SetCell(row, 4, result.Name().toString().replace(QLatin1Char('^'), QLatin1Char(' ')));
        grid1->SetCell(row, 5, result.Sex(), 1);
        grid1->SetCell(row, 6, result.DateOfBirth(), 1);
        grid1->SetCell(row, 7, attributes.Item(kStudyTime[0], kStudyTime[1]).Value(), 1);
        grid1->SetCell(row, 8, result.StudyDescription());
        grid1->SetCell(row, 9, result.AccessionNumber());
        // A missing modality is written as an empty text and not as a null value.
        grid1->SetCell(row, 10, modality.isNull() ? QVariant(QString()) : modality, 1);
    }
    grid1->setRedrawSwitch(true);
}
