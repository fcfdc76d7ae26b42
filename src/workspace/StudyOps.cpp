/*
 * Keeps a study window's caption and fields in step with its images, and decides whether the
 * window may close. FillFields copies patient and study values from one image into a window whose
 * five key fields are still empty, then calls SetCaption so the title follows the new name fields.
 * EmptyStudyOpen scans the loaded windows for a shown new-study window that has no images.
 * QueryClose disables the main window's Image items, asks before a window holding unsent images
 * closes, and lowers the shared WindowCount whenever the window is let go.
 */
#include "workspace/StudyOps.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "workspace/StudyForm.h"

namespace {
// Gives an empty context when no main window exists, so errors can still be reported.
QString mainStatusText() {
    const frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}
} // namespace

namespace mnuMain {

void SetCaption(QWidget *frm) {
    // A widget that is not a StudyForm gets no caption change.
    auto *form = qobject_cast<StudyForm *>(frm);
    if (!form)
        return;
    const QString names = form->txtPatSurename->text() + QStringLiteral(" ") + form->txtPatName->text();
    if (form->FormName() == QLatin1String("frmOriginal"))
        form->setWindowTitle(QStringLiteral("Vantrel: Original - ") + names);
    else if (form->FormName() == QLatin1String("frmStudy"))
        form->setWindowTitle(QStringLiteral("Vantrel: ") + names);
}

void FillFields(StudyForm *frm, const ViewerImagePtr &image) {
    try {
        // An empty viewer leaves the window untouched before any field is read.
        if (frm->dcmViewer->Images().Count() < 1)
            return;
        // Any one non-empty field stops the fill, so values already typed or filled are never
        // overwritten.
        for (const QLineEdit *field : {frm->txtStudyDate, frm->txtPatID, frm->txtSex, frm->txtPatName, frm->txtPatSurename})
            if (!field->text().isEmpty())
                return;
        // Raised only after those checks, so a null image in an already filled window does no
        // harm.
        if (!image)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));

        frm->txtCount->setText(QString::number(frm->dcmViewer->Images().Count()));
        // The Study UID goes into the date field's tag, while its text gets the study date
        // (0008,0020) below.
        if (const QVariant uid = image->StudyUID(); !uid.isNull())
            frm->txtStudyDate->setTag(uid.toString());
        const AttributeCollection attributes = image->Attributes();
        if (const AttributeItem comment = attributes.Item(0x0032, 0x4000); !comment.Value().isNull())
            frm->txtComment->setText(comment.ValueText());
        if (const AttributeItem date = attributes.Item(0x0008, 0x0020); !date.Value().isNull())
            frm->txtStudyDate->setText(date.ValueText());
        if (const QVariant v = image->PatientID(); !v.isNull())
            frm->txtPatID->setText(v.toString());
        if (const QVariant v = image->StudyDescription(); !v.isNull())
            frm->txtStuDesc->setText(v.toString());
        if (const QVariant v = image->AccessionNumber(); !v.isNull())
            frm->txtAccNum->setText(v.toString());

        if (const QVariant name = image->Name(); !name.isNull()) {
            const QString text = name.toString();
            // "Doe^John^A" splits into three parts, filling surname Doe, name John and middle name
            // A; with four or more parts the middle name is left as it was.
            if (text.contains(QLatin1Char('^'))) {
                const QStringList parts = text.split(QLatin1Char('^'));
                frm->txtPatSurename->setText(parts.at(0));
                frm->txtPatName->setText(parts.at(1));
                if (parts.size() == 3)
                    frm->txtMiddleName->setText(parts.at(2));
            } else {
                frm->txtPatSurename->setText(text);
            }
        }
        SetCaption(frm);

        if (const QVariant sex = image->Sex(); !sex.isNull())
            frm->txtSex->setText(sex.toString());

        const QVariant birth = image->BirthDateValue();
        // Anything that is not a valid QDate clears the picker instead of keeping an old birth
        // date.
        if (birth.typeId() == QMetaType::QDate && birth.toDate().isValid())
            frm->dtpBirth->setValue(birth.toDate());
        else
            frm->dtpBirth->setValue(QVariant());
    } catch (const AppError &e) {
        // Reported and not rethrown; the fields set before the failure keep their values.
        ReportError(e.number(), e.description(), mainStatusText(), QStringLiteral("FillFields"));
    } catch (const std::exception &e) {
        ReportError(ErrorNumber::DicomError, QString::fromLocal8Bit(e.what()), mainStatusText(), QStringLiteral("FillFields"));
    }
}

bool EmptyStudyOpen(QWidget *frm) {
    const auto *self = qobject_cast<const StudyForm *>(frm);
    // A non-null window that is not a new-study window makes no window count, while a null frm
    // lets every window count.
    if (frm && (!self || self->FormName() != QLatin1String("frmStudy")))
        return false;
    for (const StudyForm *form : StudyForm::LoadedForms()) {
        if (form->FormName() != QLatin1String("frmStudy") || !form->IsShown())
            continue;
        // The caller's own window is skipped by its txtNum text, not by pointer.
        if (self && form->txtNum->text() == self->txtNum->text())
            continue;
        if (form->ViewerImageCount() == 0)
            return true;
    }
    return false;
}

int QueryClose(StudyForm *frm, DicomViewer *viewer) {
    if (frmMain *main = frmMain::Instance()) {
        main->mnuCut->setEnabled(false);
        main->mnuPaste->setEnabled(false);
        main->mnuRemove->setEnabled(false);
        main->mnuChange->setEnabled(false);
    }
    AppState &s = State();
    // An empty viewer or a window tagged "Send" after a send closes at once.
    if (viewer->Images().Count() == 0 || frm->Tag() == QLatin1String("Send")) {
        --s.WindowCount;
        return 0;
    }
    const int answer = MsgBox(frm->UnsentCloseQuestion(), MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion, QStringLiteral("Vantrel"));
    // Yes keeps the window, so WindowCount stays as it is.
    if (answer == MsgBoxResult::vbYes)
        return 1;
    --s.WindowCount;
    return 0;
}

} // namespace mnuMain
