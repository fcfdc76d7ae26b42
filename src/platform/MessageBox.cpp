/*
 * Turns a style code into a modal Qt message box, or hands the call to an installed handler, and
 * maps the pressed button back to a result code.
 */
#include "platform/MessageBox.h"

#include "platform/AppInfo.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::function<int(const MsgBoxCall &)> &handler()
{
    // Empty until SetMsgBoxHandler sets it; while empty, MsgBox shows real boxes.
    static std::function<int(const MsgBoxCall &)> h;
    return h;
}

struct ButtonMap {
    QMessageBox::StandardButton button;
    int result;
};
} // namespace

void SetMsgBoxHandler(std::function<int(const MsgBoxCall &)> h)
{
    handler() = std::move(h);
}

int MsgBox(const QString &prompt, int style, const QString &title)
{
    using namespace MsgBoxStyle;
    using namespace MsgBoxResult;
    // The title is resolved first, so a handler sees it as a box would show it.
    MsgBoxCall call{prompt, style, title.isEmpty() ? AppInfo::Title() : title};
    if (handler())
        return handler()(call);

    QList<ButtonMap> buttons;
    // The low three bits pick the buttons and bits 4 to 6 the icon: vbYesNo + vbQuestion is 36, so
    // 36 & 7 gives 4 and 36 & 0x70 gives 32; unknown sets fall back to OK alone.
    switch (style & 7) {
    case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
    case vbAbortRetryIgnore:
        buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
        break;
    case vbYesNoCancel:
        buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
        break;
    case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
    case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
    default: buttons = {{QMessageBox::Ok, vbOK}}; break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0x70) {
    case vbCritical: icon = QMessageBox::Critical; break;
    case vbQuestion: icon = QMessageBox::Question; break;
    case vbExclamation: icon = QMessageBox::Warning; break;
    case vbInformation: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox box(icon, call.title, prompt, QMessageBox::NoButton, QApplication::activeWindow());
    QMessageBox::StandardButtons set;
    for (const ButtonMap &b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    const int defaultIndex = (style & vbDefaultButton2) ? 1 : 0;
    // With a single button there is no second one to make default.
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].button);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const ButtonMap &b : buttons) {
        if (b.button == pressed)
            return b.result;
    }
    // Closed by the window system: the answer of the cancelling button, or the only one.
    for (const ButtonMap &b : buttons) {
        if (b.result == vbCancel || b.result == vbNo)
            return b.result;
    }
    // Every branch above sets at least one button, so first() is never taken from an empty list.
    return buttons.first().result;
}
