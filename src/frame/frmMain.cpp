#include "frame/frmMain.h"

#include "frame/mnuMain.h"
#include "platform/AppInfo.h"

#include <QStatusBar>

namespace {
frmMain *&instance()
{
    static frmMain *w = nullptr;
    return w;
}
} // namespace

frmMain *frmMain::Instance()
{
    return instance();
}

frmMain *frmMain::Load()
{
    if (!instance()) {
        instance() = new frmMain();
        instance()->MDIForm_Load();
    }
    return instance();
}

void frmMain::Unload()
{
    delete instance();
    instance() = nullptr;
}

frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vantrel"));
    mdiArea = new QMdiArea(this);
    setCentralWidget(mdiArea);
    panel1_ = new QLabel(QStringLiteral("Vantrel"), this);
    panel2_ = new QLabel(QStringLiteral("Ready ..."), this);
    panel3_ = new QLabel(this);
    statusBar()->addWidget(panel1_);
    statusBar()->addWidget(panel2_, 1);
    statusBar()->addPermanentWidget(panel3_);
    resize(771, 602);
}

void frmMain::MDIForm_Load()
{
    mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(AppInfo::ProgramFolder());
    const QString caption = QStringLiteral("Vantrel: Version ") + AppInfo::VersionText();
    setWindowTitle(caption);
    AppInfo::SetTitle(caption);
}

void frmMain::StateBar(bool busy, const QString &text, QWidget *frm)
{
    if (busy) {
        panel2_->setText(text);
        if (frm)
            frm->setCursor(Qt::WaitCursor);
    } else {
        panel2_->setText(mnuMain::State().StatebarText[7]);
        if (frm)
            frm->setCursor(Qt::ArrowCursor);
    }
}

QString frmMain::StatusText() const
{
    return panel2_->text();
}
