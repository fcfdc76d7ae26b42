/*
 * Guards text fields in two ways. KeyFilter passes each key press through the filter function
 * before the field sees it, then lets the key through, drops it, or types the substitute itself.
 * FieldValidator judges the whole new text however it arrived. When the field rejects a change,
 * the refusal is reported on a later event-loop turn, and only if the field no longer holds the
 * refused text.
 */
#include "platform/KeyFilter.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

KeyFilter::KeyFilter(QWidget *field, Filter filter, int maxLength)
    : QObject(field), filter_(std::move(filter)), maxLength_(maxLength) {}

KeyFilter *KeyFilter::Install(QWidget *field, Filter filter, int maxLength) {
    auto *keyFilter = new KeyFilter(field, std::move(filter), maxLength);
    field->installEventFilter(keyFilter);
    // Key presses in an editable combo box reach its inner line edit, so the filter is installed
    // there too.
    if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(keyFilter);
    return keyFilter;
}

int KeyFilter::DigitsOnly(int keyAscii) { return (keyAscii >= '0' && keyAscii <= '9') || keyAscii == 8 ? keyAscii : 0; }

int KeyFilter::DigitsAndDot(int keyAscii) {
    return (keyAscii >= '0' && keyAscii <= '9') || keyAscii == '.' || keyAscii == 8 ? keyAscii : 0;
}

int KeyFilter::NothingTyped(int) { return 0; }

bool KeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    // Backspace maps to 8 whatever text the event carries; a press carrying several characters is
    // judged by its first one alone.
    int code = 0;
    if (key->key() == Qt::Key_Backspace)
        code = 8;
    else if (key->text().size() == 1)
        code = key->text().at(0).unicode();
    else if (key->text().isEmpty())
        return false; // no character typed
    else
        code = key->text().at(0).unicode();

    const int result = filter_(code);
    if (result == 0)
        return true;

    QLineEdit *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit)
        if (auto *combo = qobject_cast<QComboBox *>(watched))
            edit = combo->lineEdit();
    // Control codes such as Backspace and DEL do not lengthen the text, so only printable results
    // meet the limit. The selection is subtracted since typing replaces it: maxLength 5 and text
    // "12345" with "23" selected gives 3, so the key passes.
    const bool typesCharacter = result >= 32 && result != 127;
    if (edit && typesCharacter && maxLength_ > 0 &&
        edit->text().size() - edit->selectedText().size() >= maxLength_)
        return true;
    // The filter types a substitute itself and drops the original key; with no line edit to type
    // into, the original key passes unchanged.
    if (result != code && edit) {
        if (result == 8)
            edit->backspace();
        else
            edit->insert(QString(QChar(result)));
        return true;
    }
    return false;
}

FieldValidator::FieldValidator(QLineEdit *field, Allowed allowed, int maxLength)
    : QValidator(field), allowed_(std::move(allowed)), maxLength_(maxLength) {}

FieldValidator *FieldValidator::Install(QLineEdit *field, Allowed allowed, int maxLength, RefusalHandler onRefused) {
    auto *validator = new FieldValidator(field, std::move(allowed), maxLength);
    field->setValidator(validator);
    QObject::connect(field, &QLineEdit::inputRejected, validator, [field, validator, onRefused] {
        // Cleared at once, so a rejection that no new validate call preceded reads a null text and
        // reports nothing.
        const QString input = validator->lastRefusedInput_;
        validator->lastRefusedInput_ = QString();
        if (!onRefused || input.isNull())
            return;
        // Told once the field has finished with the change: an operator's change that
        // failed has been undone then, while a text the program set is kept as it is and
        // is not the operator's to be told about.
        QTimer::singleShot(0, field, [field, validator, onRefused, input] {
            Refusal why = Refusal::Character;
            QString refused;
            if (field->text() != input && validator->refuses(input, &why, &refused))
                onRefused(why, refused);
        });
    });
    return validator;
}

bool FieldValidator::refuses(const QString &text, Refusal *why, QString *refused) const {
    QString outsideLatin1, notTaken;
    // Reading code points keeps a character outside the basic plane as one code rather than two
    // halves; each refused character is listed once.
    for (const char32_t code : text.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (code > 0xFF) {
            if (!outsideLatin1.contains(character))
                outsideLatin1 += character;
        } else if (code == '\r' || code == '\n' || (allowed_ && !allowed_(code))) {
            if (!notTaken.contains(character))
                notTaken += character;
        }
    }
    // Characters outside Latin-1 win over other refused characters, and both win over length:
    // "€\n" reports only "€".
    if (!outsideLatin1.isEmpty()) {
        *why = Refusal::OutsideLatin1;
        *refused = outsideLatin1;
    } else if (!notTaken.isEmpty()) {
        *why = Refusal::Character;
        *refused = notTaken;
    } else if (maxLength_ > 0 && text.size() > maxLength_) {
        *why = Refusal::TooLong;
        *refused = text;
    } else {
        return false;
    }
    return true;
}

QValidator::State FieldValidator::validate(QString &input, int & /*pos*/) const {
    Refusal why = Refusal::Character;
    QString refused;
    // Never Intermediate: a refused change is rejected whole, and pos is left as it is.
    if (!refuses(input, &why, &refused))
        return Acceptable;
    // Kept for the rejection that follows (the field validates again while undoing).
    lastRefusedInput_ = input;
    return Invalid;
}
