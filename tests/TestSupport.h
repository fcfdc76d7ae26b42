#pragma once
// Shared helpers for the widget and unit tests: a program folder of the test's own,
// recorded message boxes, and an end of the program that can be observed.
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <stdexcept>

// Set when the tests are built with AddressSanitizer, which keeps freed memory in quarantine
// and adds shadow memory, so the process's resident size says nothing about our own use.
#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ADDRESS_SANITIZER 1
#endif
#endif

namespace TestSupport {

// A text saved as 16-bit text (UTF-16 with its byte-order mark), as some editors save an INI
// file: the program cannot read it as 8-bit text.
inline QByteArray Utf16(const QByteArray &latin1)
{
    QByteArray out("\xFF\xFE");
    for (const char c : latin1)
        out += QByteArray(1, c) + QByteArray(1, '\0');
    return out;
}

// Thrown instead of ending the test process when the program would end.
struct ProgramEnded : std::runtime_error {
    ProgramEnded() : std::runtime_error("program ended") {}
};

// Records every message box and answers them from a queue (OK / the first button when empty).
class MessageBoxes {
public:
    MessageBoxes()
    {
        SetMsgBoxHandler([this](const MsgBoxCall &call) {
            calls.append(call);
            if (seen)
                seen(call);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            switch (call.style & 7) {
            case MsgBoxStyle::vbYesNo:
            case MsgBoxStyle::vbYesNoCancel: return MsgBoxResult::vbYes;
            case MsgBoxStyle::vbRetryCancel: return MsgBoxResult::vbRetry;
            case MsgBoxStyle::vbAbortRetryIgnore: return MsgBoxResult::vbAbort;
            default: return MsgBoxResult::vbOK;
            }
        });
    }
    ~MessageBoxes() { SetMsgBoxHandler({}); }
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;

    QList<MsgBoxCall> calls;
    std::deque<int> answers;
    // Called with each box while it is up, to look at the program at that moment.
    std::function<void(const MsgBoxCall &)> seen;
};

// A fresh program folder for one test: Settings.ini, language.mdb and Log/ go here.
class ProgramFolder {
public:
    ProgramFolder()
    {
        AppInfo::SetProgramFolder(dir.path());
        AppInfo::SetEndHandler([] { throw ProgramEnded(); });
    }
    ~ProgramFolder()
    {
        AppInfo::SetProgramFolder(QString());
        AppInfo::SetEndHandler({});
    }
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return QDir(dir.path()).filePath(name); }

    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write test file");
        f.write(content);
    }
    QByteArray readFile(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Copies the label database that the build made into this folder.
    bool installLanguageDb() const
    {
        return QFile::copy(QString::fromLocal8Bit(qgetenv("VANTREL_LANGUAGE_DB")), file(QStringLiteral("language.mdb")));
    }

private:
    QTemporaryDir dir;
};

} // namespace TestSupport
