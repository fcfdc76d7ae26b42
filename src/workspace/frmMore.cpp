/*
 * Shows six group-0008 elements of the original study's first image as ticked rows, lets the
 * operator edit them, and on Save writes the ticked rows into every image of the original-study
 * window's viewer. The constructor builds the controls and then runs Form_Load, which relabels
 * them from the language table, fills the texts from image 1 and compares each row with the later
 * images. Ticking a row enables its text through chkMore_Click. Save first checks every ticked
 * text against its element's type and writes only when all pass. Each load or save step that can
 * fail is wrapped in resumeNext, so one failure is logged and shown while the rest still run.
 */
#include "workspace/frmMore.h"

#include "dicom/DicomViewer.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/Twips.h"
#include "workspace/FieldRules.h"
#include "workspace/frmOriginal.h"

#include <QKeyEvent>

namespace {
// Design captions in the same order as frmMore::kElements; Form_Load replaces them from the label
// table when it can.
const char *const kDesignCaptions[6] = {"Modality", "Referring Physician", "Institution",
                                        "Station",  "Symptom",             "Study Time"};
constexpr int kSymptomRow = 4; // Admitting Diagnoses Description: several values, written as LO
// Where-names passed to error reports from loading and from saving.
const QString kLoadWhere = QStringLiteral("fmrMore_Load");
const QString kSaveWhere = QStringLiteral("frmMore");

void place(QWidget *w, int left, int top, int width, int height) {
    w->setGeometry(Twips::toPixels(left), Twips::toPixels(top), Twips::toPixels(width), Twips::toPixels(height));
}

// Runs one statement; an error is logged and shown, and the caller goes on with the next.
template<typename Step>
void resumeNext(const QString &where, Step &&step) {
    // Only AppError and std::exception are caught here; any other exception passes to the caller.
    try {
        step();
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), where, QStringLiteral("Ready"));
    } catch (const std::exception &e) {
        // A standard exception carries no error number, so it is reported as a database error with
        // its own text.
        mnuMain::ReportError(ErrorNumber::DatabaseError, QString::fromLocal8Bit(e.what()), where, QStringLiteral("Ready"));
    }
}

// original is a QPointer, so it reads as null once the original-study window has been destroyed;
// that case becomes AppError 91 instead of a dereference.
DicomViewer &viewerOf(const QPointer<frmOriginal> &original) {
    if (!original)
        throw AppError(91, mnuMain::LabelText(QStringLiteral("Err_NoOriginalWindow"), QStringLiteral("The original-study window is not open")));
    return *original->dcmViewer;
}

// Only the Symptom row names its VR (LO) explicitly; every other row passes an empty text.
QString rowVR(int k) { return k == kSymptomRow ? QStringLiteral("LO") : QString(); }

// The element's value as one text; several values are joined by "\".
QString rowText(const ViewerImagePtr &image, int k) {
    return image->Attributes().Item(8, frmMore::kElements[static_cast<size_t>(k)]).ValueText(true);
}
} // namespace

void frmMore::ShowModal(frmOriginal *original) {
    // The dialog lives on the stack and has no owner; exec blocks until Save, Cancel, Esc or the
    // close box ends it.
    frmMore dialog(original);
    dialog.exec();
}

frmMore::frmMore(frmOriginal *original, QWidget *parent) : QDialog(parent), original_(original) {
    // buildControls must run before Form_Load, since Form_Load relabels and fills the controls it
    // creates.
    buildControls();
    Form_Load();
}

void frmMore::buildControls() {
    setObjectName(QStringLiteral("frmMore"));
    setWindowTitle(QStringLiteral("More"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Sizes and positions are design values converted by Twips::toPixels.
    setFixedSize(Twips::toPixels(4995), Twips::toPixels(3075));

    for (int k = 0; k < 6; ++k) {
        const auto i = static_cast<size_t>(k);
        // Rows are 405 apart: row 5 starts at 135 + 405 × 5 = 2160, so its 285-high text ends at
        // 2445, above the buttons at 2565.
        const int top = 135 + 405 * k;
        chkMore[i] = new QCheckBox(QLatin1String(kDesignCaptions[k]), this);
        chkMore[i]->setObjectName(QStringLiteral("chkMore_%1").arg(k));
        // Ticked before the toggled connection below exists, so every text starts enabled; later
        // unticks in Form_Load do go through chkMore_Click and disable their texts.
        chkMore[i]->setChecked(true);
        place(chkMore[i], 270, top, 2175, 240);
        txtMore[i] = new QLineEdit(this);
        txtMore[i]->setObjectName(QStringLiteral("txtMore_%1").arg(k));
        place(txtMore[i], 2745, top, 2130, 285);
        lblDiffers[i] = new QLabel(QStringLiteral("≠"), this);
        lblDiffers[i]->setObjectName(QStringLiteral("lblDiffers_%1").arg(k));
        lblDiffers[i]->setAlignment(Qt::AlignCenter);
        lblDiffers[i]->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold; font-size: 11pt;"));
        place(lblDiffers[i], 2460, top, 270, 285);
        lblDiffers[i]->hide();
        connect(chkMore[i], &QCheckBox::toggled, this, [this, k] { chkMore_Click(k); });
    }
    // Tab order: each row's check box, then its text.
    for (int k = 0; k < 6; ++k) {
        const auto i = static_cast<size_t>(k);
        // The chain runs check box 0, text 0, check box 1, and so on to text 5, then Save and
        // Cancel.
        setTabOrder(chkMore[i], txtMore[i]);
        if (k < 5)
            setTabOrder(txtMore[i], chkMore[i + 1]);
    }

    lblDiffersNote = new QLabel(QStringLiteral("≠ the images differ here"), this);
    lblDiffersNote->setObjectName(QStringLiteral("lblDiffersNote"));
    lblDiffersNote->setWordWrap(true);
    lblDiffersNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblDiffersNote->setStyleSheet(QStringLiteral("color: #b00000;"));
    place(lblDiffersNote, 270, 2565, 2430, 375);
    lblDiffersNote->hide();

    cmdSave = new QPushButton(QStringLiteral("Save"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setDefault(true);
    place(cmdSave, 2790, 2565, 1005, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Without auto-default, a focused Cancel does not take Enter away from Save.
    cmdCancel->setAutoDefault(false);
    place(cmdCancel, 3870, 2565, 1005, 375);
    setTabOrder(txtMore[5], cmdSave);
    setTabOrder(cmdSave, cmdCancel);

    // Each text keeps to the DICOM type of its element; typing stops at the length of a
    // single value.
    for (int k = 0; k < 6; ++k) {
        const auto i = static_cast<size_t>(k);
        const FieldRules::ElementType type = FieldRules::TypeOf(8, kElements[i], rowVR(k));
        // Only single-valued elements get a length limit; any other value multiplicity passes 0.
        const int max = type.vm == QLatin1String("1") ? FieldRules::MaxLength(type.vr) : 0;
        // The field name is read from the check box whenever the guard asks for it, so it follows
        // relabelling; accelerator marks are removed.
        FieldRules::Guard(txtMore[i], type.vr, type.vm, max, [box = chkMore[i]] { return box->text().remove(QLatin1Char('&')); });
    }

    connect(cmdSave, &QPushButton::clicked, this, &frmMore::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMore::cmdCancel_Click);
}

void frmMore::Form_Load() {
    using mnuMain::GetLabel;
    mnuMain::AppState &s = mnuMain::State();

    // Relabelling: each step on its own, a failing one keeps the design caption.
    resumeNext(kLoadWhere, [&] { s.LangConnection.Open(); });
    resumeNext(kLoadWhere, [&] {
        // The label column is chosen by the current language.
        s.LabelRecordset.Open(QStringLiteral("SELECT ComponentName, %1Value FROM tblComponents").arg(s.Language),
                              s.LangConnection);
    });
    resumeNext(kLoadWhere, [&] { setWindowTitle(GetLabel(QStringLiteral("cmdMore"), windowTitle())); });
    resumeNext(kLoadWhere, [&] { cmdSave->setText(GetLabel(QStringLiteral("More_0"), cmdSave->text())); });
    resumeNext(kLoadWhere, [&] { cmdCancel->setText(GetLabel(QStringLiteral("More_1"), cmdCancel->text())); });
    for (int k = 0; k < 6; ++k) {
        QCheckBox *box = chkMore[static_cast<size_t>(k)];
        // The label keys of the rows are More_2 to More_7 for rows 0 to 5, since More_0 and More_1
        // name Save and Cancel.
        resumeNext(kLoadWhere, [&] { box->setText(GetLabel(QStringLiteral("More_%1").arg(k + 2), box->text())); });
    }
    resumeNext(kLoadWhere, [&] {
        lblDiffersNote->setText(GetLabel(QStringLiteral("More_Differs"), lblDiffersNote->text()));
    });

    // The rows from the first image.
    ViewerImagePtr first;
    // Image numbers start at 1, so this is the first image.
    resumeNext(kLoadWhere, [&] { first = viewerOf(original_).Images().Item(1); });
    for (int k = 0; k < 6; ++k) {
        QLineEdit *text = txtMore[static_cast<size_t>(k)];
        text->clear();
        resumeNext(kLoadWhere, [&] {
            if (!first)
                throw AppError(91, mnuMain::LabelText(QStringLiteral("Err_OriginalWithoutImage"), QStringLiteral("The original study holds no image")));
            text->setText(rowText(first, k));
            text->setCursorPosition(0);
        });
    }
    // A row with nothing to show starts unticked, which also disables its text.
    for (int k = 0; k < 6; ++k)
        if (txtMore[static_cast<size_t>(k)]->text().isEmpty())
            chkMore[static_cast<size_t>(k)]->setChecked(false);

    // Rows whose element is not the same in every image start unticked and are marked.
    if (first) {
        const ImageCollection &images = viewerOf(original_).Images();
        for (int k = 0; k < 6; ++k) {
            const auto i = static_cast<size_t>(k);
            const QString shown = txtMore[i]->text();
            // The scan stops at the first image that differs. For example, with three images
            // holding "CT", "CT" and "MR", image 2 matches, image 3 differs, and the row is
            // marked.
            for (int n = 2; n <= images.Count() && !differs_[i]; ++n) {
                try {
                    differs_[i] = rowText(images.Item(n), k) != shown;
                } catch (const std::exception &) {
                    differs_[i] = true; // an element that cannot be read is not known to be the same
                }
            }
            if (differs_[i]) {
                chkMore[i]->setChecked(false);
                lblDiffers[i]->show();
                // The relabelled note text is already in place here because the relabelling steps
                // ran earlier in this method.
                lblDiffers[i]->setToolTip(lblDiffersNote->text());
                lblDiffersNote->show();
            }
        }
    }
    // Only the comparison above needed the first image.
    first.reset();

    // In VEZMode 1 every row starts unticked, whatever the load found.
    if (s.VEZMode == 1)
        for (QCheckBox *box : chkMore)
            box->setChecked(false);

    // The language table is needed only while relabelling, so it is closed once loading is done.
    s.LabelRecordset.Close();
    s.LangConnection.Close();
}

void frmMore::chkMore_Click(int Index) {
    const auto i = static_cast<size_t>(Index);
    txtMore[i]->setEnabled(chkMore[i]->isChecked());
}

void frmMore::cmdSave_Click() {
    // Nothing is written while a chosen row breaks the rules of its element's type.
    for (int k = 0; k < 6; ++k) {
        const auto i = static_cast<size_t>(k);
        if (!chkMore[i]->isChecked())
            continue;
        // A ticked row is checked against its element's type; the first breach is shown, and the
        // method returns before any image is touched.
        const QString rule = FieldRules::ElementBreach(8, kElements[i], rowVR(k), txtMore[i]->text());
        if (!rule.isEmpty()) {
            FieldRules::ShowBreach(txtMore[i], chkMore[i]->text().remove(QLatin1Char('&')), rule, false);
            return;
        }
    }
    int count = 0;
    // If the viewer cannot be reached, count stays 0 and nothing is written, but the dialog still
    // closes as accepted.
    resumeNext(kSaveWhere, [&] { count = viewerOf(original_).Images().Count(); });
    // Every image gets each ticked row. For example, 3 images with 2 ticked rows make 6 writes,
    // each wrapped on its own, so one failing write does not stop the others.
    for (int n = 1; n <= count; ++n) {
        for (int k = 0; k < 6; ++k) {
            const auto i = static_cast<size_t>(k);
            if (!chkMore[i]->isChecked())
                continue;
            const QString text = txtMore[i]->text();
            resumeNext(kSaveWhere, [&] {
                AttributeCollection attributes = viewerOf(original_).Images().Item(n)->Attributes();
                // The Symptom row is written with its VR named; the other rows use Add without
                // one.
                if (k == kSymptomRow)
                    attributes.AddWithVR(8, kElements[i], rowVR(k), text);
                else
                    attributes.Add(8, kElements[i], text);
            });
        }
    }
    // Closes as accepted even when some writes failed; those failures were already logged and
    // shown.
    accept();
}

void frmMore::cmdCancel_Click() { reject(); }

void frmMore::keyPressEvent(QKeyEvent *event) {
    // Esc closes the dialog as Cancel does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cmdCancel_Click();
        return;
    }
    // All other keys keep the dialog's own handling, so Enter presses the default Save button.
    QDialog::keyPressEvent(event);
}
