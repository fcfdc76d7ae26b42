#pragma once
// DatePicker: a date field with a check box. Ticked, its value is the date shown; unticked,
// its value is Null (an invalid QVariant) and the date part is greyed but keeps its date, so
// ticking again brings it back. Every change of the value (tick, untick, another date,
// by the operator or the program) emits Change once.
#include <QDate>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QDateEdit;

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

signals:
    void Change();

private:
    void emitIfChanged();

    QCheckBox *check_;
    QDateEdit *edit_;
    QVariant last_;
};
