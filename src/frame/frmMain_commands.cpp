// The main window's commands: Search Study, New Study, Auto Align, Help and Info from the
// menu and the toolbar, and Change from the Image menus.
#include "frame/frmMain.h"

#include "frame/frmInfo.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"
#include "platform/ShellOpen.h"
#include "search/frmSearch.h"
#include "workspace/StudyForm.h"
#include "workspace/frmChange.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Runs a command; an error that reaches it is logged with the status text and shown.
template<typename Command>
void runTrapped(const frmMain *main, const QString &procedure, Command &&command) {
    try {
        command();
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), main->StatusText(), procedure);
    } catch (const std::exception &e) {
        mnuMain::ReportError(ErrorNumber::DatabaseError, QString::fromLocal8Bit(e.what()), main->StatusText(), procedure);
    }
}

} // namespace

void frmMain::wireCommands() {
    connect(mnuSearchSt, &QAction::triggered, this, &frmMain::mnuSearchSt_Click);
    connect(mnuNewSt, &QAction::triggered, this, &frmMain::mnuNewSt_Click);
    connect(mnuHelp, &QAction::triggered, this, &frmMain::mnuHelp_Click);
    connect(mnuInfo, &QAction::triggered, this, &frmMain::mnuInfo_Click);
    connect(mnuChange, &QAction::triggered, this, &frmMain::mnuChange_Click);
    connect(mnuChange2, &QAction::triggered, this, &frmMain::mnuChange2_Click);
}

void frmMain::CommandButtonClick(int index) {
    runTrapped(this, QStringLiteral("Toolbar_ButtonClick"), [this, index] {
        switch (index) {
        case 2:
            // The search window was hidden, not unloaded: its criteria and results are still there.
            frmSearch::Load()->Show();
            ToolbarButton(2)->setEnabled(false);
            mnuSearchSt->setEnabled(false);
            break;
        case 3:
            NewStudyForm();
            break;
        case 4:
            mnuAlign_Click();
            break;
        case 7:
            mnuHelp_Click();
            break;
        case 8:
            frmInfo::ShowModal();
            break;
        default:
            break;
        }
    });
}

void frmMain::mnuSearchSt_Click() { Toolbar_ButtonClick(2); }

void frmMain::mnuNewSt_Click() { Toolbar_ButtonClick(3); }

void frmMain::mnuHelp_Click() {
    runTrapped(this, QStringLiteral("mnuHelp_Click"), [this] {
        const bool german = mnuMain::State().Language == QLatin1String("Deutsch");
        const QString manual = AppInfo::ProgramFile(german ? QStringLiteral("Manual_Deutsch.pdf") : QStringLiteral("Manual.pdf"));
        // The path goes to the desktop as one document, blanks and all; no command line is built.
        if (!QFileInfo(manual).isFile()) {
            MsgBox(mnuMain::Label(QStringLiteral("Help_NoManual"), QStringLiteral("The manual was not found:"), QStringLiteral("mnuHelp_Click")) +
                       QStringLiteral("\r\n") + QDir::toNativeSeparators(manual),
                   MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
            return;
        }
        if (!ShellOpen(manual))
            MsgBox(mnuMain::Label(QStringLiteral("Help_NotOpened"), QStringLiteral("The manual could not be opened:"), QStringLiteral("mnuHelp_Click")) +
                       QStringLiteral("\r\n") + QDir::toNativeSeparators(manual),
                   MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
    });
}

void frmMain::mnuInfo_Click() {
    runTrapped(this, QStringLiteral("mnuInfo_Click"), [] { frmInfo::ShowModal(); });
}

void frmMain::mnuChange_Click() {
    runTrapped(this, QStringLiteral("mnuChange_Click"), [this] {
        if (!mnuMain::CommandRefused(mnuMain::State().ActiveForm))
            frmChange::ShowModal(this);
    });
}

void frmMain::mnuChange2_Click() { mnuChange_Click(); }
