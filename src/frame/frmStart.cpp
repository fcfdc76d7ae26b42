/*
 * Builds a frameless splash window laid out in twips: a framed box, three pictures, separator
 * lines, a shadowed product name, the version, the contact lines and a notice. The word labels are
 * then relabelled through mnuMain::LabelWidgets in the language that the settings name. The
 * constructor centres the window on the primary screen and runs Form_Load. Only afterwards does it
 * start the 2500 ms timer, and only if Form_Load did not end the program. Form_Load either lays
 * the site logo over everything (VEZ on) or checks language.mdb and fills in the version. On
 * timeout, tmrStart_Timer loads and shows the main window and closes the splash, which deletes
 * itself.
 */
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
    // Closing frees the splash: mnuMain::Main creates it with new, gives it no parent and keeps no
    // pointer, so the close() in tmrStart_Timer is what releases it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::toPixels(7530), Twips::toPixels(5100));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
    setPalette(pal);

    auto *fraStart = new QFrame(this);
    fraStart->setObjectName(QStringLiteral("fraStart"));
    fraStart->setFrameShape(QFrame::Box);
    fraStart->setGeometry(Twips::toRect(120, 1000, 7290, 3960));

    // Pictures: the program's sign beside the name, a photograph, the maker's sign.
    const auto picture = [this](const char *name, const QPixmap &pixmap, double left, double top, double width,
                                double height) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(Twips::toRect(left, top, width, height));
        // The pixmap is scaled to the label's pixel size, so this must follow setGeometry.
        // KeepAspectRatio can leave margins, and the centre alignment splits them evenly.
        label->setPixmap(pixmap.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    Picture1 = picture("Picture1", Pictures::Draw(Pictures::Kind::Program, 64), 360, 150, 900, 720);
    Picture2 = picture("Picture2", Pictures::SplashPhoto(QSize(Twips::toPixels(2100), Twips::toPixels(3000))), 5160,
                       1290, 2100, 3000);
    Picture2->setFrameShape(QFrame::Panel);
    Picture2->setFrameShadow(QFrame::Sunken);
    Picture3 = picture("Picture3", Pictures::Draw(Pictures::Kind::Align, 32), 360, 4440, 420, 420);

    // Lines: under the name, under the version, between the contact lines and the photograph,
    // and above the notice.
    const auto line = [this](const char *name, double left, double top, double width, double height) {
        auto *l = new QFrame(this);
        l->setObjectName(QLatin1String(name));
        // The orientation follows the shape. Line1, at 7290 x 60 twips, is wider than high and
        // becomes HLine; Line3, at 60 x 3000, becomes VLine.
        l->setFrameShape(width > height ? QFrame::HLine : QFrame::VLine);
        l->setFrameShadow(QFrame::Sunken);
        l->setGeometry(Twips::toRect(left, top, width, height));
        return l;
    };
    line("Line1", 120, 900, 7290, 60);
    line("Line2", 360, 1680, 4560, 60);
    line("Line3", 4980, 1290, 60, 3000);
    line("Line4", 360, 4350, 4560, 60);

    // The same text is drawn twice, 45 twips apart. This lighter copy sits at 1440/180, left of
    // and below the darker one at 1485/135. Because it is created first, it lies underneath and
    // shows as a shadow.
    lblName_1 = NewTwipsLabel(this, QStringLiteral("lblName_1"), QStringLiteral("Vantrel"), 1440, 180, 4020, 630, 26.25, true);
    lblName_1->setStyleSheet(QStringLiteral("color: #9aa7b8;"));
    lblName_0 = NewTwipsLabel(this, QStringLiteral("lblName_0"), QStringLiteral("Vantrel"), 1485, 135, 4020, 630, 26.25, true);
    lblName_0->setStyleSheet(QStringLiteral("color: #1f3a5f;"));
    lblInfo_1 = NewTwipsLabel(this, QStringLiteral("lblInfo_1"), QStringLiteral("Version:"), 1440, 1200, 1500, 400, 14.25, true);
    lblVersion_0 = NewTwipsLabel(this, QStringLiteral("lblVersion_0"), QStringLiteral("Version"), 3000, 1200, 1900, 400, 14.25, true);

    // The maker's contact lines (placeholders of the maker's own data).
    constexpr double left = 360, valueLeft = 1440, lineHeight = 240;
    // Every contact label takes lineHeight (240 twips) as its height.
    const auto contact = [this](const char *name, const QString &text, double x, double top, double width) {
        return NewTwipsLabel(this, QLatin1String(name), text, x, top, width, lineHeight, 8.25, false);
    };
    contact("Label1_0", QStringLiteral("Vantrel Medical Software"), left, 1800, 4500);
    contact("Label1_1", QStringLiteral("Musterstrasse 1"), left, 2040, 4500);
    contact("Label1_2", QStringLiteral("12345 Musterstadt"), left, 2280, 4500);
    const struct {
        const char *labelName;
        const char *word;
        const char *valueName;
        const char *value;
    } numbers[] = {{"lblInfo_6", "Phone:", "lblPhone", "+49 (0)000 000000"},
                   {"lblInfo_7", "Mobile:", "lblMobile", "+49 (0)000 0000000"},
                   {"lblInfo_8", "Fax:", "lblFax", "+49 (0)000 000001"}};
    // Collects the labels whose words are to be translated, each paired with its object name as
    // the label key. The contact values are left out.
    QList<std::pair<QWidget *, QString>> words{{lblInfo_1, QStringLiteral("lblInfo_1")}};
    double top = 2640;
    for (const auto &n : numbers) {
        // The word label is valueLeft - left = 1080 twips wide, so it ends where its value starts
        // at 1440.
        words.append({contact(n.labelName, QLatin1String(n.word), left, top, valueLeft - left), QLatin1String(n.labelName)});
        contact(n.valueName, QLatin1String(n.value), valueLeft, top, 3400);
        top += lineHeight;
    }
    // The three number lines sit at tops 2640, 2880 and 3120, which leaves top at 3360. The extra
    // 120 puts E-Mail at 3480 and Internet at 3720.
    top += 120;
    words.append({contact("lblInfo_9", QStringLiteral("E-Mail:"), left, top, valueLeft - left), QStringLiteral("lblInfo_9")});
    LblShell1_0 = contact("LblShell1_0", QStringLiteral("info@vantrel.example"), valueLeft, top, 3400);
    top += lineHeight;
    words.append({contact("lblInfo_10", QStringLiteral("Internet:"), left, top, valueLeft - left), QStringLiteral("lblInfo_10")});
    LblShell2 = contact("LblShell2", QStringLiteral("www.vantrel.example"), valueLeft, top, 3400);
    // Shown as links, but on the splash a click does nothing.
    for (QLabel *link : {LblShell1_0, LblShell2}) {
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        link->setStyleSheet(QStringLiteral("color: #1a4f9c;"));
        // With no text interaction, the labels do not react to clicks or selection.
        link->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    QLabel *notice = contact("Label1_3", QStringLiteral("DICOM study splitting"), 900, 4530, 4000);

    // The words of the splash in the language of Settings.ini (the contact data are the
    // maker's and stay as they are).
    words.append({notice, QStringLiteral("Label1_3")});
    // Each widget's current text is passed as its default. A key that is missing, or a label
    // database that cannot be read, therefore leaves the English text in place.
    mnuMain::LabelWidgets(words);

    picVEZ = new QLabel(this);
    picVEZ->setObjectName(QStringLiteral("picVEZ"));
    // The logo covers the whole window, starting 45 twips left of it. It stays hidden unless
    // Form_Load shows it and raises it above every other child.
    picVEZ->setGeometry(Twips::toPixels(-45), 0, Twips::toPixels(7530), Twips::toPixels(5100));
    picVEZ->setPixmap(Pictures::SiteLogo(QSize(500, picVEZ->height())));
    picVEZ->hide();

    tmrStart = new QTimer(this);
    tmrStart->setObjectName(QStringLiteral("tmrStart"));
    tmrStart->setInterval(2500);
    connect(tmrStart, &QTimer::timeout, this, &frmStart::tmrStart_Timer);

    // Moves the window so that its centre lands on the centre of the primary screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    // Form_Load runs before the timer starts. If it set ended_, the timer never fires and the main
    // window is never loaded from here.
    Form_Load();
    if (!ended_)
        tmrStart->start();
}

void frmStart::Form_Load()
{
    const QString vez = mnuINI::ReadIni(QStringLiteral("Settings"), QStringLiteral("VEZ"), QStringLiteral("0"),
                                        mnuMain::SettingsPath(), 256);
    // The check is on the text, so any value other than exactly "0" turns the site logo on, "00"
    // included.
    if (vez != QLatin1String("0")) {
        picVEZ->show();
        picVEZ->raise();
        // In VEZ mode the load stops here: language.mdb is not checked and the version label is
        // not filled.
        return;
    }
    if (!QFileInfo::exists(AppInfo::ProgramFile(QStringLiteral("language.mdb")))) {
        MsgBox(QStringLiteral("Language.mdb not available"), MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
        // ended_ is set before EndProgram, so that the constructor can see it and skip the timer.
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
        // When Load gives nullptr, nothing is shown, but the splash still closes below.
        if (frmMain *main = frmMain::Load())
            main->show();
    } catch (...) {
    }
    try {
        close();
    } catch (...) {
    }
}
