#pragma once
// The multiple-document main window. It lives from the end of the splash until the
// program ends and hosts the search window and the study windows. It owns the menus
// (among them the pop-ups mnuEdit and mnuSendTo), the toolbar, the status bar and the
// image lists.
#include "platform/ImageList.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>

#include <array>

// A status-bar panel with a minimum width in twips. The minimum width is what the panel
// asks for; when the window is narrower the panel is cut, the window is not held wide.
class StatusPanel : public QLabel {
    Q_OBJECT
public:
    explicit StatusPanel(const QString &text, QWidget *parent = nullptr);
    double MinWidth() const { return minWidthTwips_; }
    void setMinWidth(double twips);
    // The panel's current width in twips (its minimum width while it was never laid out).
    double Width() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    double minWidthTwips_ = 0;
};

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // The loaded main window, or nullptr before the splash has loaded it.
    static frmMain *Instance();
    // Loads the main window (running its load) unless it is loaded already.
    static frmMain *Load();
    // Unloads it without the closing question (tests).
    static void Unload();

    // Busy: busy icon in panel 3, the text in panel 2, hourglass on frm. Not busy: idle
    // icon, the idle text (StatebarText 7) in panel 2, arrow on frm; text is ignored then.
    void StateBar(bool busy, const QString &text, QWidget *frm);
    // The text of status panel 2.
    QString StatusText() const;
    // The picture of ImgLst that status panel 3 shows (5 idle, 6 busy, 0 none yet).
    int StatusIcon() const { return statusIcon_; }

    // Study windows in the main window (frmMain_windows.cpp).
    // Builds the Send-to items mnuAlias(1..10) from the settings dialog's node list: item k
    // shows slot k's alias, its data() holds "Remote AET|Node|Port"; slots without an alias
    // and the archive's alias (exact case) are hidden. Loads the dialog for the time of
    // the call when it is not loaded. A grid that cannot be read raises to the caller.
    void MenuSendTo();
    // Opens, numbers (StudyNumber) and counts (WindowCount) a new-study window, then
    // arranges the windows. Raises AppError 6 before opening a window when the numbers
    // are used up.
    void NewStudyForm();
    // Auto Align: vertical tiling, or the fixed three-pane layout when exactly three study
    // windows are counted. Never fails.
    void mnuAlign_Click();

    // The closing procedure: asks about unsent study windows, keeps the width of status
    // panel 2 and ends the program, unless the operator answers No (Cancel becomes 1).
    void MDIForm_QueryUnload(int &Cancel, int UnloadMode);

    // Toolbar.Buttons(index), index 1 to 10; separators included.
    QAction *ToolbarButton(int index) const;
    void Toolbar_ButtonClick(int index);
    void mnuClose_Click();
    void mnuSettings_Click();

    // Send to a node (frmMain_sendto.cpp): item Index of mnuSendTo sends the active study
    // window (ActiveForm) to that node; MSG_4 after a complete send, the window stays
    // untagged. Index 0 (the header) does nothing. Errors are logged and shown.
    void mnuAlias_Click(qint16 Index);
    // Menu and toolbar commands (frmMain_commands.cpp). A command that fails is logged
    // with the status text and shown as a critical box; the program runs on.
    // Toolbar buttons 2 (Search Study), 3 (New Study), 4 (Auto Align), 7 (Help), 8 (Info).
    void CommandButtonClick(int index);
    void mnuSearchSt_Click(); // button 2: shows the search window, disables button 2 and the item
    void mnuNewSt_Click();    // button 3: a new-study window
    // Opens Manual_Deutsch.pdf (Language exactly "Deutsch") or Manual.pdf from the program
    // folder with the desktop's PDF program; a missing manual is reported.
    void mnuHelp_Click();
    void mnuInfo_Click();    // the info dialog, modal, without owner
    void mnuChange_Click();  // the single-element dialog for the image under the last mouse-down
    void mnuChange2_Click(); // the menu-bar twin of mnuChange_Click
    // Connects the command menu items to their handlers (called once by the constructor).
    void wireCommands();
    // The Image menus (frmMain_image.cpp). mnuImage2_Click runs when the menu-bar Image
    // menu opens: it replays a right click at the last clicked point of ActiveForm so the
    // menu-bar items take the context items' state. Cut, Paste and Remove act on ActiveForm.
    void mnuImage2_Click();
    void mnuCut_Click();
    void mnuPaste_Click();
    void mnuRemove_Click();
    void mnuCut2_Click();
    void mnuPaste2_Click();
    void mnuRemove2_Click();

    QMdiArea *mdiArea = nullptr;

    // Menus. A menu title is a QMenu whose menuAction() carries the same name.
    QMenu *mnuFile = nullptr;
    QAction *mnuClose = nullptr;
    QMenu *mnuImage2 = nullptr;
    QAction *mnuCut2 = nullptr;
    QAction *mnuPaste2 = nullptr;
    QAction *mnuRemove2 = nullptr;
    QAction *mnuChange2 = nullptr;
    QMenu *mnuEdit = nullptr; // pop-up only, not on the menu bar
    QAction *mnuCut = nullptr;
    QAction *mnuPaste = nullptr;
    QAction *mnuRemove = nullptr;
    QAction *mnuChange = nullptr;
    QMenu *mnuStudy = nullptr;
    QAction *mnuSearchSt = nullptr;
    QAction *mnuNewSt = nullptr;
    QAction *mnuAlign = nullptr;
    QAction *mnuSettings = nullptr; // a menu-bar title without items
    QMenu *mnuInfoHelp = nullptr;
    QAction *mnuHelp = nullptr;
    QAction *mnuInfo = nullptr;
    QMenu *mnuSendTo = nullptr; // pop-up only, not on the menu bar
    std::array<QAction *, 11> mnuAlias{};

    QToolBar *Toolbar = nullptr;
    StatusPanel *StatusBarPanel(int index) const; // panels 1 to 3

    // Toolbar pictures 1-4 and 7-9, status icons 5 (idle) and 6 (busy); their greyed
    // twins for disabled buttons; the drag icons of the study viewers.
    ImageList ImgLst;
    ImageList ImgLstDef;
    ImageList ilDrag;

    // Window arrangement state.
    QLineEdit *txtNumbers = nullptr;
    bool RightLowerNext = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    frmMain();
    void MDIForm_Load();
    void ChangeLang();
    void useLanguageInDicomTexts();
    // Grows the window to the screen's free room, at least (as far as the screen allows)
    // until the work area takes the search window.
    void fitSearchWindow();
    void buildMenus();
    void connectImageMenu();
    void buildToolbar();
    void buildStatusBar();
    void writeStatusbarMin();
    void wireSendToMenu();

    std::array<QAction *, 11> buttons_{};
    bool fittedOnShow_ = false;
    std::array<StatusPanel *, 4> panels_{};
    int statusIcon_ = 0;
};
