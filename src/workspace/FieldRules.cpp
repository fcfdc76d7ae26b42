/*
 * Checks text against the rules of a DICOM value representation (VR) and multiplicity, and
 * attaches those checks to a study window's fields. Breach is the core: it maps the VR name to the
 * toolkit's VR, runs the toolkit's check and then a length check, and turns a failure into a
 * readable rule text, or returns an empty string when the text passes. Guard and GuardElementValue
 * hand that rule to a ValueGuard validator, which refuses keystrokes that bring in a new breach
 * and reports them after the edit. CheckStudyFields runs the same rules over the whole window
 * before a send.
 */
#include "workspace/FieldRules.h"

#include "dicom/DicomInternal.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/DatePicker.h"
#include "platform/KeyFilter.h"
#include "platform/MessageBox.h"
#include "workspace/StudyForm.h"
#include "workspace/StudySend.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QValidator>

#include <vector>

namespace {

using mnuMain::LabelText;

// The longest patient name, last, first and middle name with their separators.
constexpr int kNameLength = 64;

// An unrecognised or non-standard VR name gives EVR_UNKNOWN, which callers treat as "no rule
// applies"; " da " is trimmed and upper-cased to DA first.
DcmEVR evrOf(const QString &vr) {
    const QByteArray name = vr.trimmed().toUpper().toLatin1();
    if (name.size() != 2)
        return EVR_UNKNOWN;
    const DcmVR dvr(name.constData());
    return dvr.isStandard() ? dvr.getEVR() : EVR_UNKNOWN;
}

// VRs whose values have a form that only a complete value can have.
bool hasForm(DcmEVR evr) {
    // A partial value such as "2024" fails these VRs' form checks while typing, so Breach checks
    // them as LO until formToo asks for the form.
    switch (evr) {
    case EVR_DA: case EVR_DT: case EVR_TM: case EVR_DS: case EVR_IS: case EVR_UI: case EVR_AS: case EVR_UR: case EVR_AE:
        return true;
    default:
        return false;
    }
}

// The toolkit's check of a text for a VR. The toolkit knows the characters of Latin-1; the
// objects take other characters too (they are then written in UTF-8), and such a character
// is checked as the ordinary letter it is.
OFCondition toolkitCheck(const QString &value, DcmEVR evr, const QString &vm) {
    // Each character above Latin-1 becomes 'x', so a letter such as 'Ł' passes as a letter and
    // toLatin1 loses nothing the toolkit sees.
    QString latin = value;
    for (QChar &c : latin)
        if (c.unicode() > 0xFF)
            c = QLatin1Char('x');
    const QByteArray bytes = latin.toLatin1();
    const OFString text(bytes.constData(), size_t(bytes.size()));
    const OFString m(vm.toLatin1().constData());
    // Texts of the string VRs are checked against the Latin-1 character set.
    const OFString latin1("ISO_IR 100");
    switch (evr) {
    case EVR_AE: return DcmApplicationEntity::checkStringValue(text, m);
    case EVR_AS: return DcmAgeString::checkStringValue(text, m);
    case EVR_CS: return DcmCodeString::checkStringValue(text, m);
    case EVR_DA: {
        // The toolkit checks the form only, which lets 31 February through: each date must
        // also exist.
        const OFCondition form = DcmDate::checkStringValue(text, m);
        if (form.bad())
            return form;
        // Backslash-separated values are checked one by one; "20230231" passes the toolkit's form
        // check but has no valid QDate, so it is refused here.
        for (const QString &one : latin.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
            if (!QDate::fromString(one.trimmed(), QStringLiteral("yyyyMMdd")).isValid())
                return EC_ValueRepresentationViolated;
        return form;
    }
    case EVR_DS: return DcmDecimalString::checkStringValue(text, m);
    case EVR_DT: return DcmDateTime::checkStringValue(text, m);
    case EVR_IS: return DcmIntegerString::checkStringValue(text, m);
    case EVR_LO: return DcmLongString::checkStringValue(text, m, latin1);
    case EVR_LT: return DcmLongText::checkStringValue(text, latin1);
    case EVR_PN: return DcmPersonName::checkStringValue(text, m, latin1);
    case EVR_SH: return DcmShortString::checkStringValue(text, m, latin1);
    case EVR_ST: return DcmShortText::checkStringValue(text, latin1);
    case EVR_TM: return DcmTime::checkStringValue(text, m);
    case EVR_UC: return DcmUnlimitedCharacters::checkStringValue(text, m, latin1);
    case EVR_UI: return DcmUniqueIdentifier::checkStringValue(text, m);
    case EVR_UR: return DcmUniversalResourceIdentifierOrLocator::checkStringValue(text);
    case EVR_UT: return DcmUnlimitedText::checkStringValue(text, latin1);
    default: return EC_Normal; // binary values: their numbers are checked when written
    }
}

// These VRs hold one value in which a backslash is an ordinary character, so their length is not
// split per value.
bool multiValued(DcmEVR evr) {
    return evr != EVR_LT && evr != EVR_ST && evr != EVR_UT && evr != EVR_UR;
}

// The rule text for what the toolkit found wrong with a value of the VR.
// `evr` is the VR the value was checked as, vrName the element's.
QString ruleText(const QString &value, DcmEVR evr, const QString &vrName, const QString &vm, const OFCondition &cond) {
    // A wrong value count is reported first, then control characters, because either can also make
    // the VR-specific check fail.
    if (cond == EC_ValueMultiplicityViolated) {
        if (vm == QLatin1String("1"))
            return LabelText(QStringLiteral("Rule_SingleValue"),
                             QStringLiteral("It takes a single value: a \"\\\" would split it into several (DICOM type %1)."))
                .arg(vrName);
        return LabelText(QStringLiteral("Rule_Multiplicity"),
                         QStringLiteral("It takes %1 values, separated by \"\\\" (DICOM type %2)."))
            .arg(vm, vrName);
    }
    for (const QChar c : value)
        if (c.unicode() < 32 || c.unicode() == 127)
            return LabelText(QStringLiteral("Rule_Control"),
                             QStringLiteral("It takes no control characters such as line breaks or tabs (DICOM type %1)."))
                .arg(vrName);
    // The case follows the VR the text was checked as; while typing, date, number and UID fields
    // are checked as LO and fall to the default text, which names the element's own VR.
    switch (evr) {
    case EVR_CS:
        return LabelText(QStringLiteral("Rule_CodeString"),
                         QStringLiteral("It takes only capital letters, digits, blanks and \"_\" (DICOM type CS)."));
    case EVR_DA:
        return LabelText(QStringLiteral("Rule_Date"), QStringLiteral("It takes a date in the form YYYYMMDD (DICOM type DA)."));
    case EVR_TM:
        return LabelText(QStringLiteral("Rule_Time"),
                         QStringLiteral("It takes a time in the form HHMMSS or HHMMSS.FFFFFF (DICOM type TM)."));
    case EVR_DS: case EVR_IS:
        return LabelText(QStringLiteral("Rule_Number"), QStringLiteral("It takes a number (DICOM type %1).")).arg(vrName);
    case EVR_UI:
        return LabelText(QStringLiteral("Rule_UID"),
                         QStringLiteral("It takes a UID: numbers separated by dots, without leading zeros (DICOM type UI)."));
    case EVR_PN:
        return LabelText(QStringLiteral("Rule_PersonName"),
                         QStringLiteral("It is not a valid person name: at most five parts separated by \"^\" and three "
                                        "groups separated by \"=\" (DICOM type PN)."));
    default:
        return LabelText(QStringLiteral("Rule_Characters"),
                         QStringLiteral("It holds characters or a form that the DICOM type %1 does not allow."))
            .arg(vrName);
    }
}

QString lengthRule(int maxLength, const QString &vrName) {
    return LabelText(QStringLiteral("Rule_Length"), QStringLiteral("It takes at most %1 characters (DICOM type %2)."))
        .arg(maxLength)
        .arg(vrName);
}

// A name field holds one component of the patient name.
QString nameFieldBreach(const QString &text) {
    // Separators are refused before the PN check, which would take them as part of a valid name.
    if (text.contains(QLatin1Char('^')) || text.contains(QLatin1Char('=')))
        return LabelText(QStringLiteral("Rule_NameSeparator"),
                         QStringLiteral("It takes no \"^\" or \"=\": they separate the parts of a name."));
    return FieldRules::Breach(text, QStringLiteral("PN"));
}

// The message of a refused change is shown once the field has finished with the change. A
// text that the program put into the field is kept by the field (it arrives as a change of
// the text right after its refusal) and is not the operator's to be told about.
class ValueGuard : public QValidator {
public:
    // The validator is parented to the field, so it is deleted with it; accepted_ starts as the
    // field's current text.
    ValueGuard(QLineEdit *field, std::function<QString(const QString &)> rule, std::function<QString()> fieldName)
        : QValidator(field), rule_(std::move(rule)), fieldName_(std::move(fieldName)), accepted_(field->text()) {
        // Any change that reaches the field becomes the new base for comparison; if it equals the
        // text just refused, the program put it there, and the pending message is dropped.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            accepted_ = text;
            if (text == refusedInput_)
                refusedInput_ = QString();
        });
        // The message is deferred to the event loop so that a textChanged arriving right after the
        // refusal can still cancel it before it is shown.
        connect(field, &QLineEdit::inputRejected, this, [this] {
            if (refusedInput_.isNull())
                return;
            // A second check is needed because the text may have been accepted, and refusedInput_
            // cleared, before the timer fires.
            QTimer::singleShot(0, this, [this] {
                if (refusedInput_.isNull())
                    return;
                refusedInput_ = QString();
                MsgBox(LabelText(QStringLiteral("Rule_NotEntered"), QStringLiteral("%1: the text was not entered. %2"))
                           .arg(fieldName_(), std::exchange(refusedWhy_, QString())),
                       MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
            });
        });
    }

    State validate(QString &input, int & /*pos*/) const override {
        // The rule for the accepted text is recomputed at each call, so a field whose whole text
        // breaks a rule still takes edits that leave the same breach.
        const QString why = rule_(input);
        // A text that already broke the rule (as the program put it there) may be mended
        // step by step: only a change that brings in another breach is refused.
        if (why.isEmpty() || why == rule_(accepted_))
            return Acceptable;
        // Both members are mutable because validate is const; they carry the refusal to the
        // deferred message.
        refusedInput_ = input;
        refusedWhy_ = why;
        return Invalid;
    }

private:
    std::function<QString(const QString &)> rule_;
    std::function<QString()> fieldName_; // as the field is labelled at the time
    QString accepted_;
    mutable QString refusedInput_;
    mutable QString refusedWhy_;
};

// A maxLength of 0 or less installs no key filter, leaving the length to the rule; the identity
// lambda lets every key code through unchanged.
void guardWith(QLineEdit *field, int maxLength, std::function<QString()> fieldName,
               std::function<QString(const QString &)> rule) {
    if (maxLength > 0)
        KeyFilter::Install(field, [](int code) { return code; }, maxLength);
    field->setValidator(new ValueGuard(field, std::move(rule), std::move(fieldName)));
}

// The label's colon is dropped so the name reads as "Patient ID" within a message.
QString labelOf(const StudyForm *form, int index) {
    return form->lblStudy[size_t(index)]->text().remove(QLatin1Char(':')).trimmed();
}

// The text fields of a study window that go into an object as they stand: field, label
// index, VR.
struct TextField {
    TextBox *StudyForm::*field;
    int label;
    const char *vr;
};
// Index 0 must stay the patient ID: CheckStudyFields checks it before the birth date and the
// others after the names.
const TextField kTextFields[] = {
    {&StudyForm::txtPatID, 1, "LO"},   {&StudyForm::txtAccNum, 7, "SH"}, {&StudyForm::txtStuDesc, 8, "LO"},
    {&StudyForm::txtSex, 5, "CS"},     {&StudyForm::txtComment, 6, "LT"},
};
struct NameField {
    TextBox *StudyForm::*field;
    int label;
};
const NameField kNameFields[] = {{&StudyForm::txtPatSurename, 4}, {&StudyForm::txtPatName, 3}, {&StudyForm::txtMiddleName, 10}};

} // namespace

namespace FieldRules {

QString Breach(const QString &value, const QString &vr, const QString &vm, bool formToo) {
    const DcmEVR evr = evrOf(vr);
    if (evr == EVR_UNKNOWN)
        return {};
    // vrName is the element's own VR, used in messages even when the text is checked as LO.
    const QString vrName = QString::fromLatin1(DcmVR(evr).getVRName());
    // A text being typed is checked for its characters and values, not yet for its form.
    const DcmEVR checkAs = !formToo && hasForm(evr) ? EVR_LO : evr;
    // The check and the length both work on the text as it would be written into the object, not
    // as typed.
    const QString written = Dicom::TextAsWritten(value, evr);
    const OFCondition cond = toolkitCheck(written, checkAs, vm);
    if (cond.bad())
        return ruleText(written, checkAs, vrName, vm, cond);
    // For example, an LO value "A\B" is measured as two values of 1 character each against the
    // limit of 64, while an LT value is measured whole.
    if (const int max = MaxLength(vr); max > 0) {
        const QStringList values = multiValued(evr) ? written.split(QLatin1Char('\\')) : QStringList{written};
        for (const QString &one : values)
            if (one.size() > max)
                return lengthRule(max, vrName);
    }
    return {};
}

// Default VM is "1-n", and the VR is left empty until the dictionary or the caller fills it;
// private tags skip the dictionary.
ElementType TypeOf(long group, long element, const QString &vr) {
    const DcmTagKey key{Uint16(group), Uint16(element)};
    ElementType type{QString(), QStringLiteral("1-n")};
    // The dictionary entry is only read while the read lock is held; the lock is released before
    // the caller's VR is applied.
    const DcmDataDictionary &dictionary = dcmDataDict.rdlock();
    if (const DcmDictEntry *entry = key.isPrivate() ? nullptr : dictionary.findEntry(key, nullptr)) {
        const int low = entry->getVMMin();
        const int high = entry->getVMMax();
        // For example, VM minimum 1 and maximum 3 gives "1-3"; a variable maximum gives "1-n";
        // equal bounds give "1".
        type.vm = high == low ? QString::number(low)
                              : QStringLiteral("%1-%2").arg(low).arg(high == DcmVariableVM ? QStringLiteral("n") : QString::number(high));
        const DcmEVR evr = entry->getVR().getEVR();
        if (evr != EVR_UN && evr != EVR_UNKNOWN && evr != EVR_UNKNOWN2B)
            type.vr = QString::fromLatin1(entry->getVR().getVRName());
    }
    dcmDataDict.rdunlock();
    // A VR given by the caller overrides the dictionary's; with neither, the element is treated as
    // LO.
    if (!vr.trimmed().isEmpty())
        type.vr = vr.trimmed().toUpper();
    else if (type.vr.isEmpty())
        type.vr = QStringLiteral("LO");
    return type;
}

QString ElementBreach(long group, long element, const QString &vr, const QString &value) {
    // A VR the caller names but the toolkit does not know means no rule, rather than falling back
    // to the dictionary's VR.
    if (!vr.trimmed().isEmpty() && evrOf(vr) == EVR_UNKNOWN)
        return {};
    const ElementType type = TypeOf(group, element, vr);
    return Breach(value, type.vr, type.vm);
}

// A return of 0 means no length limit applies, both to the key filter and to Breach.
int MaxLength(const QString &vr) {
    const DcmEVR evr = evrOf(vr);
    if (evr == EVR_UNKNOWN || evr == EVR_DA) // a date field is read before it is written
        return 0;
    const Uint32 max = DcmVR(evr).getMaxValueLength();
    // Only limits between 3 and 65535 are used; VRs with larger limits, such as UT, give 0 and are
    // not length-checked.
    return max < 0x10000 && max > 2 ? int(max) : 0;
}

void Guard(QLineEdit *field, const QString &vr, const QString &vm, int maxLength, std::function<QString()> fieldName) {
    // Fields typed into are checked without the form (formToo false), so a date or number can be
    // entered step by step.
    guardWith(field, maxLength, std::move(fieldName), [vr, vm](const QString &text) { return Breach(text, vr, vm, false); });
}

void GuardElementValue(QLineEdit *field, std::function<ElementType()> type, std::function<QString()> fieldName) {
    // The type is read at each keystroke, so a change of the element's VR applies at once; an
    // empty VR turns the check off.
    guardWith(field, 0, std::move(fieldName), [type = std::move(type)](const QString &text) {
        const ElementType now = type();
        return now.vr.isEmpty() ? QString() : Breach(text, now.vr, now.vm, false);
    });
}

void GuardStudyFields(StudyForm *form) {
    const QPointer<StudyForm> window(form);
    // The QPointer lets queued or late calls return an empty name once the window is gone instead
    // of reading deleted labels.
    const auto name = [window](int index) { return window ? labelOf(window, index) : QString(); };
    for (const TextField &f : kTextFields) {
        const QString vr = QLatin1String(f.vr);
        // The sex field keeps its own filter and length.
        const int max = f.field == &StudyForm::txtSex ? 0 : MaxLength(vr);
        // Every text field is guarded as single-valued ("1").
        Guard(form->*f.field, vr, QStringLiteral("1"), max, [name, f] { return name(f.label); });
    }
    // No name field can be longer than the whole name.
    for (const NameField &f : kNameFields)
        guardWith(form->*f.field, kNameLength, [name, f] { return name(f.label); }, nameFieldBreach);

    // The picker reports a refused entry by signal; the queued connection shows the message after
    // the picker has finished handling it, and not if the window is gone by then.
    form->dtpBirth->setRefusesDatesAfterToday(true);
    QObject::connect(
        form->dtpBirth, &DatePicker::EntryRefused, form,
        [window, name](const QString &typed, DatePicker::Refusal why) {
            if (!window)
                return;
            const QString text =
                why == DatePicker::Refusal::AfterToday
                    ? LabelText(QStringLiteral("Rule_TypedAfterToday"),
                                QStringLiteral("%1: \"%2\" lies after today. The field shows the date it held before, "
                                               "marked red. Send Study refuses until a date is entered."))
                    : LabelText(QStringLiteral("Rule_TypedNoDate"),
                                QStringLiteral("%1: \"%2\" is not a date that exists. The field shows the date it held "
                                               "before, marked red. Send Study refuses until a date is entered."));
            MsgBox(text.arg(name(2), typed), MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
        },
        Qt::QueuedConnection);
}

void FocusField(QWidget *field) {
    // A picker holding no date takes focus through its check box.
    if (auto *picker = qobject_cast<DatePicker *>(field); picker && picker->isNull())
        field = picker->checkBox();
    field->setFocus(Qt::OtherFocusReason);
}

void ShowBreach(QWidget *field, const QString &fieldName, const QString &rule, bool sending) {
    // The message ends with "Nothing was sent." or "Nothing was saved.", so the operator knows the
    // action stopped; focus then moves to the field named.
    const QString text = sending ? LabelText(QStringLiteral("Rule_NotSent"), QStringLiteral("%1: %2 Nothing was sent."))
                                 : LabelText(QStringLiteral("Rule_NotSaved"), QStringLiteral("%1: %2 Nothing was saved."));
    MsgBox(text.arg(fieldName, rule), MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
    if (field)
        FocusField(field);
}

// All breaches are collected in the order of the window, but only the first is shown and focused;
// the return is true only when none was found.
bool CheckStudyFields(StudyForm *form) {
    struct Found {
        QWidget *field;
        int label;
        QString rule;
    };
    std::vector<Found> found;
    // In the order of the fields in the window: study date, patient ID, birth date, names, ...
    try {
        // StudyDateValue signals an invalid study date by throwing AppError, which is turned into
        // the date rule here.
        mnuMain::StudyDateValue(form->txtStudyDate->text());
    } catch (const AppError &) {
        found.push_back({form->txtStudyDate, 0,
                         LabelText(QStringLiteral("Rule_Date"), QStringLiteral("It takes a date in the form YYYYMMDD (DICOM type DA)."))});
    }
    const auto checkText = [&](const TextField &f) {
        if (const QString rule = Breach((form->*f.field)->text(), QLatin1String(f.vr)); !rule.isEmpty())
            found.push_back({form->*f.field, f.label, rule});
    };
    // The patient ID is checked here, ahead of the birth date, to keep the window's order; the
    // loop below checks the remaining text fields.
    checkText(kTextFields[0]);
    if (form->dtpBirth->HoldsRefusedEntry())
        found.push_back({form->dtpBirth, 2,
                         LabelText(QStringLiteral("Rule_BirthRefused"),
                                   QStringLiteral("It does not hold a valid date: the date typed last was refused. Enter the "
                                                  "date again."))});
    else if (!form->dtpBirth->isNull() && form->dtpBirth->date() > QDate::currentDate())
        found.push_back({form->dtpBirth, 2, LabelText(QStringLiteral("Rule_BirthAfterToday"), QStringLiteral("The date lies after today."))});
    for (const NameField &f : kNameFields)
        if (const QString rule = nameFieldBreach((form->*f.field)->text()); !rule.isEmpty())
            found.push_back({form->*f.field, f.label, rule});
    // The name is measured as written, surname^first^middle; for example 40, 20 and 5 characters
    // give 40+1+20+1+5 = 67, over 64, reported at the surname.
    QString name = form->txtPatSurename->text() + QLatin1Char('^') + form->txtPatName->text();
    if (!form->txtMiddleName->text().isEmpty())
        name += QLatin1Char('^') + form->txtMiddleName->text();
    if (name.size() > kNameLength)
        found.push_back({form->txtPatSurename, 4,
                         LabelText(QStringLiteral("Rule_NameLength"),
                                   QStringLiteral("Last, first and middle name together take at most %1 characters with "
                                                  "their separators, they have %2 (DICOM type PN)."))
                             .arg(kNameLength)
                             .arg(name.size())});
    for (size_t i = 1; i < std::size(kTextFields); ++i)
        checkText(kTextFields[i]);
    if (found.empty())
        return true;
    // Only the first breach is reported, so the operator corrects one field at a time.
    const Found &first = found.front();
    ShowBreach(first.field, labelOf(form, first.label), first.rule, true);
    return false;
}

} // namespace FieldRules
