/*
 * Keeps at most one toolkit translator installed, tracked through a QPointer in a function-local
 * static, and switches the default locale along with it.
 */
#include "frame/ProgramLanguage.h"

#include "frame/mnuINI.h"
#include "frame/mnuMain.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {
QPointer<QTranslator> &installed() {
    static QPointer<QTranslator> translator;
    return translator;
}
} // namespace

QString ProgramLanguage::FromSettings() {
    return mnuINI::ReadIni(QStringLiteral("Settings"), QStringLiteral("cboLanguage"), QStringLiteral("English"),
                           mnuMain::SettingsPath(), 256)
        .trimmed();
}

bool ProgramLanguage::Apply(const QString &language) {
    // The previous translator is removed and deleted first, so switching languages never leaves
    // two installed.
    if (QTranslator *old = installed()) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    // Any name other than Deutsch, compared ignoring case, installs no translator.
    if (language.compare(QLatin1String("Deutsch"), Qt::CaseInsensitive) != 0) {
        QLocale::setDefault(QLocale::system());
        return true;
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    // The translator is parented to the application object; its file is looked up for the German
    // locale in the toolkit's translation folder.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed() = translator;
    return true;
}
