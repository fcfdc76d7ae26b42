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
