/*
 * Keeps what the program knows about itself in function-local statics, so each value is made at
 * its first use and shared by every caller. The program folder is the executable's folder unless
 * SetProgramFolder stored a non-empty override, and ProgramFile and PreviousInstance both build on
 * it. PreviousInstance decides once per process by trying a lock file whose name comes from a hash
 * of the folder's canonical path. EndProgram runs an installed handler before it flushes output
 * and exits.
 */
#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef VANTREL_VERSION_MAJOR
#error "the build must define the version"
#endif

namespace {
QString &folderOverride()
{
    static QString f;
    return f;
}
QString &title()
{
    static QString t = QStringLiteral("Vantrel");
    return t;
}
std::function<void()> &endHandler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

QString AppInfo::ProgramFolder()
{
    // An empty override means none, so setting an empty folder brings back the executable's
    // folder.
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QCoreApplication::applicationDirPath();
}

void AppInfo::SetProgramFolder(const QString &folder)
{
    folderOverride() = folder;
}

QString AppInfo::ProgramFile(const QString &name)
{
    return QDir(ProgramFolder()).filePath(name);
}

int AppInfo::VersionMajor() { return VANTREL_VERSION_MAJOR; }
int AppInfo::VersionMinor() { return VANTREL_VERSION_MINOR; }
int AppInfo::VersionRevision() { return VANTREL_VERSION_PATCH; }

QString AppInfo::VersionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor()).arg(VersionMinor()).arg(VersionRevision());
}

QString AppInfo::Title() { return title(); }
void AppInfo::SetTitle(const QString &t) { title() = t; }

bool AppInfo::PreviousInstance()
{
    // The lambda runs only at the first call, so later calls give the first answer even if the
    // program folder changes afterwards.
    static const bool previous = [] {
        QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (dir.isEmpty() || !QDir(dir).exists())
            dir = QDir::tempPath();
        // The name uses the first 16 hex digits of the SHA-1 of the canonical folder path, so
        // installs in different folders take different locks.
        const QByteArray key = QCryptographicHash::hash(QDir(ProgramFolder()).canonicalPath().toUtf8(),
                                                        QCryptographicHash::Sha1).toHex().left(16);
        // Held for the life of the process; the lock file names the holder's process,
        // so a lock left by a crashed instance is taken over.
        static std::unique_ptr<QLockFile> lock =
            std::make_unique<QLockFile>(QDir(dir).filePath(QStringLiteral("vantrel-%1.lock").arg(QString::fromLatin1(key))));
        lock->setStaleLockTime(0);
        // tryLock(0) returns at once; if it fails, another process holds the lock, and the answer
        // is true.
        return !lock->tryLock(0);
    }();
    return previous;
}

void AppInfo::EndProgram()
{
    // A handler that returns still leads to the exit below; only one that throws or leaves by some
    // other way stops it.
    if (endHandler()) {
        endHandler()();
    }
    std::fflush(nullptr);
    std::exit(0);
}

void AppInfo::SetEndHandler(std::function<void()> handler)
{
    // Replaces any earlier handler; an empty function removes it.
    endHandler() = std::move(handler);
}
