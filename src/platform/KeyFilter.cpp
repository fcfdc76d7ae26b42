#include "platform/KeyFilter.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

KeyFilter::KeyFilter(QWidget *field, Filter filter, int maxLength)
    : QObject(field), filter_(std::move(filter)), maxLength_(maxLength) {}

KeyFilter *KeyFilter::Install(QWidget *field, Filter filter, int maxLength) {
    auto *keyFilter = new KeyFilter(field, std::move(filter), maxLength);
    field->installEventFilter(keyFilter);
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
    const bool typesCharacter = result >= 32 && result != 127;
    if (edit && typesCharacter && maxLength_ > 0 &&
        edit->text().size() - edit->selectedText().size() >= maxLength_)
        return true;
    if (result != code && edit) {
        if (result == 8)
            edit->backspace();
        else
            edit->insert(QString(QChar(result)));
        return true;
    }
    return false;
}
