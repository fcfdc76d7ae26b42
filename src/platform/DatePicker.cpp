#include "platform/DatePicker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLocale>

namespace {
// The locale's short date with a four-digit year.
QString displayFormat() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}
} // namespace

DatePicker::DatePicker(QWidget *parent)
    : QWidget(parent), check_(new QCheckBox(this)), edit_(new QDateEdit(QDate::currentDate(), this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(check_);
    layout->addWidget(edit_, 1);
    check_->setObjectName(QStringLiteral("check"));
    edit_->setObjectName(QStringLiteral("date"));
    edit_->setCalendarPopup(true);
    edit_->setDisplayFormat(displayFormat());
    edit_->setMinimumDate(QDate(1753, 1, 1));
    edit_->setMaximumDate(QDate(9999, 12, 31));
    edit_->setEnabled(false);
    setFocusProxy(edit_);
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        edit_->setEnabled(on);
        emitIfChanged();
    });
    connect(edit_, &QDateEdit::dateChanged, this, [this] { emitIfChanged(); });
    last_ = Value();
}

QVariant DatePicker::Value() const { return check_->isChecked() ? QVariant(edit_->date()) : QVariant(); }

void DatePicker::setValue(const QVariant &value) {
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    if (date.isValid() && date >= edit_->minimumDate() && date <= edit_->maximumDate()) {
        {
            const QSignalBlocker block(this);
            edit_->setDate(date);
            check_->setChecked(true);
        }
        emitIfChanged();
    } else {
        check_->setChecked(false);
    }
}

bool DatePicker::isNull() const { return !check_->isChecked(); }
bool DatePicker::Checked() const { return check_->isChecked(); }
void DatePicker::setChecked(bool on) { check_->setChecked(on); }
QDate DatePicker::date() const { return edit_->date(); }

void DatePicker::emitIfChanged() {
    if (signalsBlocked())
        return;
    const QVariant now = Value();
    if (now == last_)
        return;
    last_ = now;
    emit Change();
}
