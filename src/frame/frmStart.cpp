#include "frame/frmStart.h"
#include "platform/TwipsLabel.h"

#include "frame/Pictures.h"
#include "frame/frmMain.h"
#include "frame/mnuINI.h"
#include "frame/mnuMain.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

frmStart::frmStart(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmStart"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::toPixels(7530), Twips::toPixels(5100));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
    setPalette(pal);

    auto *fraStart = new QFrame(this);
    fraStart->setObjectName(QStringLiteral("fraStart"));
    fraStart->setFrameShape(QFrame::Box);
    fraStart->setGeometry(Twips::toPixels(120), Twips::toPixels(1000), Twips::toPixels(7290), Twips::toPixels(3960));

    lblName_1 = NewTwipsLabel(this, QStringLiteral("lblName_1"), QStringLiteral("Vantrel"), 1440, 180, 4020, 630, 26.25, true);
    lblName_1->setStyleSheet(QStringLiteral("color: #9aa7b8;"));
    lblName_0 = NewTwipsLabel(this, QStringLiteral("lblName_0"), QStringLiteral("Vantrel"), 1485, 135, 4020, 630, 26.25, true);
    lblName_0->setStyleSheet(QStringLiteral("color: #1f3a5f;"));
    lblInfo_1 = NewTwipsLabel(this, QStringLiteral("lblInfo_1"), QStringLiteral("Version:"), 1440, 1200, 1500, 400, 14.25, true);
    lblVersion_0 = NewTwipsLabel(this, QStringLiteral("lblVersion_0"), QStringLiteral("Version"), 3000, 1200, 2500, 400, 14.25, true);
    NewTwipsLabel(this, QStringLiteral("Label1_0"), QStringLiteral("Vantrel Medical Software"), 1440, 2100, 5000, 250, 8.25, false);
    NewTwipsLabel(this, QStringLiteral("Label1_1"), QStringLiteral("Radiology Systems"), 1440, 2350, 5000, 250, 8.25, false);
    NewTwipsLabel(this, QStringLiteral("Label1_3"), QStringLiteral("DICOM study splitting"), 1440, 3700, 5000, 250, 8.25, false);

    picVEZ = new QLabel(this);
    picVEZ->setObjectName(QStringLiteral("picVEZ"));
    picVEZ->setGeometry(Twips::toPixels(-45), 0, Twips::toPixels(7530), Twips::toPixels(5100));
    picVEZ->setPixmap(Pictures::SiteLogo(QSize(500, picVEZ->height())));
    picVEZ->hide();

    tmrStart = new QTimer(this);
    tmrStart->setObjectName(QStringLiteral("tmrStart"));
    tmrStart->setInterval(2500);
    connect(tmrStart, &QTimer::timeout, this, &frmStart::tmrStart_Timer);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Form_Load();
    if (!ended_)
        tmrStart->start();
}

void frmStart::Form_Load()
{
    const QString vez = mnuINI::ReadIni(QStringLiteral("Settings"), QStringLiteral("VEZ"), QStringLiteral("0"),
                                        mnuMain::SettingsPath(), 256);
    if (vez != QLatin1String("0")) {
        picVEZ->show();
        picVEZ->raise();
        return;
    }
    if (!QFileInfo::exists(AppInfo::ProgramFile(QStringLiteral("language.mdb")))) {
        MsgBox(QStringLiteral("Language.mdb not available"), MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
        ended_ = true;
        AppInfo::EndProgram();
    }
    lblVersion_0->setText(AppInfo::VersionText());
}

void frmStart::tmrStart_Timer()
{
    // Each step runs even when the one before failed.
    try {
        tmrStart->stop();
    } catch (...) {
    }
    try {
        if (frmMain *main = frmMain::Load())
            main->show();
    } catch (...) {
    }
    try {
        close();
    } catch (...) {
    }
}
