#include "platform/DatePicker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace {
bool isSeparator(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char(' ') ||
           c == QLatin1Char(',');
}
} // namespace

QString DatePicker::DisplayFormat() {
    // The order of day, month and year and the separator of the locale's short date, each
    // shown with numbers: two digits for day and month, four for the year.
    const QString shortFormat = QLocale().dateFormat(QLocale::ShortFormat);
    QString order;
    QChar separator;
    for (int i = 0; i < shortFormat.size(); ++i) {
        const QChar c = shortFormat.at(i);
        if (c == QLatin1Char('\'')) { // quoted text
            const int end = shortFormat.indexOf(QLatin1Char('\''), i + 1);
            i = end < 0 ? shortFormat.size() : end;
            continue;
        }
        if ((c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) && !order.contains(c)) {
            // A day written by name (ddd, dddd) is the weekday, not a section of the date.
            if (c == QLatin1Char('d') && shortFormat.mid(i, 3) == QLatin1String("ddd")) {
                while (i + 1 < shortFormat.size() && shortFormat.at(i + 1) == c)
                    ++i;
                continue;
            }
            order += c;
        } else if (!c.isLetter() && separator.isNull() && !order.isEmpty() && isSeparator(c)) {
            separator = c;
        }
    }
    const bool monthByName = shortFormat.contains(QLatin1String("MMM"));
    if (order.size() != 3)
        order = QStringLiteral("dMy");
    if (separator.isNull() || (separator == QLatin1Char(' ') && monthByName) || separator == QLatin1Char(','))
        separator = QLatin1Char('/');
    QStringList sections;
    for (const QChar c : order)
        sections << (c == QLatin1Char('d') ? QStringLiteral("dd") : c == QLatin1Char('M') ? QStringLiteral("MM")
                                                                                           : QStringLiteral("yyyy"));
    return sections.join(separator);
}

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
    edit_->setDisplayFormat(DisplayFormat());
    edit_->installEventFilter(this);
    // A click on another section while the field has the focus starts the typing there.
    if (auto *inner = edit_->findChild<QLineEdit *>())
        inner->installEventFilter(this);
    edit_->setMinimumDate(QDate(1753, 1, 1));
    edit_->setMaximumDate(QDate(9999, 12, 31));
    edit_->setEnabled(false);
    setFocusProxy(edit_);
    connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        edit_->setEnabled(on);
        if (!on)
            setRefused(false);
        emitIfChanged();
    });
    connect(edit_, &QDateEdit::dateChanged, this, [this] {
        if (!reverting_)
            setRefused(false);
        emitIfChanged();
    });
    last_ = Value();
}

QVariant DatePicker::Value() const { return check_->isChecked() ? QVariant(edit_->date()) : QVariant(); }

void DatePicker::setValue(const QVariant &value) {
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    setRefused(false);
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

// ---- typing ------------------------------------------------------------------------

int DatePicker::sectionKind(int index) const {
    switch (edit_->sectionAt(index)) {
    case QDateTimeEdit::DaySection: return 0;
    case QDateTimeEdit::MonthSection: return 1;
    default: return 2;
    }
}

void DatePicker::setRefused(bool on) {
    if (refused_ == on)
        return;
    refused_ = on;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, on ? QColor(255, 0, 0) : this->palette().color(QPalette::Base));
    edit_->setPalette(palette);
}

void DatePicker::startTyping() {
    typing_ = true;
    sectionJustFull_ = false;
    typedSomething_ = false;
    beforeTyping_ = edit_->date();
    buffer_.clear();
    section_ = std::clamp(edit_->currentSectionIndex(), 0, edit_->sectionCount() - 1);
    const QDate shown = edit_->date();
    parts_[0] = shown.day();
    parts_[1] = shown.month();
    parts_[2] = shown.year();
}

void DatePicker::stopTyping() {
    if (typing_ && !buffer_.isEmpty())
        endSection();
    if (typing_ && typedSomething_)
        judgeTypedDate();
    typing_ = false;
    buffer_.clear();
}

void DatePicker::judgeTypedDate() {
    typedSomething_ = false;
    const QDate typed(parts_[2], parts_[1], parts_[0]);
    std::optional<Refusal> why;
    if (!typed.isValid() || typed < edit_->minimumDate() || typed > edit_->maximumDate())
        why = Refusal::NoSuchDate;
    else if (refusesAfterToday_ && typed > QDate::currentDate())
        why = Refusal::AfterToday;
    if (!why) {
        edit_->setDate(typed);
        setRefused(false);
        return;
    }
    // The text as the operator typed it, in the field's own format.
    QString text = edit_->displayFormat();
    text.replace(QLatin1String("yyyy"), QStringLiteral("%1").arg(parts_[2], 4, 10, QLatin1Char('0')));
    text.replace(QLatin1String("MM"), QStringLiteral("%1").arg(parts_[1], 2, 10, QLatin1Char('0')));
    text.replace(QLatin1String("dd"), QStringLiteral("%1").arg(parts_[0], 2, 10, QLatin1Char('0')));
    reverting_ = true;
    edit_->setDate(beforeTyping_);
    reverting_ = false;
    setRefused(true);
    emit EntryRefused(text, *why);
}

// Takes the digits typed into the current section and moves on to the next one. The date is
// shown as soon as day, month and year form a date that exists.
void DatePicker::endSection() {
    const int kind = sectionKind(section_);
    const bool lastSection = section_ + 1 >= edit_->sectionCount();
    const bool hadDigits = !buffer_.isEmpty();
    if (!buffer_.isEmpty()) {
        typedSomething_ = true;
        int value = buffer_.toInt();
        if (kind == 2 && buffer_.size() <= 2) {
            // A two-digit year: the last hundred years up to this one.
            const int thisYear = QDate::currentDate().year();
            value += thisYear / 100 * 100;
            if (value > thisYear)
                value -= 100;
        }
        parts_[kind] = value;
        buffer_.clear();
        const QDate date(parts_[2], parts_[1], parts_[0]);
        if (date.isValid() && date >= edit_->minimumDate() && date <= edit_->maximumDate())
            edit_->setDate(date);
    }
    if (section_ + 1 < edit_->sectionCount())
        ++section_;
    edit_->setCurrentSectionIndex(section_);
    sectionJustFull_ = false;
    // The last section ends the date: it is taken, or refused, as a whole.
    if (lastSection && hadDigits) {
        judgeTypedDate();
        typing_ = false;
    }
}

bool DatePicker::typeDigit(int digit) {
    const int kind = sectionKind(section_);
    buffer_ += QChar(QLatin1Char('0' + digit));
    const int width = kind == 2 ? 4 : 2;
    // A first digit that no second digit can follow (day 4 to 9, month 2 to 9) is the whole section.
    const bool whole = buffer_.size() == 1 && ((kind == 0 && digit > 3) || (kind == 1 && digit > 1));
    if (buffer_.size() >= width || whole) {
        const bool last = section_ + 1 >= edit_->sectionCount();
        endSection();
        sectionJustFull_ = !last;
        if (last)
            typing_ = false; // the date is complete; more digits start the last section again
    }
    return true;
}

void DatePicker::typeSeparator() {
    if (!buffer_.isEmpty()) {
        endSection();
        return;
    }
    if (sectionJustFull_) {
        // Confirms the section that just ended full.
        sectionJustFull_ = false;
        return;
    }
    endSection(); // keeps the section's value and moves on
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event) {
    if (watched != edit_) {
        // A click ends the typing as leaving the field does: what was typed is judged.
        if (event->type() == QEvent::MouseButtonPress)
            stopTyping();
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        typing_ = false;
        buffer_.clear();
        break;
    case QEvent::MouseButtonPress:
        stopTyping();
        break;
    case QEvent::FocusOut:
        stopTyping();
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            break;
        if (text.size() == 1 && (text.at(0).isDigit() || isSeparator(text.at(0)))) {
            if (edit_->isReadOnly() || !edit_->isEnabled())
                return true;
            if (!typing_)
                startTyping();
            if (text.at(0).isDigit())
                typeDigit(text.at(0).digitValue());
            else
                typeSeparator();
            return true;
        }
        // Any other key ends the typing; Enter and Tab take what was typed first.
        stopTyping();
        // Tab leaves the field, as in every other field, instead of walking its sections.
        if (key->key() == Qt::Key_Tab)
            edit_->setCurrentSectionIndex(edit_->sectionCount() - 1);
        else if (key->key() == Qt::Key_Backtab)
            edit_->setCurrentSectionIndex(0);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
