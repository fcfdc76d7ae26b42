/*
 * Builds the fixed-size Info dialog: the program picture, the version, a framed block of contact
 * details and two clickable links. buildControls places every control in twips. Form_Load then
 * picks one of two faces. When VEZMode is non-zero it uses the site face, with picVEZ over
 * everything and a fixed version text; otherwise it uses the normal face with the program's
 * version text. It then sizes the dialog and relabels some captions through the label table. A
 * failure in the site face is reported and ends the load before the relabelling.
 */
#include "frame/frmInfo.h"
#include "platform/TwipsLabel.h"

#include "frame/Pictures.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/AppInfo.h"
#include "platform/ShellOpen.h"
#include "platform/Twips.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>

namespace {
// The maker's contact data.
const char *const kCompany = "Vantrel Medical Software GmbH";
const char *const kStreet = "Lindenweg 12";
const char *const kTown = "10115 Berlin";
const char *const kPhone = "+49 30 1234 5670";
const char *const kMobile = "+49 170 1234 567";
const char *const kFax = "+49 30 1234 5679";
const char *const kWebHost = "www.vantrel.example";

// The fixed version text of the site face.
const QString kSiteVersion = QStringLiteral("1.0.25");
// A fixed dialog's frame: what its outer size adds to its client area, in twips.
constexpr int kFrameWidth = 90;
// Both frame values are subtracted in setOuterSize: an outer 7605 x 5400 twips gives a client area
// of 7515 x 5055, the size buildControls starts with.
constexpr int kFrameHeight = 345;

QString mainStatusText() {
    const frmMain *main = frmMain::Instance();
    // Gives empty text when no main window exists.
    return main ? main->StatusText() : QString();
}
} // namespace

const QString frmInfo::MakerMail = QStringLiteral("support@vantrel.example");
const QString frmInfo::MakerWeb = QStringLiteral("https://www.vantrel.example");

void LinkLabel::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    // Only a left release inside the label counts as a click, so pressing and then dragging off
    // the label cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void frmInfo::ShowModal() {
    // A parentless dialog on the stack; exec blocks until it closes.
    frmInfo dialog;
    dialog.exec();
}

frmInfo::frmInfo(QWidget *parent) : QDialog(parent) {
    buildControls();
    Form_Load();
}

void frmInfo::setOuterSize(int widthTwips, int heightTwips) {
    setFixedSize(Twips::toPixels(widthTwips - kFrameWidth), Twips::toPixels(heightTwips - kFrameHeight));
}

void frmInfo::buildControls() {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // This start size is in twips; Form_Load resizes the dialog according to the mode.
    setFixedSize(Twips::toPixels(7515), Twips::toPixels(5055));

    Picture2 = new QLabel(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setPixmap(Pictures::Draw(Pictures::Kind::Program, 48));
    // The position is in twips but the size is in pixels, matching the 48 px picture.
    Picture2->setGeometry(Twips::toPixels(450), Twips::toPixels(300), 48, 48);

    lblInfo[0] = NewTwipsLabel(this, QStringLiteral("lblInfo_0"), QStringLiteral("Vantrel"), 1350, 330, 2800, 600, 18, true);
    lblInfo[0]->setStyleSheet(QStringLiteral("color: #1f3a5f;"));
    lblInfo[1] = NewTwipsLabel(this, QStringLiteral("lblInfo_1"), QStringLiteral("Version:"), 450, 1320, 1500, 360, 12, true);
    lblVersion[0] = NewTwipsLabel(this, QStringLiteral("lblVersion_0"), QStringLiteral("Version"), 1950, 1320, 2200, 360, 12, true);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setFrameShadow(QFrame::Sunken);
    Frame1->setGeometry(Twips::toPixels(450), Twips::toPixels(2115), Twips::toPixels(3705), Twips::toPixels(3480));

    Picture1 = new QLabel(Frame1);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(Pictures::Draw(Pictures::Kind::Info, 32));
    Picture1->setGeometry(Twips::toPixels(180), Twips::toPixels(210), 32, 32);
    lblInfo[2] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_2"), QStringLiteral("Support"), 780, 300, 2700, 300, 9, true);
    // The contact lines are children of Frame1, so their coordinates are relative to the frame.
    lblInfo[3] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_3"), QLatin1String(kCompany), 180, 900, 3400, 270);
    lblInfo[4] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_4"), QLatin1String(kStreet), 180, 1170, 3400, 270);
    lblInfo[5] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_5"), QLatin1String(kTown), 180, 1440, 3400, 270);

    const char *const words[] = {"Phone:", "Mobile:", "Fax:"};
    const char *const numbers[] = {kPhone, kMobile, kFax};
    for (int k = 6; k <= 8; ++k) {
        // The rows sit at 1860, 2130 and 2400 twips, one 270-twip line apart; the links below
        // reuse the 2820 and 3090 rows of their captions.
        const int top = 1860 + (k - 6) * 270;
        lblInfo[static_cast<size_t>(k)] =
            NewTwipsLabel(Frame1, QStringLiteral("lblInfo_%1").arg(k), QLatin1String(words[k - 6]), 180, top, 900, 270);
        lblNumber[static_cast<size_t>(k)] =
            NewTwipsLabel(Frame1, QStringLiteral("lblNumber_%1").arg(k), QLatin1String(numbers[k - 6]), 1080, top, 2500, 270);
    }
    lblInfo[9] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_9"), QStringLiteral("E-Mail:"), 180, 2820, 900, 270);
    lblInfo[10] = NewTwipsLabel(Frame1, QStringLiteral("lblInfo_10"), QStringLiteral("Internet:"), 180, 3090, 900, 270);

    const auto link = [this](const QString &name, const QString &text, int top) {
        auto *l = new LinkLabel(text, Frame1);
        l->setObjectName(name);
        QFont f(QStringLiteral("Tahoma"), 8);
        f.setUnderline(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: #0645ad;"));
        l->setCursor(Qt::PointingHandCursor);
        l->setGeometry(Twips::toPixels(1080), Twips::toPixels(top), Twips::toPixels(2500), Twips::toPixels(270));
        return l;
    };
    LblShell1[0] = link(QStringLiteral("LblShell1_0"), MakerMail, 2820);
    LblShell2 = link(QStringLiteral("LblShell2"), QLatin1String(kWebHost), 3090);
    // The mail link's click passes index 0, the only element of LblShell1 that is created.
    connect(LblShell1[0], &LinkLabel::clicked, this, [this] { LblShell1_Click(0); });
    connect(LblShell2, &LinkLabel::clicked, this, &frmInfo::LblShell2_Click);

    picVEZ = new QLabel(this);
    picVEZ->setObjectName(QStringLiteral("picVEZ"));
    // Slightly larger than the client area, so the site picture covers every control when shown.
    picVEZ->setGeometry(0, 0, Twips::toPixels(7530), Twips::toPixels(5100));
    picVEZ->setPixmap(Pictures::SiteLogo(picVEZ->size()));
    picVEZ->hide();
}

void frmInfo::Form_Load() {
    mnuMain::AppState &s = mnuMain::State();
    try {
        if (s.VEZMode != 0) {
            const QString icon = AppInfo::ProgramFile(QStringLiteral("VEZ.ico"));
            if (QFileInfo::exists(icon)) {
                QImageReader reader(icon);
                // A missing icon file is skipped; a file that exists but cannot be read raises
                // error 481 and aborts the load.
                if (reader.read().isNull())
                    throw AppError(481, QStringLiteral("Invalid picture"));
                setWindowIcon(QIcon(icon));
            }
            lblVersion[0]->setText(kSiteVersion);
            setOuterSize(7605, 5400);
            picVEZ->show();
            // Raised so it lies above the controls created after it.
            picVEZ->raise();
        } else {
            // An outer 4665 x 6375 twips gives a client area of 4575 x 6030.
            setOuterSize(4665, 6375);
            picVEZ->hide();
            lblVersion[0]->setText(AppInfo::VersionText());
        }
        setWindowTitle(QStringLiteral("Vantrel: Version ") + AppInfo::VersionText());
    } catch (const AppError &e) {
        mnuMain::ReportError(e.number(), e.description(), mainStatusText(), QStringLiteral("FormLoad"));
        // Nothing of the label database is open yet; closing it again does nothing.
        s.LabelRecordset.Close();
        s.LangConnection.Close();
        // Returning here skips the relabelling, so the captions keep their built-in texts.
        return;
    }

    mnuMain::Relabel(
        [this] {
            using mnuMain::GetLabel;
            // Only lblInfo_1 and lblInfo_6 to lblInfo_10 are looked up, each passed its current
            // text; the other labels keep their fixed texts.
            lblInfo[1]->setText(GetLabel(QStringLiteral("lblInfo_1"), lblInfo[1]->text()));
            for (int k = 6; k <= 10; ++k) {
                QLabel *l = lblInfo[static_cast<size_t>(k)];
                l->setText(GetLabel(QStringLiteral("lblInfo_%1").arg(k), l->text()));
            }
        },
        mainStatusText, QStringLiteral("FormLoad"));
}

void frmInfo::LblShell1_Click(int /*Index*/) {
    // Whether a mail program took it is not reported.
    ShellOpen(QStringLiteral("mailto: ") + MakerMail);
}

void frmInfo::LblShell2_Click() { ShellOpen(MakerWeb); }
