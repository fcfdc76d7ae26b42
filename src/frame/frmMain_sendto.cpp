// The main window's Send-to menu command: sends the active study window to a node.
#include "frame/frmMain.h"

#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "workspace/StudyForm.h"
#include "workspace/StudySend.h"

void frmMain::wireSendToMenu() {
    for (int k = 0; k <= 10; ++k)
        connect(mnuAlias[size_t(k)], &QAction::triggered, this, [this, k] { mnuAlias_Click(qint16(k)); });
}

void frmMain::mnuAlias_Click(qint16 Index) {
    try {
        if (Index == 0 || mnuMain::CommandRefused(mnuMain::State().ActiveForm))
            return;
        const mnuMain::BusyScope busy;
        if (Index < 0 || Index > 10)
            throw AppError(9, QStringLiteral("Subscript out of range"));
        mnuMain::AppState &s = mnuMain::State();
        const QStringList parts = mnuAlias[size_t(Index)]->data().toString().split(QLatin1Char('|'));
        if (parts.size() < 3)
            throw AppError(9, QStringLiteral("Subscript out of range"));
        // A node whose port is not a port number is named (node list key and value) before
        // anything of the window is touched.
        const qint32 port = mnuMain::PortSetting(QStringLiteral("GridNodes"), QString::number(Index), parts.at(2));
        s.TargetAET = parts.at(0);
        s.TargetHost = parts.at(1);
        s.TargetPort = QString::number(port);
        s.SendMode = 0;
        if (!s.ActiveForm)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        if (mnuMain::SendStudy(s.ActiveForm))
            MsgBox(s.MsgText[4], MsgBoxStyle::vbOKOnly, QStringLiteral("Vantrel"));
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), StatusText(), QStringLiteral("mnuAlias_click"));
    } catch (const std::exception &e) {
        mnuMain::ReportError(ErrorNumber::DicomError, QString::fromLocal8Bit(e.what()), StatusText(),
                             QStringLiteral("mnuAlias_click"));
    }
}
