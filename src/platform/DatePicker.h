#pragma once
// DatePicker: a date field with a check box. Ticked, its value is the date shown; unticked,
// its value is Null (an invalid QVariant) and the date part is greyed but keeps its date, so
// ticking again brings it back. Every change of the value (tick, untick, another date,
// by the operator or the program) emits Change once.
//
// The date is shown with numbers in the order of the default locale (dd.MM.yyyy in German).
// Typed digits fill day, month and year section by section, with or without separators: a
// section ends when it is full (two digits, four for the year) or at a separator; a separator
// right after a full section only confirms it.
//
// A typed date is judged when it is complete (its last section is full or ended by a
// separator) or when the typing ends (another key, leaving the field). A date that does not
// exist (31 February, month 13), or one after today where the field takes no such date, is
// never taken as another date: the date the field held before the typing comes back, the
// field is marked red, EntryRefused tells the owner what was typed and why, and
// HoldsRefusedEntry() stays true until a date is taken again (typed, picked, set by the
// program) or the box is unticked.
#include <QDate>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QEvent;

class DatePicker : public QWidget {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    // The date when ticked, Null (QVariant()) when unticked.
    QVariant Value() const;
    // A valid QDate (or a QDateTime, of which the date counts) ticks the box and shows it;
    // Null, an invalid date or anything else unticks it.
    void setValue(const QVariant &value);

    bool isNull() const;
    bool Checked() const;
    void setChecked(bool on);
    // The date shown, also while unticked.
    QDate date() const;

    QCheckBox *checkBox() const { return check_; }
    QDateEdit *dateEdit() const { return edit_; }

    // The numeric display format for the default locale.
    static QString DisplayFormat();

    // Whether a typed date after today is refused (a birth date). Dates set by the program
    // are shown as they are.
    void setRefusesDatesAfterToday(bool on) { refusesAfterToday_ = on; }
    // Whether the field shows the date it held before a typed date that was refused.
    bool HoldsRefusedEntry() const { return refused_; }

    enum class Refusal { NoSuchDate, AfterToday };

signals:
    void Change();
    // A typed date was refused: typed is the text as it would read in the field's format.
    void EntryRefused(const QString &typed, DatePicker::Refusal why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void emitIfChanged();
    // Typing section by section.
    bool typeDigit(int digit);
    void typeSeparator();
    void endSection();
    void startTyping();
    void stopTyping();
    // Judges the date typed so far; the date before the typing comes back when it is refused.
    void judgeTypedDate();
    void setRefused(bool on);
    int sectionKind(int index) const; // 0 day, 1 month, 2 year

    bool typing_ = false;
    bool sectionJustFull_ = false;
    int section_ = 0;
    QString buffer_;
    int parts_[3] = {1, 1, 2000}; // day, month, year being typed
    bool typedSomething_ = false;  // a section got digits since the typing started
    QDate beforeTyping_;           // the date shown when the typing started
    bool refusesAfterToday_ = false;
    bool refused_ = false;
    bool reverting_ = false;

    QCheckBox *check_;
    QDateEdit *edit_;
    QVariant last_;
};
