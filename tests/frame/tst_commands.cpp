// The main window's commands: Search Study, New Study and Auto Align from the menu and the
// toolbar, Help (which manual, a missing one, one that does not open), Info and Change
// (their dialogs, modal, with and without owner), the Study title, and a command's failure.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/frmInfo.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "platform/ShellOpen.h"
#include "search/frmSearch.h"
#include "workspace/frmChange.h"

#include <QMdiSubWindow>
#include <QTimer>
#include <QtTest>

using namespace TestSupport;
using namespace FrameFixture;

namespace {
// Records what the desktop was asked to open, and answers with `accept`.
struct ShellRecorder {
    // Installs a handler for desktop open requests that records each target and returns accept, so
    // no real program starts; it captures this, so the recorder must outlive the command it
    // watches.
    explicit ShellRecorder(bool accept = true) {
        SetShellOpenHandler([this, accept](const QString &target) {
            targets << target;
            return accept;
        });
    }
    // Clears the handler so later tests do not call into a destroyed recorder.
    ~ShellRecorder() { SetShellOpenHandler({}); }
    QStringList targets;
};

// Runs `step` on the modal dialog about to open (nullptr when none opened) at the first turn
// of the event loop: the dialog's own, or the caller's.
void whenModal(std::function<void(QWidget *)> step) {
    // A zero-delay single shot fires inside the dialog's exec loop if the command opens one, else
    // at the caller's next processEvents with nullptr.
    QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

// What a command opened modally: "<objectName> owned by <owner>" ("none" for no owner).
QString openedBy(const std::function<void()> &command) {
    // Shared so the copied step and this function see the same string; "nothing" remains when no
    // modal dialog opened.
    auto seen = std::make_shared<QString>(QStringLiteral("nothing"));
    whenModal([seen](QWidget *w) {
        if (!w)
            return;
        // The owner is the dialog's parent widget; a dialog without one is reported as owned by
        // none.
        QWidget *owner = w->parentWidget();
        *seen = w->objectName() + QStringLiteral(" owned by ") + (owner ? owner->objectName() : QStringLiteral("none"));
        // Closing the dialog ends its modal loop so command() can return.
        w->close();
    });
    command();
    // Runs the step when the command opened no modal dialog, so it cannot fire during a later
    // test.
    QCoreApplication::processEvents();
    return *seen;
}

// Error.txt under Log in the program folder, split by the fixture into entries without their CR
// LF.
QStringList logLines(const ProgramFolder &folder) { return lines(folder.readFile(QStringLiteral("Log/Error.txt"))); }
} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void init() { mnuMain::ResetState(); }
    void cleanup() { frmMain::Unload(); }

    void searchStudyShowsSearchWindow_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("toolbar button 2") << false;
        QTest::newRow("menu item") << true;
    }
    // The search window exists once the main window is loaded. Its frame is hidden and a patient
    // ID typed, so the test sees that the command shows that same instance again with the
    // criterion kept and then disables both its entry points.
    void searchStudyShowsSearchWindow() {
        QFETCH(bool, fromMenu);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        frmSearch *search = frmSearch::Instance();
        search->txtPatID->setText(QStringLiteral("P-17")); // a criterion the window keeps
        search->frame()->hide();
        // Both entry points are enabled first, since the command is expected to disable them.
        main->ToolbarButton(2)->setEnabled(true);
        main->mnuSearchSt->setEnabled(true);
        if (fromMenu)
            main->mnuSearchSt->trigger();
        else
            main->ToolbarButton(2)->trigger();
        QVERIFY(search->isVisibleTo(main));
        QCOMPARE(frmSearch::Instance(), search);
        QCOMPARE(search->txtPatID->text(), QStringLiteral("P-17"));
        QVERIFY(!main->ToolbarButton(2)->isEnabled());
        QVERIFY(!main->mnuSearchSt->isEnabled());
        QVERIFY(boxes.calls.isEmpty());
    }

    void newStudyOpensWindow_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("toolbar button 3") << false;
        QTest::newRow("menu item") << true;
    }
    // A new study from either entry point adds one study window, numbered 1 and counted in
    // WindowCount, without any box.
    void newStudyOpensWindow() {
        QFETCH(bool, fromMenu);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        main->ToolbarButton(3)->setEnabled(true);
        main->mnuNewSt->setEnabled(true);
        const int before = StudyForm::LoadedForms().size();
        if (fromMenu)
            main->mnuNewSt->trigger();
        else
            main->ToolbarButton(3)->trigger();
        QCOMPARE(StudyForm::LoadedForms().size(), before + 1);
        QCOMPARE(StudyForm::LoadedForms().last()->txtNum->text(), QStringLiteral("1"));
        QCOMPARE(mnuMain::State().WindowCount, qint16(1));
        QVERIFY(boxes.calls.isEmpty());
    }

    // A failure that reaches a command is logged and shown; the program runs on.
    void failingCommandIsReported() {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        // 32767 is the largest qint16 value, so forming the next study number overflows and the
        // command fails before a study window is added.
        mnuMain::State().StudyNumber = 32767; // the numbers are used up
        main->ToolbarButton(3)->setEnabled(true);
        const int before = StudyForm::LoadedForms().size();
        main->ToolbarButton(3)->trigger();
        QCOMPARE(StudyForm::LoadedForms().size(), before);
        QCOMPARE(boxes.calls.size(), 1);
        // The box shows error number 6 and its description; the log line ends with the
        // description, the status text and the procedure Toolbar_ButtonClick.
        QCOMPARE(boxes.calls[0].prompt, QStringLiteral("6 - Overflow"));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        const QStringList log = logLines(folder);
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].endsWith(QStringLiteral(" - Overflow - ") + main->StatusText() + QStringLiteral(" - Toolbar_ButtonClick")));
    }

    // Auto Align on toolbar button 4 must spread two piled windows so they do not overlap and both
    // grow taller than the 150 given; the 1200 by 900 main window leaves room for that.
    void autoAlignArrangesWindows() {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->resize(1200, 900);
        main->show();
        main->NewStudyForm();
        main->NewStudyForm();
        const QList<StudyForm *> forms = StudyForm::LoadedForms();
        QCOMPARE(forms.size(), 2);
        for (StudyForm *form : forms)
            form->subWindow()->setGeometry(5, 5, 200, 150); // piled on each other
        main->ToolbarButton(4)->trigger();
        const QRect a = forms[0]->subWindow()->geometry();
        const QRect b = forms[1]->subWindow()->geometry();
        QVERIFY(!a.intersects(b));
        QVERIFY(a.height() > 150 && b.height() > 150);
    }

    // Only the exact language Deutsch picks the German manual; deutsch in lower case falls back to
    // Manual.pdf. The last row puts the program folder in a subfolder whose name holds blanks and
    // an ampersand.
    void helpOpensManual_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<bool>("fromToolbar");
        QTest::addColumn<QString>("manual");
        QTest::newRow("English") << "English" << "" << false << "Manual.pdf";
        QTest::newRow("Deutsch") << "Deutsch" << "" << false << "Manual_Deutsch.pdf";
        QTest::newRow("deutsch in lower case") << "deutsch" << "" << false << "Manual.pdf";
        QTest::newRow("toolbar button 7") << "Deutsch" << "" << true << "Manual_Deutsch.pdf";
        QTest::newRow("folder with blanks and &") << "English" << "Program Files & Co" << false << "Manual.pdf";
    }
    void helpOpensManual() {
        QFETCH(QString, language);
        QFETCH(QString, subfolder);
        QFETCH(bool, fromToolbar);
        QFETCH(QString, manual);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QString programFolder = folder.path();
        if (!subfolder.isEmpty()) {
            QVERIFY(QDir(folder.path()).mkdir(subfolder));
            programFolder = folder.file(subfolder);
            // Makes the subfolder the program folder so the manual is looked up there.
            AppInfo::SetProgramFolder(programFolder);
        }
        // Both manuals exist, so the choice between them rests on the language alone.
        for (const char *name : {"Manual.pdf", "Manual_Deutsch.pdf"})
            QVERIFY(QFile(QDir(programFolder).filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
        mnuMain::State().Language = language;
        ShellRecorder shell;
        if (fromToolbar)
            main->ToolbarButton(7)->trigger();
        else
            main->mnuHelp->trigger();
        // Exactly one open request, with the chosen manual's full path.
        QCOMPARE(shell.targets, QStringList{QDir(programFolder).filePath(manual)});
        QVERIFY(boxes.calls.isEmpty());
        // ShellUrl must turn the path into a URL that converts back to the same local file, so
        // blanks and the ampersand survive.
        QCOMPARE(ShellUrl(shell.targets[0]).toLocalFile(), shell.targets[0]);
    }

    void helpReportsManualItCannotOpen_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << "English" << false << "The manual was not found:";
        QTest::newRow("missing, German") << "Deutsch" << false << "Das Handbuch wurde nicht gefunden:";
        // The file exists but the recorder refuses it, so the open is tried once and fails.
        QTest::newRow("no program for PDF") << "English" << true << "The manual could not be opened:";
    }
    void helpReportsManualItCannotOpen() {
        QFETCH(QString, language);
        QFETCH(bool, present);
        QFETCH(QString, text);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        mnuMain::State().Language = language;
        const QString manual = folder.file(language == QLatin1String("Deutsch") ? "Manual_Deutsch.pdf" : "Manual.pdf");
        if (present)
            QVERIFY(QFile(manual).open(QIODevice::WriteOnly));
        ShellRecorder shell(false);
        main->mnuHelp->trigger();
        // A missing manual is reported without asking the desktop to open it.
        QCOMPARE(shell.targets.size(), present ? 1 : 0);
        QCOMPARE(boxes.calls.size(), 1);
        // The prompt is the text, CR LF, and the manual's path with native separators.
        QCOMPARE(boxes.calls[0].prompt, text + QStringLiteral("\r\n") + QDir::toNativeSeparators(manual));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbExclamation);
    }

    void dialogsOpenModally_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Info menu item") << "mnuInfo" << "frmInfo owned by none";
        QTest::newRow("toolbar button 8") << "Toolbar_8" << "frmInfo owned by none";
        // Info opens with no owner; Change opens owned by the main window from both its context
        // and menu-bar items.
        QTest::newRow("Change (context)") << "mnuChange" << "frmChange owned by frmMain";
        QTest::newRow("Change (menu bar)") << "mnuChange2" << "frmChange owned by frmMain";
    }
    void dialogsOpenModally() {
        QFETCH(QString, command);
        QFETCH(QString, expected);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        // Commands are found by object name and enabled first, since the test is about what they
        // open, not whether they are enabled.
        auto *action = main->findChild<QAction *>(command);
        QVERIFY(action);
        action->setEnabled(true);
        QCOMPARE(openedBy([action] { action->trigger(); }), expected);
        // No modal widget may remain once the dialog is closed.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(boxes.calls.isEmpty());
    }

    // The Study title is enabled: Auto Align is always offered, and Search Study and New
    // Study follow toolbar buttons 2 and 3.
    void studyTitleIsEnabled() {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QVERIFY(main->mnuStudy->menuAction()->isEnabled());
        QVERIFY(main->mnuAlign->isEnabled());
        // Compared rather than fixed, so the test holds whatever enabled state loading gives the
        // two buttons.
        QCOMPARE(main->mnuSearchSt->isEnabled(), main->ToolbarButton(2)->isEnabled());
        QCOMPARE(main->mnuNewSt->isEnabled(), main->ToolbarButton(3)->isEnabled());
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
