#pragma once
// DatePicker: a date field with a check box. Ticked, its value is the date shown; unticked,
// its value is Null (an invalid QVariant) and the date part is greyed but keeps its date, so
// ticking again brings it back. Every change of the value (tick, untick, another date,
// by the operator or the program) emits Change once.
//
// The date is shown with numbers in the order of the default locale (dd.MM.yyyy in German).
// Typed digits fill day, month and year section by section, with or without separators: a
// section ends when it is full (two digits, four for the year) or at a separator; a separator
// right after a full section only confirms it. A typed date that does not exist is not shown.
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

signals:
    void Change();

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
    int sectionKind(int index) const; // 0 day, 1 month, 2 year

    bool typing_ = false;
    bool sectionJustFull_ = false;
    int section_ = 0;
    QString buffer_;
    int parts_[3] = {1, 1, 2000}; // day, month, year being typed

    QCheckBox *check_;
    QDateEdit *edit_;
    QVariant last_;
};
