/*
 * The program's main window: the constructor fills the two parallel image lists from the Pictures
 * kinds, then builds the work area, menus, toolbar and status bar, and Load creates the single
 * instance and runs MDIForm_Load once. The load reads the settings, builds the Send-to items,
 * shows and fits the search window and applies the label language to the menus, toolbar, status
 * texts and message texts kept in mnuMain::State(). Status panel 2 keeps its width in twips
 * between runs through the settings file. Closing goes from closeEvent or the Close command into
 * MDIForm_QueryUnload, which decides whether the program ends.
 */
#include "dicom/DicomTexts.h"
#include "frame/frmMain.h"

#include "frame/AccessForm.h"
#include "frame/Pictures.h"
#include "frame/frmSettings.h"
#include "frame/mnuINI.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/AppInfo.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"
#include "dicom/ToolkitGlobal.h"
#include "search/frmSearch.h"
#include "workspace/StudyForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QStatusBar>

#include <algorithm>

namespace {
// The function-local static holds the one main window; only Load and Unload change it, and
// Instance reads it.
frmMain *&instance() {
    static frmMain *w = nullptr;
    return w;
}

// Pictures of ImgLst by index: 1-4 and 7-9 are toolbar pictures, 5 and 6 the status icons.
constexpr Pictures::Kind kImgLst[] = {Pictures::Kind::Search, Pictures::Kind::NewStudy, Pictures::Kind::Settings,
                                      Pictures::Kind::Close,  Pictures::Kind::Idle,     Pictures::Kind::Busy,
                                      Pictures::Kind::Info,   Pictures::Kind::Align,    Pictures::Kind::Help};
// Positions in ImgLst, counted from 1 in the order of kImgLst: position 5 is Idle and 6 is Busy.
constexpr int kIdle = 5;
constexpr int kBusy = 6;
// Pixel sizes: toolbar pictures are drawn at 24 and status icons are scaled to 16.
constexpr int kToolbarPicture = 24;
constexpr int kStatusPicture = 16;
// The largest minimum width a panel takes, in pixels; a larger setting is cut to it.
constexpr int kMaxPanelPixels = 20000;
} // namespace

// ---- StatusPanel ---------------------------------------------------------------------

StatusPanel::StatusPanel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// updateGeometry makes the status bar's layout ask sizeHint again, so the new minimum takes effect
// at once.
void StatusPanel::setMinWidth(double twips) {
    minWidthTwips_ = twips;
    updateGeometry();
}

// Before the panel is created or while it is hidden, the stored minimum stands in; otherwise the
// laid-out pixel width is turned into twips, which is what writeStatusbarMin saves.
double StatusPanel::Width() const {
    if (!testAttribute(Qt::WA_WState_Created) || !isVisible())
        return minWidthTwips_;
    return Twips::fromPixels(width());
}

QSize StatusPanel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    // The twips are turned into pixels and clamped to 0 through 20000, so a negative setting asks
    // for nothing and a huge one asks for at most 20000 pixels; adding 0.5 rounds to the nearest
    // pixel.
    const double pixels = std::clamp(minWidthTwips_ / Twips::PerPixel, 0.0, double(kMaxPanelPixels));
    // The label's own hint wins when its text needs more room than the minimum.
    hint.setWidth(std::max(hint.width(), int(pixels + 0.5)));
    return hint;
}

QSize StatusPanel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Capping the minimum hint at 40 pixels lets the layout cut the panel below its size hint
    // instead of holding the window wide.
    hint.setWidth(std::min(hint.width(), 40));
    return hint;
}

// ---- frmMain -------------------------------------------------------------------------

frmMain *frmMain::Instance() { return instance(); }

// Only the first call creates the window; the instance is set before MDIForm_Load runs, so code
// called from the load can already reach it through Instance. Later calls return the same window
// without loading again.
frmMain *frmMain::Load() {
    if (!instance()) {
        instance() = new frmMain();
        instance()->MDIForm_Load();
    }
    return instance();
}

// The settings dialog is unloaded first; with no window loaded, deleting the null pointer does
// nothing.
void frmMain::Unload() {
    frmSettings::Unload();
    delete instance();
    instance() = nullptr;
}

// The drag list uses 32-pixel pictures while both toolbar lists use 24.
frmMain::frmMain() : ImgLst(QSize(kToolbarPicture, kToolbarPicture)), ImgLstDef(QSize(kToolbarPicture, kToolbarPicture)),
                     ilDrag(QSize(32, 32)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vantrel"));
    // The program's icon, also shown by every window in the workspace.
    QIcon programIcon;
    // One icon carries the program picture at four sizes so each place can pick its own.
    for (int size : {16, 24, 32, 48})
        programIcon.addPixmap(Pictures::Draw(Pictures::Kind::Program, size));
    QApplication::setWindowIcon(programIcon);
    setWindowIcon(programIcon);
    // ImgLst and ImgLstDef are filled in the same order, so one index names a picture and its
    // greyed twin alike.
    for (Pictures::Kind kind : kImgLst) {
        ImgLst.Add(Pictures::Draw(kind, kToolbarPicture));
        ImgLstDef.Add(Pictures::Draw(kind, kToolbarPicture, true));
    }

    mdiArea = new QMdiArea(this);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setBackground(QApplication::palette().brush(QPalette::Dark));
    // A window that reaches past the work area can be scrolled into view.
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea);

    // The status bar needs the image lists filled above, and wireCommands needs the menus and
    // toolbar built before it.
    buildMenus();
    wireSendToMenu();
    connectImageMenu();
    buildToolbar();
    buildStatusBar();
    wireCommands();

    // The hidden line edit belongs to the window arrangement state.
    txtNumbers = new QLineEdit(this);
    txtNumbers->setObjectName(QStringLiteral("txtNumbers"));
    txtNumbers->hide();

    // A starting size in twips; fitSearchWindow replaces it once the search window is known.
    resize(Twips::toPixels(11565), Twips::toPixels(9030));
}

void frmMain::buildMenus() {
    // Both the menu and its title action get the name, so a lookup by name finds either.
    const auto title = [this](const char *name, const QString &caption) {
        auto *menu = new QMenu(caption, this);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        return menu;
    };
    const auto item = [](QMenu *menu, const char *name, const QString &caption, bool enabled = true) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        return action;
    };

    mnuFile = title("mnuFile", QStringLiteral("File"));
    mnuClose = item(mnuFile, "mnuClose", QStringLiteral("Close"));

    mnuImage2 = title("mnuImage2", QStringLiteral("Image"));
    mnuCut2 = item(mnuImage2, "mnuCut2", QStringLiteral("Cut"), false);
    mnuPaste2 = item(mnuImage2, "mnuPaste2", QStringLiteral("Paste"), false);
    mnuRemove2 = item(mnuImage2, "mnuRemove2", QStringLiteral("Remove"), false);
    mnuChange2 = item(mnuImage2, "mnuChange2", QStringLiteral("Change"), false);

    // A second menu with the same caption, the pop-up; here Change starts enabled, while its
    // menu-bar twin mnuChange2 starts disabled.
    mnuEdit = title("mnuEdit", QStringLiteral("Image"));
    mnuCut = item(mnuEdit, "mnuCut", QStringLiteral("Cut"), false);
    mnuPaste = item(mnuEdit, "mnuPaste", QStringLiteral("Paste"), false);
    mnuRemove = item(mnuEdit, "mnuRemove", QStringLiteral("Remove"), false);
    mnuChange = item(mnuEdit, "mnuChange", QStringLiteral("Change"));

    // The Study title stays enabled: its items follow toolbar buttons 2 and 3, and Auto
    // Align is always available.
    mnuStudy = title("mnuStudy", QStringLiteral("Study"));
    mnuSearchSt = item(mnuStudy, "mnuSearchSt", QStringLiteral("Search Study"));
    mnuNewSt = item(mnuStudy, "mnuNewSt", QStringLiteral("New Study"));
    mnuAlign = item(mnuStudy, "mnuAlign", QStringLiteral("Auto Align"));

    mnuInfoHelp = title("mnuInfoHelp", QStringLiteral("?"));
    mnuHelp = item(mnuInfoHelp, "mnuHelp", QStringLiteral("Help..."));
    mnuInfo = item(mnuInfoHelp, "mnuInfo", QStringLiteral("Info..."));

    mnuSendTo = title("mnuSendTo", QStringLiteral("Send to"));
    // Item 0 is the header; mnuAlias_Click does nothing for it.
    mnuAlias[0] = item(mnuSendTo, "mnuAlias_0", QStringLiteral("- - - Nodes - - -"));
    mnuSendTo->addSeparator()->setObjectName(QStringLiteral("mnuSendToSeparator"));
    // Slots 1 to 10 start empty and hidden; MenuSendTo gives them their aliases and shows them.
    for (int k = 1; k <= 10; ++k) {
        mnuAlias[k] = mnuSendTo->addAction(QString());
        mnuAlias[k]->setObjectName(QStringLiteral("mnuAlias_%1").arg(k));
        mnuAlias[k]->setVisible(false);
    }

    // mnuEdit and mnuSendTo are left off the bar; they are only shown as pop-ups.
    QMenuBar *bar = menuBar();
    bar->addMenu(mnuFile);
    bar->addMenu(mnuImage2);
    bar->addMenu(mnuStudy);
    mnuSettings = bar->addAction(QStringLiteral("Settings"));
    mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    bar->addMenu(mnuInfoHelp);

    connect(mnuClose, &QAction::triggered, this, &frmMain::mnuClose_Click);
    connect(mnuSettings, &QAction::triggered, this, &frmMain::mnuSettings_Click);
    connect(mnuAlign, &QAction::triggered, this, &frmMain::mnuAlign_Click);
}

void frmMain::buildToolbar() {
    Toolbar = addToolBar(QStringLiteral("Toolbar"));
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->setMovable(false);
    Toolbar->setFloatable(false);
    Toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar->setIconSize(QSize(kToolbarPicture, kToolbarPicture));
    Toolbar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    struct Design {
        const char *caption; // nullptr: a separator
        int picture;
    };
    // Entry 0 is never read: the loop runs from 1, so button k takes design[k]. Buttons 1, 5 and 9
    // are separators; the picture numbers are ImgLst positions, such as 8 for Auto Align.
    const Design design[11] = {{nullptr, 0},         {nullptr, 0},           {"Search Study", 1}, {"New Study", 2},
                               {"Auto Align", 8},    {nullptr, 0},           {"Settings", 3},     {"Help", 9},
                               {"Info", 7},          {nullptr, 0},           {"Close", 4}};
    for (int index = 1; index <= 10; ++index) {
        QAction *button = nullptr;
        if (design[index].caption) {
            QIcon icon(ImgLst.Image(design[index].picture));
            icon.addPixmap(ImgLstDef.Image(design[index].picture), QIcon::Disabled);
            button = Toolbar->addAction(icon, QString::fromLatin1(design[index].caption));
            // The lambda captures the button's position, so Toolbar_ButtonClick gets the same
            // 1-to-10 number that ToolbarButton uses.
            connect(button, &QAction::triggered, this, [this, index] { Toolbar_ButtonClick(index); });
        } else {
            button = Toolbar->addSeparator();
        }
        button->setObjectName(QStringLiteral("Toolbar_%1").arg(index));
        // Separators are stored too, keeping every index 1 to 10 filled.
        buttons_[index] = button;
    }
}

void frmMain::buildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(true);
    panels_[1] = new StatusPanel(QStringLiteral("Vantrel Medical Software"), bar);
    panels_[2] = new StatusPanel(QStringLiteral("Ready ..."), bar);
    panels_[3] = new StatusPanel(QString(), bar);
    for (int k = 1; k <= 3; ++k) {
        panels_[k]->setObjectName(QStringLiteral("StatusBar_Panel_%1").arg(k));
        panels_[k]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[k]->setMargin(2);
    }
    // Panel 1 asks for 150 pixels, kept in twips like the other panels.
    panels_[1]->setMinWidth(Twips::fromPixels(150));
    panels_[3]->setAlignment(Qt::AlignCenter);
    // Room for the 16-pixel status icon plus the frame and margins.
    panels_[3]->setMinimumWidth(kStatusPicture + 12);
    bar->addWidget(panels_[1]);
    // Stretch 1 gives panel 2 the space left over by panels 1 and 3.
    bar->addWidget(panels_[2], 1);
    bar->addPermanentWidget(panels_[3]);
    panels_[3]->setPixmap(ImgLst.Image(kIdle).scaled(kStatusPicture, kStatusPicture, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
    // statusIcon_ records the picture shown, so StateBar can skip scaling it again.
    statusIcon_ = kIdle;
}

QAction *frmMain::ToolbarButton(int index) const {
    // Any index outside 1 to 10 raises AppError 35600 instead of reading past the array.
    if (index < 1 || index > 10)
        throw AppError(35600, QStringLiteral("Index out of bounds"));
    return buttons_[static_cast<size_t>(index)];
}

StatusPanel *frmMain::StatusBarPanel(int index) const {
    if (index < 1 || index > 3)
        throw AppError(35600, QStringLiteral("Index out of bounds"));
    return panels_[static_cast<size_t>(index)];
}

void frmMain::MDIForm_Load() {
    mnuMain::AppState &s = mnuMain::State();
    try {
        // The label database connection is built from the program folder before ChangeLang reads
        // any label from it.
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(AppInfo::ProgramFolder());

        const QString caption = QStringLiteral("Vantrel: Version ") + AppInfo::VersionText();
        setWindowTitle(caption);
        AppInfo::SetTitle(caption);

        // A missing entry reads as "10000"; the text then goes through mnuMain::SizeSetting with
        // the same default before it becomes panel 2's minimum width.
        const QString statusbarMin = mnuINI::ReadIni(QStringLiteral("Size"), QStringLiteral("StatusbarMin"),
                                                     QStringLiteral("10000"), mnuMain::SettingsPath(), 256);
        panels_[2]->setMinWidth(static_cast<float>(mnuMain::SizeSetting(QStringLiteral("StatusbarMin"), statusbarMin,
                                                                        QStringLiteral("10000"))));

        // The settings dialog is loaded only for the time MenuSendTo reads its node list.
        frmSettings::Load();
        MenuSendTo();
        frmSettings::Unload();

        // The search window is shown before fitting, since fitSearchWindow measures the loaded
        // instance.
        frmSearch::Load()->Show();
        fitSearchWindow();

        // Each toolbar button is disabled together with its Study menu twin, so both stay in step.
        ToolbarButton(2)->setEnabled(false);
        mnuSearchSt->setEnabled(false);
        ToolbarButton(3)->setEnabled(false);
        mnuNewSt->setEnabled(false);

        // An empty server list falls back to the local address.
        if (s.SQLServerIPs.isEmpty())
            s.SQLServerIPs = QStringLiteral("127.0.0.1");

        ChangeLang();
        useLanguageInDicomTexts();

        ToolkitGlobal global;
        global.setGlobalSetting(QStringLiteral("DisableAssociationClosed"), 0);
    } catch (const AppError &e) {
        frmSettings::Unload();
        mnuMain::ReportError(e.number(), e.description(), frmSearch::Load()->windowTitle(), QStringLiteral("MDIFORM load"));
    } catch (const std::exception &e) {
        frmSettings::Unload();
        mnuMain::ReportError(ErrorNumber::DatabaseError, QString::fromLocal8Bit(e.what()), frmSearch::Load()->windowTitle(),
                             QStringLiteral("MDIFORM load"));
    }
}

void frmMain::fitSearchWindow() {
    const frmSearch *search = frmSearch::Instance();
    if (!search)
        return;
    // The work area must take the whole search window; the rest of the window is its bars.
    const QSize searchSize(Twips::toPixels(search->WidthTwips()), Twips::toPixels(search->HeightTwips()));
    // Activating the layout first makes mdiArea's height current, so the bar heights below are
    // measured correctly.
    if (layout())
        layout()->activate();
    // What is left after the work area is the menu bar, toolbar and status bar.
    const int bars = height() - mdiArea->height();
    // Room for a vertical scroll bar too, so that a short screen does not also cost the width.
    const int frameWidth = 2 * mdiArea->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Neither side ever shrinks below the current size; the width adds the work area's frame, one
    // scroll bar and the window's width outside the work area.
    QSize wanted(std::max(width(), searchSize.width() + frameWidth + scrollBar + width() - mdiArea->width()),
                 std::max(height(), searchSize.height() + frameWidth + bars));
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // The study windows stand side by side in the work area: it takes the screen's room,
        // leaving room for the window's own frame and title.
        const QRect area = screen->availableGeometry();
        // Growing and then bounding to the same size gives exactly the available area less 16 by
        // 40 pixels, whatever wanted was: a 1920 by 1040 area gives 1904 by 1000.
        wanted = wanted.expandedTo(QSize(area.width() - 16, area.height() - 40))
                     .boundedTo(QSize(area.width() - 16, area.height() - 40));
        resize(wanted);
        QRect placed = geometry();
        // The window is moved only when it reaches past the free area: it is centred, with 32
        // pixels kept from the height, and std::max stops a negative offset from pushing it above
        // or left of the area.
        if (!area.contains(placed)) {
            placed.moveTopLeft(area.topLeft() + QPoint(std::max(0, (area.width() - wanted.width()) / 2),
                                                       std::max(0, (area.height() - wanted.height() - 32) / 2)));
            move(placed.topLeft());
        }
    } else {
        // Without any screen the computed size is used as it is.
        resize(wanted);
    }
}

void frmMain::useLanguageInDicomTexts() {
    // The DICOM layer frames a peer's or DCMTK's error text in sentences of its own; they
    // follow the language of the labels, as the window's own texts do.
    QList<std::pair<QString, QString>> keys;
    // Each pair is a DICOM text key and its English text; LabelTexts gives back the texts in the
    // label language for Dicom::SetTexts.
    for (const Dicom::TextEntry &entry : Dicom::TextEntries())
        keys.append({QLatin1String(entry.key), QString::fromUtf8(entry.english)});
    Dicom::SetTexts(mnuMain::LabelTexts(keys));
}

void frmMain::ChangeLang() {
    using mnuMain::GetLabel;
    // Relabel gets the relabelling step, a way to read the status text and the name of this
    // procedure.
    mnuMain::Relabel(
        [this] {
            mnuMain::AppState &s = mnuMain::State();
            const auto menu = [](QMenu *m, const char *key) { m->setTitle(GetLabel(QLatin1String(key), m->title())); };
            const auto action = [](QAction *a, const char *key) { a->setText(GetLabel(QLatin1String(key), a->text())); };
            // A twin item takes the key of the pop-up item and falls back to that item's text, so
            // both menus always show the same words.
            const auto twin = [](QAction *twinItem, const char *key, const QAction *first) {
                twinItem->setText(GetLabel(QLatin1String(key), first->text()));
            };
            menu(mnuFile, "mnuFile");
            action(mnuClose, "mnuClose");
            action(mnuCut, "mnuCut");
            twin(mnuCut2, "mnuCut", mnuCut);
            action(mnuPaste, "mnuPaste");
            twin(mnuPaste2, "mnuPaste", mnuPaste);
            action(mnuRemove, "mnuRemove");
            twin(mnuRemove2, "mnuRemove", mnuRemove);
            menu(mnuImage2, "mnuImage2");
            menu(mnuStudy, "mnuStudy");
            action(mnuSearchSt, "mnuSearchSt");
            action(mnuNewSt, "mnuNewSt");
            action(mnuAlign, "mnuAlign");
            action(mnuSettings, "mnuSettings");
            action(mnuHelp, "mnuHelp");
            action(mnuInfo, "mnuInfo");
            action(mnuAlias[0], "mnuAlias_0");
            action(mnuChange, "mnuChange");
            twin(mnuChange2, "mnuChange", mnuChange);

            // Status texts 0 to 8 and messages 1 to 12 fall back to empty when no label exists.
            for (int k = 0; k <= 8; ++k)
                s.StatebarText[static_cast<size_t>(k)] = GetLabel(QStringLiteral("Statebar_%1").arg(k), QString());
            // Statebar_7 is the idle text, which StateBar shows when not busy.
            panels_[2]->setText(GetLabel(QStringLiteral("Statebar_7"), panels_[2]->text()));
            for (int k = 1; k <= 12; ++k)
                s.MsgText[static_cast<size_t>(k)] = GetLabel(QStringLiteral("MSG_%1").arg(k), QString());
            // Messages 13 to 16 keep English defaults when the label is missing.
            s.MsgText[13] = GetLabel(QStringLiteral("MSG_13"), QStringLiteral("Do you really want to delete this study?"));
            s.MsgText[14] = GetLabel(QStringLiteral("MSG_14"), QStringLiteral("Deleting study was successful."));
            s.MsgText[15] = GetLabel(QStringLiteral("MSG_15"), QStringLiteral("Deleting study failed."));
            s.MsgText[16] = GetLabel(QStringLiteral("MSG_16"), QStringLiteral("No images"));

            // Button 1 is a separator and is skipped; separators 5 and 9 are looked up like the
            // buttons.
            for (int index = 2; index <= 10; ++index) {
                QAction *button = ToolbarButton(index);
                button->setText(GetLabel(QStringLiteral("Toolbar_%1").arg(index), button->text()));
            }
        },
        [this] { return StatusText(); }, QStringLiteral("ChangeLang"));
}

void frmMain::StateBar(bool busy, const QString &text, QWidget *frm) {
    // The picture is scaled only when it changes: a send or retrieve calls this per object.
    const int picture = busy ? kBusy : kIdle;
    if (picture != statusIcon_) {
        panels_[3]->setPixmap(ImgLst.Image(picture).scaled(kStatusPicture, kStatusPicture, Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation));
        statusIcon_ = picture;
    }
    // When not busy the text argument is ignored and StatebarText 7 is shown.
    panels_[2]->setText(busy ? text : mnuMain::State().StatebarText[7]);
    if (frm)
        frm->setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
}

QString frmMain::StatusText() const { return panels_[2]->text(); }

// The rounded width in twips is written back as StatusbarMin, so the next load starts panel 2 at
// the width the operator left.
void frmMain::writeStatusbarMin() {
    mnuINI::WriteIni(QStringLiteral("Size"), QStringLiteral("StatusbarMin"),
                     QString::number(qRound64(panels_[2]->Width())), mnuMain::SettingsPath());
}

// Every widget is scanned for a study window with unsent images. With one found, Yes saves the
// width and ends the program, and any answer sets Cancel to 1. Otherwise, with Cancel still 0 from
// the caller, the search window's own unload runs and the program ends.
void frmMain::MDIForm_QueryUnload(int &Cancel, int /*UnloadMode*/) {
    bool unsent = false;
    for (QWidget *widget : QApplication::allWidgets()) {
        const auto *study = qobject_cast<const StudyForm *>(widget);
        if (study && study->HasUnsentImages()) {
            unsent = true;
            break;
        }
    }
    if (unsent) {
        const int answer = MsgBox(mnuMain::State().MsgText[3], MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion,
                                  QStringLiteral("Vantrel"));
        if (answer == MsgBoxResult::vbYes) {
            writeStatusbarMin();
            AppInfo::EndProgram();
        }
        Cancel = 1;
    }
    // The width is saved on every path, also when the closing is cancelled.
    writeStatusbarMin();
    if (Cancel == 0) {
        if (frmSearch *search = frmSearch::Instance()) {
            // Its own close only hides it and keeps its height.
            int searchCancel = 0;
            search->Form_QueryUnload(searchCancel, 0);
        }
        AppInfo::EndProgram();
    }
}

// showEvent runs again on each later show, so the flag limits the fit to the first one.
void frmMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // The bars take their final heights once the window is shown: fit again then.
    if (!fittedOnShow_) {
        fittedOnShow_ = true;
        // The zero timer runs the fit after the event loop has laid out the shown window.
        QTimer::singleShot(0, this, &frmMain::fitSearchWindow);
    }
}

void frmMain::closeEvent(QCloseEvent *event) {
    // Ending the program while network work runs would drop what is being sent or retired.
    if (mnuMain::CommandRefused()) {
        event->ignore();
        return;
    }
    int cancel = 0;
    // The cancel result decides whether Qt closes the window.
    MDIForm_QueryUnload(cancel, 0);
    if (cancel)
        event->ignore();
    else
        event->accept();
}

void frmMain::Toolbar_ButtonClick(int index) {
    // Buttons 2, 3, 4, 7 and 8 go to CommandButtonClick; 6 (Settings) opens AccessForm modally; 10
    // (Close) runs the closing procedure; separators 1, 5 and 9 do nothing.
    switch (index) {
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
        CommandButtonClick(index);
        break;
    case 6: {
        AccessForm access(this);
        access.exec();
        break;
    }
    case 10: {
        if (mnuMain::CommandRefused())
            break;
        int cancel = 0;
        // UnloadMode -1 marks the Close command; the Cancel result is not used, since no close
        // event waits here.
        MDIForm_QueryUnload(cancel, -1);
        break;
    }
    default:
        break;
    }
}

// The menu items run the same paths as toolbar buttons 10 and 6.
void frmMain::mnuClose_Click() { Toolbar_ButtonClick(10); }
void frmMain::mnuSettings_Click() { Toolbar_ButtonClick(6); }
