#pragma once
// Every message box of the program goes through MsgBox. The style code combines one
// button set, one icon and optionally a default button, as message boxes have always
// been described: e.g. vbYesNo + vbQuestion. An empty title shows the application title.
//
// Tests install a handler that records each box and answers it, so no box is shown.
#include <QString>
#include <functional>

namespace MsgBoxStyle {
constexpr int vbOKOnly = 0;
constexpr int vbOKCancel = 1;
constexpr int vbAbortRetryIgnore = 2;
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbRetryCancel = 5;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbDefaultButton2 = 256;
}

namespace MsgBoxResult {
constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbAbort = 3;
constexpr int vbRetry = 4;
constexpr int vbIgnore = 5;
constexpr int vbYes = 6;
constexpr int vbNo = 7;
}

struct MsgBoxCall {
    QString prompt;
    int style = 0;
    QString title; // the title as shown (the application title when none was given)
};

// Shows the box (or hands it to the installed handler) and returns the button pressed.
int MsgBox(const QString &prompt, int style = MsgBoxStyle::vbOKOnly, const QString &title = QString());

// Replaces the real boxes, e.g. in tests; an empty function restores them.
void SetMsgBoxHandler(std::function<int(const MsgBoxCall &)> handler);
