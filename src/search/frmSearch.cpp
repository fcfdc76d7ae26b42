#include "search/frmSearch.h"

#include "frame/frmMain.h"
#include "frame/mnuINI.h"
#include "frame/mnuMain.h"
#include "platform/Twips.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {
QPointer<frmSearch> &instance() {
    static QPointer<frmSearch> w;
    return w;
}
} // namespace

frmSearch *frmSearch::Instance() { return instance(); }

frmSearch *frmSearch::Load() {
    if (!instance()) {
        instance() = new frmSearch();
        if (frmMain *main = frmMain::Instance()) {
            QMdiSubWindow *frame = main->mdiArea->addSubWindow(instance());
            frame->resize(Twips::toPixels(13000), Twips::toPixels(10000));
            frame->hide();
        }
    }
    return instance();
}

frmSearch::frmSearch() {
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Vantrel: Search"));
}

QMdiSubWindow *frmSearch::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

void frmSearch::Show() {
    if (QMdiSubWindow *frame = subWindow()) {
        frame->show();
        frame->raise();
    }
    show();
}

void frmSearch::Form_QueryUnload(int &Cancel, int /*UnloadMode*/) {
    QWidget *frame = subWindow() ? static_cast<QWidget *>(subWindow()) : this;
    frame->hide();
    Cancel = 1;
    if (!mnuMain::State().OriginalOpen) {
        if (frmMain *main = frmMain::Instance()) {
            main->ToolbarButton(2)->setEnabled(true);
            main->mnuSearchSt->setEnabled(true);
        }
    }
    mnuINI::WriteIni(QStringLiteral("Size"), QStringLiteral("SearchHeight"),
                     QString::number(qRound64(Twips::fromPixels(frame->height()))), mnuMain::SettingsPath());
}

void frmSearch::closeEvent(QCloseEvent *event) {
    int cancel = 0;
    Form_QueryUnload(cancel, 0);
    if (cancel)
        event->ignore();
    else
        event->accept();
}
