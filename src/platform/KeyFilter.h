#pragma once
// KeyFilter: a field's key-press filter. It sees every typed character before the field
// does, as its character code (Backspace is 8), and returns the code to let through,
// another code to type instead, or 0 to drop the key. Keys that type no character
// (arrows, Delete, Home, function keys) and Enter, Tab and Esc, which belong to the
// dialog, are not filtered.
//
// A typing limit (maxLength > 0) drops a typed character when the text would grow past
// it; unlike QLineEdit::setMaxLength it never cuts a text that the program puts into the
// field.
#include <QObject>
#include <QValidator>
#include <functional>

class QLineEdit;
class QWidget;

class KeyFilter : public QObject {
    Q_OBJECT
public:
    using Filter = std::function<int(int keyAscii)>;

    // Installs a filter on the field (for a combo box, also on its edit field); the filter
    // object belongs to the field.
    static KeyFilter *Install(QWidget *field, Filter filter, int maxLength = 0);

    // Filters used by several windows.
    static int DigitsOnly(int keyAscii);       // "0" to "9" and Backspace
    static int DigitsAndDot(int keyAscii);     // "0" to "9", "." and Backspace
    static int NothingTyped(int keyAscii);     // every character dropped

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyFilter(QWidget *field, Filter filter, int maxLength);
    Filter filter_;
    int maxLength_;
};

// FieldValidator: what a text field takes, however the text enters it: typed, pasted
// (Ctrl+V, Shift+Insert, the middle button), dropped or composed by an input method. A
// change that would bring in a character the field does not take, a character outside
// Latin-1, a line break, or more than maxLength characters (when maxLength > 0) is
// refused whole: the field keeps the text it had, and the refusal handler is told why and
// which characters. A text that the program itself puts into the field is never changed.
class FieldValidator : public QValidator {
    Q_OBJECT
public:
    enum class Refusal { Character, OutsideLatin1, TooLong };
    // allowed: whether the field takes a character (by its code); an empty function takes
    // every character. The validator belongs to the field.
    using Allowed = std::function<bool(char32_t code)>;
    using RefusalHandler = std::function<void(Refusal why, const QString &refused)>;
    static FieldValidator *Install(QLineEdit *field, Allowed allowed, int maxLength, RefusalHandler onRefused);

    State validate(QString &input, int &pos) const override;

private:
    FieldValidator(QLineEdit *field, Allowed allowed, int maxLength);
    // Why a text is refused, and the characters refused (the whole text when too long).
    bool refuses(const QString &text, Refusal *why, QString *refused) const;
    Allowed allowed_;
    int maxLength_;
    mutable QString lastRefusedInput_;
};
