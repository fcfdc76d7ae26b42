#pragma once
// FieldRules: what the study windows and the dialogs may write into a DICOM object. A value is
// checked against the value representation (VR) of its element with the toolkit's own checks
// (value multiplicity, the characters the VR allows, the form of dates, times, numbers and
// UIDs) and against the longest value the VR allows. The patient name, composed of last,
// first and middle name, takes at most 64 characters, and none of its fields takes a "^" or
// "=" (they would shift the name's components).
//
// What is wrong is told as a rule text from the label table; an empty text means the value
// may be written.
#include <QString>

#include <functional>

class DatePicker;
class QLineEdit;
class QWidget;
class StudyForm;

namespace FieldRules {

// The rule that value breaks as the value of an element with the VR `vr` (two letters) and
// the value multiplicity `vm` (as the data dictionary writes it: "1", "1-n", ...); empty when
// it breaks none. `formToo` false leaves the form of dates, times, numbers and UIDs alone
// (a text being typed is not yet complete).
QString Breach(const QString &value, const QString &vr, const QString &vm = QStringLiteral("1"), bool formToo = true);

// The VR (vr when not empty, else the dictionary's; LO for an element the dictionary does not
// know) and the value multiplicity (the dictionary's, else "1-n") of an element.
struct ElementType {
    QString vr;
    QString vm;
};
ElementType TypeOf(long group, long element, const QString &vr = QString());

// The same for an element given by group and element: the VR is `vr` when not empty, else
// the dictionary's (LO for an element the dictionary does not know), the value multiplicity
// the dictionary's. An unknown VR text gives no breach here (writing it fails on its own).
QString ElementBreach(long group, long element, const QString &vr, const QString &value);

// The longest value the VR allows, in characters; 0 when no text field reaches it.
int MaxLength(const QString &vr);

// Makes a field keep to a rule while the operator edits it: typing stops at maxLength (when
// > 0), and a change that brings in a breach the text did not have before (pasted, dropped,
// typed) is refused with a message naming the field (fieldName) and the rule. A text that
// the program puts into the field is kept as it is. The guard belongs to the field.
// fieldName gives the field's name as it is labelled at the time.
void Guard(QLineEdit *field, const QString &vr, const QString &vm, int maxLength, std::function<QString()> fieldName);

// The same for a value whose element is given by other fields: `type` names it at the time
// (an empty VR: not yet known, nothing is refused).
void GuardElementValue(QLineEdit *field, std::function<ElementType()> type, std::function<QString()> fieldName);

// Guards the fields of a study window and tells the operator about a typed birth date that
// was refused.
void GuardStudyFields(StudyForm *form);

// Checks what Send Study and Update Study would write from the window's fields. On the first
// breach, in the order of the fields in the window, a message names the field and the rule,
// the focus goes to that field, and the result is false.
bool CheckStudyFields(StudyForm *form);

// Puts the focus on a field of a window; a date picker whose box is unticked gets it on its
// box.
void FocusField(QWidget *field);

// Shows that a value was not taken (sending false: not saved) naming the field and the rule,
// and puts the focus on the field.
void ShowBreach(QWidget *field, const QString &fieldName, const QString &rule, bool sending);

} // namespace FieldRules
