#include "workspace/StudyForm.h"

#include <QTimer>

#include "dicom/DicomViewer.h"
#include "dicom/ObjectDisposal.h"
#include "frame/frmMain.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/KeyFilter.h"
#include "platform/Twips.h"
#include "workspace/FieldRules.h"
#include "workspace/StudyOps.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QMdiSubWindow>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <vector>

namespace {
QList<QPointer<StudyForm>> &registry() {
    static QList<QPointer<StudyForm>> forms;
    return forms;
}

int letThrough(int keyAscii) { return keyAscii; }
} // namespace

// ---- TextBox -----------------------------------------------------------------------------

TextBox::TextBox(QWidget *parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!hasFocus())
            setCursorPosition(0);
    });
}

// ---- WrapButton --------------------------------------------------------------------------

QRect WrapButton::CaptionRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(2, 0, -2, 0);
}

QFont WrapButton::CaptionFont() const {
    const QRect room = CaptionRect();
    QFont font = this->font();
    while (font.pointSizeF() > 6.5) {
        const QRect needed = QFontMetrics(font).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
        if (needed.width() <= room.width() && needed.height() <= room.height())
            break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

void WrapButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setFont(CaptionFont());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(CaptionRect(), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
}

// ---- StudyForm ---------------------------------------------------------------------------

QList<StudyForm *> StudyForm::LoadedForms() {
    QList<StudyForm *> forms;
    for (const QPointer<StudyForm> &form : registry())
        if (form)
            forms.append(form.data());
    return forms;
}

StudyForm::StudyForm(const Design &design, QWidget *parent) : QWidget(parent), design_(design) {
    setObjectName(QLatin1String(design.formName));
    setWindowTitle(QLatin1String(design.caption));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    resize(Twips::toPixels(design.clientWidth), Twips::toPixels(design.clientHeight));
    buildFields();
    connectMouse();
    registry().append(this);
}

StudyForm::~StudyForm() {
    QList<QPointer<StudyForm>> &forms = registry();
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [this](const QPointer<StudyForm> &p) { return !p || p.data() == this; }),
                forms.end());
    // A window of thousands of images would hold the user-interface thread while it frees
    // them: its viewers let go of them here, and they are freed on the disposal thread.
    // The viewers' signals reach no handler of this half-destroyed window.
    QList<ViewerImagePtr> objects;
    for (DicomViewer *viewer : {dcmViewer, dcmPRs}) {
        if (!viewer)
            continue;
        viewer->blockSignals(true);
        for (const ViewerImagePtr &object : viewer->Images())
            objects << object;
        viewer->Images().Clear();
    }
    Dicom::FreeLater(std::move(objects));
}

TextBox *StudyForm::addField(const char *name, int row, int left, int width, int maxLength) {
    auto *field = new TextBox(fraFields);
    field->setObjectName(QLatin1String(name));
    place(field, left, fieldTop(row), width, kFieldHeight);
    // A typing limit only: a value the program puts into the field is never cut.
    if (maxLength > 0)
        KeyFilter::Install(field, letThrough, maxLength);
    return field;
}

void StudyForm::addLabel(int index, const char *caption, QWidget *field) {
    auto *label = new QLabel(QLatin1String(caption), fraFields);
    label->setObjectName(QStringLiteral("lblStudy_%1").arg(index));
    label->setBuddy(field);
    lblStudy[static_cast<size_t>(index)] = label;
    labelled_[static_cast<size_t>(index)] = field;
}

void StudyForm::buildFields() {
    const Design &d = design_;
    fraFields = new QGroupBox(this);
    fraFields->setObjectName(QStringLiteral("fraFields"));
    place(fraFields, 45, 45, d.panelWidth, d.panelHeight);

    // Row 1: study date, patient ID, birth date.
    int left = kMargin;
    txtStudyDate = addField("txtStudyDate", 1, left, 1140, 10);
    left += 1140 + kGap;
    txtPatID = addField("txtPatID", 1, left, 2130, 255);
    left += 2130 + kGap;
    dtpBirth = new DatePicker(fraFields);
    dtpBirth->setObjectName(QStringLiteral("dtpBirth"));
    place(dtpBirth, left, fieldTop(1), 1635, kFieldHeight);

    // Row 2: last, first and middle name.
    left = kMargin;
    txtPatSurename = addField("txtPatSurename", 2, left, 1680, 255);
    left += 1680 + kGap;
    txtPatName = addField("txtPatName", 2, left, 1725, 255);
    left += 1725 + kGap;
    txtMiddleName = addField("txtMiddleName", 2, left, 1410, 0);

    // Row 3: accession number, study description, sex.
    left = kMargin;
    txtAccNum = addField("txtAccNum", 3, left, 2355, 0);
    left += 2355 + kGap;
    txtStuDesc = addField("txtStuDesc", 3, left, d.stuDescWidth, 0);
    left += d.stuDescWidth + kGap;
    txtSex = new TextBox(fraFields);
    txtSex->setObjectName(QStringLiteral("txtSex"));
    place(txtSex, left, fieldTop(3), 375, kFieldHeight);
    KeyFilter::Install(txtSex, [this](int keyAscii) { return txtSex_KeyPress(keyAscii); }, 2);

    // Row 4: comment and image count.
    left = kMargin;
    txtComment = addField("txtComment", 4, left, d.commentWidth, 0);
    left += d.commentWidth + kGap;
    txtCount = addField("txtCount", 4, left, 1095, 0);
    txtCount->setEnabled(false);
    txtCount->setAlignment(Qt::AlignCenter);

    txtNum = new TextBox(this);
    txtNum->setObjectName(QStringLiteral("txtNum"));
    txtNum->hide();

    addLabel(0, "Studydate:", txtStudyDate);
    addLabel(1, "Patienten - ID:", txtPatID);
    addLabel(2, "Date of birth:", dtpBirth);
    addLabel(3, "First Name:", txtPatName);
    addLabel(4, "Last Name:", txtPatSurename);
    addLabel(5, "Sex:", txtSex);
    addLabel(6, "Study comment:", txtComment);
    addLabel(7, "Accesion Number:", txtAccNum);
    addLabel(8, "Study Description:", txtStuDesc);
    addLabel(9, "Image count:", txtCount);
    addLabel(10, "Middle Name:", txtMiddleName);

    // Send and Send-to at the top right of the panel.
    const int right = d.panelWidth - kMargin;
    cmdTo = new QToolButton(fraFields);
    cmdTo->setObjectName(QStringLiteral("cmdTo"));
    cmdTo->setArrowType(Qt::RightArrow);
    place(cmdTo, right - 240, d.sendTop, 240, 1185);
    connect(cmdTo, &QToolButton::clicked, this, &StudyForm::cmdTo_Click);
    cmdSend = new WrapButton(fraFields);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    place(cmdSend, right - 240 - d.sendWidth, d.sendTop, d.sendWidth, 1185);
    // Tab goes left to right: Send Study, then its Send-to button.
    QWidget::setTabOrder(cmdSend, cmdTo);
    fitDatePicker();
    fitLabels();

    dcmViewer = new DicomViewer(this);
    dcmViewer->setObjectName(QStringLiteral("dcmViewer"));
    place(dcmViewer, d.viewerLeft, d.viewerTop, d.viewerWidth, d.viewerHeight);
    dcmPRs = new DicomViewer(this);
    dcmPRs->setObjectName(QStringLiteral("dcmPRs"));
    dcmPRs->hide();

    // The caption follows the name fields, whoever changes them.
    connect(txtPatName, &QLineEdit::textChanged, this, [this] { mnuMain::SetCaption(this); });
    connect(txtPatSurename, &QLineEdit::textChanged, this, [this] { mnuMain::SetCaption(this); });

    // Select the whole text when these fields get the focus (not the middle name).
    for (QLineEdit *field : {txtStudyDate, txtPatID, txtPatName, txtPatSurename, txtAccNum, txtStuDesc, txtComment, txtSex})
        field->installEventFilter(this);

    // What the fields take follows the DICOM types of the elements they are written into.
    FieldRules::GuardStudyFields(this);
}

void StudyForm::fitLabels() {
    // The labels of each row, left to right. A label may use the room up to the next
    // field of its row; the last one may move left, up to its neighbour, to stay inside
    // the panel (rows 1 and 2 end at the Send button). A text still too long gets a
    // smaller font rather than being cut.
    static const std::array<std::vector<int>, 4> rows{{{0, 1, 2}, {4, 3, 10}, {7, 8, 5}, {6, 9}}};
    if (!cmdSend)
        return;
    const int sendLeft = int(Twips::fromPixels(cmdSend->x()));
    const int panelRight = design_.panelWidth - kMargin;
    const int sendBottom = int(Twips::fromPixels(cmdSend->geometry().bottom() + 1));
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<int> &row = rows[r];
        const int rowRight = labelTop(int(r) + 1) < sendBottom ? sendLeft - 60 : panelRight;
        int previousRight = 0;
        for (size_t j = 0; j < row.size(); ++j) {
            QLabel *label = lblStudy[static_cast<size_t>(row[j])];
            QWidget *field = labelled_[static_cast<size_t>(row[j])];
            const bool last = j + 1 == row.size();
            int left = std::max(int(Twips::fromPixels(field->x())), previousRight + 60);
            QFont font = this->font();
            const auto widthOf = [](const QFont &f, const QString &text) {
                return int(Twips::fromPixels(QFontMetrics(f).horizontalAdvance(text) + 2));
            };
            const auto textWidth = [&] { return widthOf(font, label->text()); };
            int limit = rowRight;
            if (!last) {
                // Up to the next field, or further into the room that the next label leaves
                // free above its field (that label then moves right).
                const QWidget *nextField = labelled_[static_cast<size_t>(row[j + 1])];
                const QLabel *nextLabel = lblStudy[static_cast<size_t>(row[j + 1])];
                const int nextLeft = int(Twips::fromPixels(nextField->x()));
                const int nextRoom = int(Twips::fromPixels(nextField->width())) - widthOf(this->font(), nextLabel->text());
                limit = std::min(rowRight, nextLeft - 60 + std::max(0, nextRoom));
            }
            if (last && left + textWidth() > limit)
                left = std::max(previousRight + 60, limit - textWidth());
            while (left + textWidth() > limit && font.pointSizeF() > 6.5)
                font.setPointSizeF(font.pointSizeF() - 0.5);
            label->setFont(font);
            const int height = std::max(kLabelHeight, int(Twips::fromPixels(QFontMetrics(font).height())));
            place(label, left, int(Twips::fromPixels(field->y())) - height, std::min(textWidth(), limit - left), height);
            previousRight = left + textWidth();
        }
    }
}

void StudyForm::fitDatePicker() {
    // The birth date takes the room up to the Send button; a date that still does not fit
    // in the picker is shown in a smaller font rather than cut.
    const int left = int(Twips::fromPixels(dtpBirth->x()));
    const int room = int(Twips::fromPixels(cmdSend->x())) - kGap - left;
    place(dtpBirth, left, fieldTop(1), std::max(1635, room), kFieldHeight);
    QFont font = this->font();
    const auto needed = [this] {
        dtpBirth->layout()->invalidate();
        return dtpBirth->sizeHint().width();
    };
    while (needed() > dtpBirth->width() && font.pointSizeF() > 6.5) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        dtpBirth->setFont(font);
    }
}

void StudyForm::loadForm(const std::function<void()> &relabelButtons, const std::function<QString()> &where) {
    dtpBirth->setValue(QVariant());
    mnuMain::Relabel(
        [this, &relabelButtons] {
            using mnuMain::GetLabel;
            for (int i = 0; i <= 7; ++i)
                lblStudy[static_cast<size_t>(i)]->setText(
                    GetLabel(QStringLiteral("lblStudy_%1").arg(i), lblStudy[static_cast<size_t>(i)]->text()));
            // The study description is labelled like the search result column. Before the
            // search window has labelled its columns the header is empty; the design
            // caption then stays, so the field is never labelled by a bare ":".
            const QString header = mnuMain::State().GridLabels[8];
            if (!header.isEmpty())
                lblStudy[8]->setText(header + QStringLiteral(":"));
            lblStudy[9]->setText(GetLabel(QStringLiteral("lblStudy_9"), lblStudy[9]->text()));
            lblStudy[10]->setText(GetLabel(QStringLiteral("lblStudy_10"), lblStudy[10]->text()));
            relabelButtons();
        },
        where, QStringLiteral("FormLoad"));
    fitLabels();
}

int StudyForm::txtSex_KeyPress(int KeyAscii) {
    switch (KeyAscii) {
    case 70: case 102: txtSex->setText(QStringLiteral("F")); break;
    case 77: case 109: txtSex->setText(QStringLiteral("M")); break;
    case 79: case 111: txtSex->setText(QStringLiteral("O")); break;
    default: break;
    }
    if (KeyAscii != 8)
        KeyAscii = 0;
    txtSex->setCursorPosition(1);
    return KeyAscii;
}

int StudyForm::ViewerImageCount() const { return dcmViewer->Images().Count(); }

bool StudyForm::HasUnsentImages() const { return tag_ != QLatin1String("Send") && ViewerImageCount() >= 1; }

QMdiSubWindow *StudyForm::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

void StudyForm::addToWorkspace(StudyForm *form) {
    frmMain *main = frmMain::Instance();
    if (!main || !main->mdiArea)
        return;
    QMdiSubWindow *frame = main->mdiArea->addSubWindow(form);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(form->objectName() + QStringLiteral("Frame"));
    frame->hide();
}

void StudyForm::Show() {
    if (QMdiSubWindow *frame = subWindow()) {
        frame->show();
        frame->raise();
    }
    show();
}

bool StudyForm::IsShown() const {
    if (isHidden())
        return false;
    const QMdiSubWindow *frame = subWindow();
    return !frame || !frame->isHidden();
}

double StudyForm::outerWidth() const {
    if (const QMdiSubWindow *frame = subWindow())
        return Twips::fromPixels(frame->width());
    return Twips::fromPixels(frameGeometry().width());
}

double StudyForm::outerHeight() const {
    if (const QMdiSubWindow *frame = subWindow())
        return Twips::fromPixels(frame->height());
    return Twips::fromPixels(frameGeometry().height());
}

void StudyForm::place(QWidget *w, double left, double top, double width, double height) {
    w->setGeometry(Twips::toPixels(left), Twips::toPixels(top), std::max(0, Twips::toPixels(width)),
                   std::max(0, Twips::toPixels(height)));
}

void StudyForm::placeInside(QWidget *w, double left, double top, double width, double height) {
    const int x = Twips::toPixels(left);
    const int y = Twips::toPixels(top);
    const int pw = std::clamp(Twips::toPixels(width), 0, std::max(0, this->width() - x));
    const int ph = std::clamp(Twips::toPixels(height), 0, std::max(0, this->height() - y));
    w->setGeometry(x, y, pw, ph);
}

QString StudyForm::UnsentCloseQuestion() const { return mnuMain::State().MsgText[9]; }

void StudyForm::Form_QueryUnload(int &Cancel, int /*UnloadMode*/) {
    Cancel = static_cast<qint16>(mnuMain::QueryClose(this, dcmViewer));
}

void StudyForm::closeEvent(QCloseEvent *event) {
    // A window is not closed while network work runs: it may be the one being sent.
    if (mnuMain::CommandRefused()) {
        event->ignore();
        return;
    }
    int cancel = 0;
    Form_QueryUnload(cancel, 0);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    Form_Unload();
}

void StudyForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

bool StudyForm::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn)
        if (auto *field = qobject_cast<QLineEdit *>(watched)) {
            // Also after a click: the click places the caret once the focus has arrived.
            field->setSelection(0, int(field->text().size()));
            QTimer::singleShot(0, field, [field] { field->setSelection(0, int(field->text().size())); });
        }
    return QWidget::eventFilter(watched, event);
}
