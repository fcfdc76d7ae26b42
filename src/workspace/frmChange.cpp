/*
 * Shows a modal dialog that writes one DICOM element into the image lying under the point last
 * clicked in the active viewer. The constructor picks that image once. OK then checks the group,
 * element, optional VR and value fields in turn: each must be filled, group and element must be
 * hexadecimal, unsafe elements are refused, and the value must suit the element's type. Only then
 * is the element added to the image's attributes. Errors are reported under the fixed caption and
 * keep the dialog open.
 */
#include "workspace/frmChange.h"

#include "dicom/DicomViewer.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/Twips.h"
#include "workspace/FieldRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>

namespace {
// Serves both as the window title and as the source named in every error report from this dialog.
const QString kCaption = QStringLiteral("Vantrel: Change Image Information");

// Every position and size is given in twips and converted to pixels, so the layout is the same at
// any screen resolution.
void place(QWidget *w, int left, int top, int width, int height) {
    w->setGeometry(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
}

// Formats a number as four upper-case hex digits with leading zeros, e.g. 0x10 gives "0010" and
// 0x7FE0 gives "7FE0".
QString hex4(long n) { return QStringLiteral("%1").arg(n, 4, 16, QLatin1Char('0')).toUpper(); }

// Elements that are no attribute of an image's data set (command and file meta groups, item
// delimiters) or whose text would destroy the image (its pixel data) are not written here.
void refuseUnsafeElement(long group, long element) {
    // The range checks come first, so a group such as 10000 raises error 6 rather than error 5.
    if (group > 0xFFFF)
        throw AppError(6, QStringLiteral("Overflow: group %1 is larger than FFFF").arg(group, 0, 16).toUpper());
    if (element > 0xFFFF)
        throw AppError(6, QStringLiteral("Overflow: element %1 is larger than FFFF").arg(element, 0, 16).toUpper());
    const bool notInDataSet = group == 0x0000 || group == 0x0002 || group == 0xFFFE;
    const bool pixelData = group == 0x7FE0 && (element == 0x0008 || element == 0x0009 || element == 0x0010);
    if (notInDataSet || pixelData)
        throw AppError(5, QStringLiteral("The element (%1,%2) cannot be changed here").arg(hex4(group), hex4(element)));
}
} // namespace

// The target is the image under the last recorded mouse position in the active viewer; exec blocks
// until OK or Cancel closes the dialog.
void frmChange::ShowModal(QWidget *owner) {
    const mnuMain::AppState &s = mnuMain::State();
    frmChange dialog(owner, s.ActiveViewer, s.LastMouseX, s.LastMouseY);
    dialog.exec();
}

frmChange::frmChange(QWidget *owner, DicomViewer *viewer, qint32 x, qint32 y) : QDialog(owner), viewer_(viewer) {
    buildControls();
    if (viewer) {
        // The index is 1-based; a point outside every image leaves target_ empty, and OK then
        // reports error 9.
        const int index = viewer->ImageIndexAt(x, y);
        if (index >= 1 && index <= viewer->Images().Count())
            target_ = viewer->Images().Item(index);
    }
}

void frmChange::buildControls() {
    setObjectName(QStringLiteral("frmChange"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(Twips::toPixels(6510), Twips::toPixels(3600));

    // Stores each field in txtEntry under its index: 1 group, 2 element, 3 value, 4 VR; slot 0 is
    // left unfilled.
    const auto entry = [this](int index, int left, int top, int width) {
        auto *field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("txtEntry_%1").arg(index));
        place(field, left, top, width, 375);
        txtEntry[static_cast<size_t>(index)] = field;
        return field;
    };
    lblGroup = new QLabel(QStringLiteral("Group:"), this);
    lblGroup->setObjectName(QStringLiteral("lblGroup"));
    place(lblGroup, 240, 480, 1095, 255);
    entry(1, 240, 720, 1215);
    lblElement = new QLabel(QStringLiteral("Element:"), this);
    lblElement->setObjectName(QStringLiteral("lblElement"));
    place(lblElement, 1800, 480, 1215, 255);
    entry(2, 1800, 720, 1215);
    chkType = new QCheckBox(QStringLiteral("Type:"), this);
    chkType->setObjectName(QStringLiteral("chkType"));
    place(chkType, 3360, 480, 1215, 255);
    entry(4, 3360, 720, 1215);
    lblValue = new QLabel(QStringLiteral("Value:"), this);
    lblValue->setObjectName(QStringLiteral("lblValue"));
    place(lblValue, 240, 1680, 2055, 255);
    entry(3, 240, 1920, 5775);
    // The buddies let each label's mnemonic move focus to its field.
    lblGroup->setBuddy(txtEntry[1]);
    lblElement->setBuddy(txtEntry[2]);
    lblValue->setBuddy(txtEntry[3]);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    place(cmdOK, 3000, 2760, 1455, 615);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    place(cmdCancel, 4800, 2760, 1455, 615);

    // The caption stays the fixed English one in the error log; the operator reads it in
    // the program's language.
    mnuMain::LabelWidgets({{this, QStringLiteral("frmChange")},
                           {lblGroup, QStringLiteral("lblGroup")},
                           {lblElement, QStringLiteral("lblElement")},
                           {chkType, QStringLiteral("chkType")},
                           {lblValue, QStringLiteral("lblValue")},
                           {cmdCancel, QStringLiteral("cmdCancel")}});

    // The VR field comes before the value in tab order, though it sits above and to the right of
    // the value, and the checkbox comes last.
    setTabOrder(txtEntry[1], txtEntry[2]);
    setTabOrder(txtEntry[2], txtEntry[4]);
    setTabOrder(txtEntry[4], txtEntry[3]);
    setTabOrder(txtEntry[3], cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, chkType);
    txtEntry[1]->setFocus();

    // The value keeps to the type of the element that group, element and VR name.
    FieldRules::GuardElementValue(
        txtEntry[3],
        [this]() -> FieldRules::ElementType {
            try {
                // Casting through quint32 turns the bit pattern from HexToLong back into an
                // unsigned number, so "FFFFFFFF" becomes 4294967295 instead of -1 and fails the
                // FFFF test.
                const long group = static_cast<quint32>(HexToLong(txtEntry[1]->text()));
                const long element = static_cast<quint32>(HexToLong(txtEntry[2]->text()));
                if (group > 0xFFFF || element > 0xFFFF)
                    return {};
                return FieldRules::TypeOf(group, element, chkType->isChecked() ? txtEntry[4]->text() : QString());
            } catch (const AppError &) {
                // An unparsable group or element gives an empty type instead of an error while the
                // operator is still typing.
                return {};
            }
        },
        [this] { return lblValue->text().remove(QLatin1Char(':')).trimmed(); });

    connect(cmdOK, &QPushButton::clicked, this, &frmChange::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmChange::cmdCancel_Click);
}

// Accepts only hex digits, with no prefix, sign or blanks, so empty text is a type mismatch. The
// result is the 32-bit pattern, so "FFFFFFFF" returns -1.
qint32 frmChange::HexToLong(const QString &text) {
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hexDigits.match(text).hasMatch())
        throw AppError(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch: \"%1\" is no hexadecimal number").arg(text));
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    // toULongLong fails on numbers wider than 64 bits, and anything above FFFFFFFF is refused as
    // well, so both end as overflow error 6.
    if (!ok || value > 0xFFFFFFFFULL)
        throw AppError(6, QStringLiteral("Overflow: \"%1\" is too large").arg(text));
    return static_cast<qint32>(static_cast<quint32>(value));
}

void frmChange::setFieldColour(QLineEdit *field, bool empty) {
    QPalette palette = field->palette();
    // A filled field gets the application's base colour back, which clears any red left by an
    // earlier failed OK.
    palette.setColor(QPalette::Base, empty ? QColor(255, 0, 0) : QApplication::palette(field).color(QPalette::Base));
    field->setPalette(palette);
}

void frmChange::cmdOK_Click() {
    // Every required field is tested and coloured, not only up to the first empty one.
    bool anyEmpty = false;
    // The VR field is required only while Type is checked.
    const int last = chkType->isChecked() ? 4 : 3;
    for (int index = 1; index <= last; ++index) {
        QLineEdit *field = txtEntry[static_cast<size_t>(index)];
        const bool empty = field->text().isEmpty(); // blanks count as filled
        setFieldColour(field, empty);
        anyEmpty = anyEmpty || empty;
    }
    if (anyEmpty)
        return;

    try {
        // IndexOf returns 0 when the image is no longer among the viewer's images, e.g. after it
        // was removed while the dialog was open.
        if (!target_ || !viewer_ || viewer_->Images().IndexOf(target_) == 0)
            throw AppError(9, QStringLiteral("Subscript out of range: there is no image under the point clicked"));
        const long group = static_cast<quint32>(HexToLong(txtEntry[1]->text()));
        const long element = static_cast<quint32>(HexToLong(txtEntry[2]->text()));
        refuseUnsafeElement(group, element);
        // The value must suit the element's type: its length, characters, number of values
        // and, for dates, times, numbers and UIDs, its form.
        const QString vr = chkType->isChecked() ? txtEntry[4]->text() : QString();
        if (const QString rule = FieldRules::ElementBreach(group, element, vr, txtEntry[3]->text()); !rule.isEmpty()) {
            // The breach is shown against the value field under the label's text without its
            // colon, and the dialog stays open for correction.
            FieldRules::ShowBreach(txtEntry[3], lblValue->text().remove(QLatin1Char(':')).trimmed(), rule, false);
            return;
        }
        AttributeCollection attributes = target_->Attributes();
        // With Type checked the operator's VR is written with the value; otherwise Add is called
        // without one.
        if (chkType->isChecked())
            attributes.AddWithVR(group, element, txtEntry[4]->text(), txtEntry[3]->text());
        else
            attributes.Add(group, element, txtEntry[3]->text());
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), kCaption, QStringLiteral("cmdOK_Click"));
        return;
    } catch (const std::exception &e) {
        // Any other exception from the DICOM layer is reported as a DICOM error with its message
        // text, and the dialog stays open.
        mnuMain::ReportError(ErrorNumber::DicomError, QString::fromLocal8Bit(e.what()), kCaption, QStringLiteral("cmdOK_Click"));
        return;
    }
    // The dialog's reference to the image is dropped only after a successful write, just before
    // the dialog closes.
    target_.reset();
    accept();
}

void frmChange::cmdCancel_Click() { reject(); }

void frmChange::keyPressEvent(QKeyEvent *event) {
    // Esc closes the dialog as Cancel does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Esc takes the same path as the Cancel button, so both close the dialog with reject.
        cmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
