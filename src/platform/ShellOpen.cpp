/*
 * Routes every open request either to a replaceable handler or to the desktop. ShellOpen checks
 * the handler kept in a function-local static first. Only when none is set does it turn the target
 * into an address with ShellUrl and pass that to QDesktopServices.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace {
std::function<bool(const QString &)> &handler()
{
    static std::function<bool(const QString &)> h;
    return h;
}
} // namespace

void SetShellOpenHandler(std::function<bool(const QString &)> h)
{
    handler() = std::move(h);
}

QUrl ShellUrl(const QString &target)
{
    // A scheme is two or more letters before the colon, so "C:\..." stays a path.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):\\s*(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = scheme.match(target);
    if (m.hasMatch())
        return QUrl(m.captured(1) + QLatin1Char(':') + m.captured(2), QUrl::TolerantMode);
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("https://") + target, QUrl::TolerantMode);
    return QUrl::fromLocalFile(target);
}

bool ShellOpen(const QString &target)
{
    if (handler())
        return handler()(target);
    const QUrl url = ShellUrl(target);
    // An address that QUrl rejects never reaches the desktop, and the call returns false without
    // trying.
    return url.isValid() && QDesktopServices::openUrl(url);
}
