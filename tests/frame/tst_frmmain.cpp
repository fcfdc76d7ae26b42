// The main window: what its load leaves behind, its relabelling in both languages and its
// failures, the busy/idle protocol of the status bar, and the shutdown with and without
// unsent study windows.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/frmSettings.h"
#include "frame/mnuMain.h"
#include "dicom/ToolkitGlobal.h"
#include "search/frmSearch.h"

#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

using namespace TestSupport;
using namespace FrameFixture;

namespace {
// Label rows of key, English text and German text, written to the label database by writeLabelDb;
// keys with a trailing index such as Statebar_7 and MSG_3 land in StatebarText[7] and MsgText[3],
// and keys left out on purpose (mnuPaste, Toolbar_3, MSG_13, MSG_15, MSG_16) let the tests check
// what happens when a key is missing.
const std::vector<LabelRow> kLabels = {
    {"mnuFile", "File", "Datei"},
    {"mnuClose", "Close", "Beenden"},
    {"mnuCut", "Cut", "Ausschneiden"},
    {"mnuChange", "Change", "Ändern"},
    {"mnuStudy", "Study", "Studie"},
    {"mnuAlias_0", "- Nodes -", "- Knoten -"},
    {"Toolbar_2", "Search Study", "Studie suchen"},
    {"Toolbar_10", "Close", "Beenden"},
    {"Statebar_4", "Searching", "Suche"},
    {"Statebar_7", "Ready ...", "Bereit ..."},
    {"MSG_3", "Quit and discard?", "Beenden und verwerfen?"},
    {"MSG_11", "List full", "Liste voll"},
    {"MSG_14", "Deleted.", "Gelöscht."},
};

// Each reported failure is expected to add one line to Log/Error.txt, so the tests count lines to
// count reports.
QStringList logLines(const ProgramFolder &folder) { return lines(folder.readFile(QStringLiteral("Log/Error.txt"))); }

// Returns everything after the first '=' of the first line whose trimmed key matches, ignoring
// sections, so the first occurrence wins when a key appears in two sections; a missing file, a
// missing key and an empty value all give an empty string, which is why callers only test isEmpty.
QString iniValue(const ProgramFolder &folder, const QString &key) {
    for (const QString &line : lines(folder.readFile(QStringLiteral("Settings.ini"))))
        if (line.section(QLatin1Char('='), 0, 0).trimmed() == key)
            return line.section(QLatin1Char('='), 1);
    return QString();
}
} // namespace

// Each slot builds its own program folder and message-box recorder before frmMain::Load, so the
// settings, label table and scripted answers apply only to that test.
class TestFrmMain : public QObject {
    Q_OBJECT

private slots:
    // Clears the shared mnuMain state so labels, text tables and the server list from a previous
    // test cannot satisfy this one's checks.
    void init() { mnuMain::ResetState(); }
    // Unloads the main window after every test, so the next Load builds a new window; the tests
    // never delete the window themselves.
    void cleanup() { frmMain::Unload(); }

    void loadLeavesWindowReady_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("sqlServers");
        QTest::newRow("no Settings.ini") << QByteArray() << "127.0.0.1";
        QTest::newRow("empty server list") << QByteArray("[Settings]\r\ntxtSQLIP=\r\n") << "127.0.0.1";
        QTest::newRow("servers configured") << QByteArray("[Settings]\r\ntxtSQLIP=10.0.0.5;10.0.0.6\r\n")
                                            << "10.0.0.5;10.0.0.6";
    }
    void loadLeavesWindowReady() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, sqlServers);
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        // An empty byte array means no Settings.ini is written at all, which is different from
        // writing an empty file.
        if (!settings.isEmpty())
            folder.writeFile("Settings.ini", settings);
        MessageBoxes boxes;
        // The flag is set to 1 before the load, so the comparison with 0 after the load shows that
        // Load itself resets it.
        ToolkitGlobal().setGlobalSetting(QStringLiteral("DisableAssociationClosed"), 1);
        frmMain *main = frmMain::Load();
        main->show();

        // No message box during the load means none of its steps reported an error.
        QVERIFY(boxes.calls.isEmpty());
        QCOMPARE(ToolkitGlobal().GlobalSetting(QStringLiteral("DisableAssociationClosed")), QVariant(0));
        // The caption is built from the version text, and the regular expression additionally pins
        // that text to three dot-separated numbers.
        const QString caption = QStringLiteral("Vantrel: Version ") + AppInfo::VersionText();
        QCOMPARE(main->windowTitle(), caption);
        QCOMPARE(AppInfo::Title(), caption);
        QVERIFY(QRegularExpression(QStringLiteral("^Vantrel: Version \\d+\\.\\d+\\.\\d+$")).match(caption).hasMatch());
        // The language connection must point at the language.mdb inside this test's program
        // folder, not at any other copy.
        QVERIFY(mnuMain::State().LangConnection.ConnectionString.endsWith(folder.file("language.mdb")));
        // Search Study and New Study wait for their moment; the others are ready.
        QVERIFY(!main->ToolbarButton(2)->isEnabled());
        QVERIFY(!main->ToolbarButton(3)->isEnabled());
        QVERIFY(!main->mnuSearchSt->isEnabled());
        QVERIFY(!main->mnuNewSt->isEnabled());
        QVERIFY(main->ToolbarButton(4)->isEnabled());
        QVERIFY(main->ToolbarButton(6)->isEnabled());
        QVERIFY(main->ToolbarButton(10)->isEnabled());
        QCOMPARE(mnuMain::State().SQLServerIPs, sqlServers);
        // The settings dialog was loaded for the node list and unloaded again.
        QVERIFY(!frmSettings::Instance());
        // The search window is shown in the workspace.
        QVERIFY(frmSearch::Instance());
        QVERIFY(frmSearch::Instance()->isVisibleTo(main));
        QCOMPARE(frmSearch::Instance()->subWindow()->mdiArea(), main->mdiArea);
        // No StatusbarMin: 10000 twips.
        QCOMPARE(main->StatusBarPanel(2)->MinWidth(), 10000.0);
        // The pop-up menus are not on the menu bar; the Send-to menu shows its header only.
        QVERIFY(!main->menuBar()->actions().contains(main->mnuEdit->menuAction()));
        QVERIFY(!main->menuBar()->actions().contains(main->mnuSendTo->menuAction()));
        QVERIFY(main->mnuAlias[0]->isVisible());
        // Only the header entry mnuAlias[0] is visible; entries 1 to 10 stay hidden because no
        // nodes are configured.
        for (int k = 1; k <= 10; ++k)
            QVERIFY(!main->mnuAlias[static_cast<size_t>(k)]->isVisible());
        // Every control is found by its name.
        for (const char *name : {"mnuFile", "mnuClose", "mnuImage2", "mnuCut2", "mnuEdit", "mnuChange", "mnuStudy",
                                 "mnuSearchSt", "mnuNewSt", "mnuAlign", "mnuSettings", "mnuInfoHelp", "mnuHelp",
                                 "mnuInfo", "mnuSendTo", "mnuAlias_0", "mnuAlias_10", "Toolbar_1", "Toolbar_5",
                                 "Toolbar_10"})
            QVERIFY2(main->findChild<QAction *>(QLatin1String(name)), name);
        // Toolbar button indices match the Toolbar_N names, and 1, 5 and 9 are separators, so 2,
        // 3, 4, 6 and 10 are the real buttons checked above.
        QVERIFY(main->ToolbarButton(1)->isSeparator());
        QVERIFY(main->ToolbarButton(5)->isSeparator());
        QVERIFY(main->ToolbarButton(9)->isSeparator());
    }

    // StatusbarMin is read from the [Size] section in twips and becomes the panel's minimum width.
    void statusbarMinSetsPanelWidth() {
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        folder.writeFile("Settings.ini", "[Size]\r\nStatusbarMin=4500\r\n");
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QCOMPARE(main->StatusBarPanel(2)->MinWidth(), 4500.0);
        QCOMPARE(main->StatusBarPanel(2)->sizeHint().width(), 300); // 4500 twips at 15 per pixel
        // A minimum wider than the window does not hold the window wide.
        main->StatusBarPanel(2)->setMinWidth(60000);
        QVERIFY(main->minimumSizeHint().width() < 1000);
    }

    // The main window opens within the screen and as large as the search window needs; where
    // the screen is too small, the work area scrolls to every edge of the search window.
    void mainWindowTakesTheSearchWindow() {
        // SearchHeight of 6000 twips sets the search window's height; its width has no key here
        // and comes out at 13000 twips.
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        folder.writeFile("Settings.ini", "[Size]\r\nSearchHeight=6000\r\n");
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        const QRect screen = main->screen()->availableGeometry();
        QVERIFY(screen.contains(main->geometry()));
        QMdiSubWindow *search = frmSearch::Instance()->subWindow();
        QVERIFY(search && search->isVisible());
        // 13000 / 15 = 866.67, which rounds to 867 pixels; 6000 / 15 gives exactly 400.
        QCOMPARE(search->width(), 867); // 13000 twips
        QCOMPARE(search->height(), 400); // 6000 twips
        QWidget *viewport = main->mdiArea->viewport();
        // Lets pending layout events run so the viewport has its final size before the geometry
        // checks.
        QCoreApplication::processEvents();
        // On a screen of at least 900 by 600 the whole 867 by 400 search window must fit in the
        // viewport; on a smaller screen the test instead checks that the work area scrolls.
        if (screen.width() >= 900 && screen.height() >= 600) {
            QVERIFY2(viewport->rect().contains(search->geometry()), "the search window is cut off");
        } else {
            // 771 is the design width; the window must grow beyond it even when the screen cannot
            // hold the whole search window.
            QVERIFY(main->width() > 771); // larger than the design size, as far as the screen goes
            QScrollBar *across = main->mdiArea->horizontalScrollBar();
            QVERIFY(across->isVisible());
            // Scrolling fully to the right must bring the search window's right edge inside the
            // viewport.
            across->setValue(across->maximum());
            QCoreApplication::processEvents();
            QVERIFY(search->geometry().right() < viewport->width());
        }
    }

    void relabelsInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected"); // mnuFile, mnuClose, mnuCut/2, mnuChange/2, Toolbar_2, Toolbar_10, mnuAlias_0, idle, MSG_3
        QTest::newRow("English") << "English"
                                 << QStringList{"File", "Close", "Cut", "Change", "Search Study", "Close", "- Nodes -",
                                                "Ready ...", "Quit and discard?"};
        QTest::newRow("Deutsch") << "Deutsch"
                                 << QStringList{"Datei", "Beenden", "Ausschneiden", "Ändern", "Studie suchen", "Beenden",
                                                "- Knoten -", "Bereit ...", "Beenden und verwerfen?"};
    }
    void relabelsInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        // The language name goes into cboLanguage; the German texts in the expected column come
        // from the label table, not from this value.
        folder.writeFile("Settings.ini", "[Settings]\r\ncboLanguage=" + language.toLatin1() + "\r\n");
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QVERIFY(boxes.calls.isEmpty());
        // A reference to the shared state, read after the load to check the text tables the
        // relabelling filled.
        const auto &s = mnuMain::State();
        QCOMPARE(main->mnuFile->title(), expected[0]);
        QCOMPARE(main->mnuClose->text(), expected[1]);
        QCOMPARE(main->mnuCut->text(), expected[2]);
        // The second copies of the Cut and Change items must get the same label as the first.
        QCOMPARE(main->mnuCut2->text(), expected[2]);
        QCOMPARE(main->mnuChange->text(), expected[3]);
        QCOMPARE(main->mnuChange2->text(), expected[3]);
        QCOMPARE(main->ToolbarButton(2)->text(), expected[4]);
        QCOMPARE(main->ToolbarButton(10)->text(), expected[5]);
        QCOMPARE(main->mnuAlias[0]->text(), expected[6]);
        // Entry 7 of the status-bar table is the idle text, and the panel must show it right after
        // the load.
        QCOMPARE(s.StatebarText[7], expected[7]);
        QCOMPARE(main->StatusText(), expected[7]);
        QCOMPARE(s.MsgText[3], expected[8]);
        // Keys the table lacks keep the design captions; the shared-key twin follows its first.
        QCOMPARE(main->mnuPaste->text(), QStringLiteral("Paste"));
        QCOMPARE(main->mnuPaste2->text(), QStringLiteral("Paste"));
        QCOMPARE(main->ToolbarButton(3)->text(), QStringLiteral("New Study"));
        QCOMPARE(main->mnuSettings->text(), QStringLiteral("Settings"));
        // Titles and items without keys keep their texts.
        QCOMPARE(main->mnuInfoHelp->title(), QStringLiteral("?"));
        QCOMPARE(main->mnuSendTo->title(), QStringLiteral("Send to"));
        QCOMPARE(main->StatusBarPanel(1)->text(), QStringLiteral("Vantrel Medical Software"));
        // Text tables: missing keys are empty, 13 to 16 have built-in texts.
        QCOMPARE(s.MsgText[1], QString());
        QCOMPARE(s.StatebarText[0], QString());
        // Statebar_4 is in the table, so it follows the chosen language.
        QCOMPARE(s.StatebarText[4], language == "English" ? QStringLiteral("Searching") : QStringLiteral("Suche"));
        // MSG_13, MSG_15 and MSG_16 are not in the table, so their built-in English texts appear
        // even in German; MSG_14 is in the table, so the table's text replaces the built-in one.
        QCOMPARE(s.MsgText[13], QStringLiteral("Do you really want to delete this study?"));
        QCOMPARE(s.MsgText[14], language == "English" ? QStringLiteral("Deleted.") : QStringLiteral("Gelöscht."));
        QCOMPARE(s.MsgText[15], QStringLiteral("Deleting study failed."));
        QCOMPARE(s.MsgText[16], QStringLiteral("No images"));
    }

    // With a table that holds only mnuFile, the idle entry stays empty and the panel keeps its
    // design text rather than being blanked.
    void idleTextMissingKeepsPanelText() {
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, {{"mnuFile", "File", "Datei"}}));
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QCOMPARE(mnuMain::State().StatebarText[7], QString());
        QCOMPARE(main->StatusText(), QStringLiteral("Ready ..."));
    }

    // A StatusbarMin that is no number (or empty) is named with file, section, key and value;
    // the panel gets the default width and the load completes.
    void statusbarMinNotANumberIsNamedAndLoadCompletes_data() {
        // Both a non-numeric word and an empty value must be rejected the same way.
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("text") << QByteArray("wide");
        QTest::newRow("empty") << QByteArray();
    }
    void statusbarMinNotANumberIsNamedAndLoadCompletes() {
        QFETCH(QByteArray, value);
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        // German is chosen so that the check on mnuFile further down shows the relabelling still
        // ran after the StatusbarMin error.
        folder.writeFile("Settings.ini", "[Settings]\r\ncboLanguage=Deutsch\r\n[Size]\r\nStatusbarMin=" + value + "\r\n");
        MessageBoxes boxes;
        ToolkitGlobal().setGlobalSetting(QStringLiteral("DisableAssociationClosed"), 1);
        frmMain *main = frmMain::Load();
        main->show();

        // Exactly one box: the bad value is reported once and nothing else fails.
        QCOMPARE(boxes.calls.size(), 1);
        const QString prompt = boxes.calls[0].prompt;
        // The prompt must name the settings path, the section, the key, the value in double quotes
        // (for the empty case just two quotes) and the default of 10000 that is used instead.
        for (const QString &part : {mnuMain::SettingsPath(), QStringLiteral("[Size]"), QStringLiteral("StatusbarMin"),
                                    QLatin1Char('"') + QString::fromLatin1(value) + QLatin1Char('"'), QStringLiteral("10000")})
            QVERIFY2(prompt.contains(part), qPrintable(prompt));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        // The single reported error also writes exactly one log line.
        QCOMPARE(logLines(folder).size(), 1);
        QCOMPARE(main->StatusBarPanel(2)->MinWidth(), 10000.0);

        // The rest of the load ran.
        QCOMPARE(ToolkitGlobal().GlobalSetting(QStringLiteral("DisableAssociationClosed")), QVariant(0));
        QVERIFY(frmSearch::Instance());
        QVERIFY(frmSearch::Instance()->isVisibleTo(main));
        QVERIFY(!main->ToolbarButton(3)->isEnabled());
        QVERIFY(!main->mnuNewSt->isEnabled());
        QCOMPARE(mnuMain::State().SQLServerIPs, QStringLiteral("127.0.0.1"));
        // The title differs from the design caption "File", so the German relabelling was applied.
        QVERIFY(main->mnuFile->title() != QStringLiteral("File"));
        QVERIFY(!mnuMain::State().StatebarText[7].isEmpty());
        QVERIFY(!frmSettings::Instance());
    }

    // A relabelling that fails reports once per window, closes what it opened, and the
    // load goes on.
    void relabelFailureReportsOnceAndLoadGoesOn_data() {
        // Two ways for relabelling to fail: no label database in the folder, or a language name
        // that has no column in the table.
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("no label database") << false << QByteArray();
        QTest::newRow("language without a column") << true << QByteArray("[Settings]\r\ncboLanguage=Klingon\r\n");
    }
    void relabelFailureReportsOnceAndLoadGoesOn() {
        QFETCH(bool, withDatabase);
        QFETCH(QByteArray, settings);
        ProgramFolder folder;
        // Without the database, language.mdb is never written to the folder.
        if (withDatabase)
            QVERIFY(writeLabelDb(folder, kLabels));
        if (!settings.isEmpty())
            folder.writeFile("Settings.ini", settings);
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        // One box from the settings dialog's relabelling (loaded for the node list), one
        // from the search window's (shown by the load) and one from the main window's.
        QCOMPARE(boxes.calls.size(), 3);
        const QStringList log = logLines(folder);
        QCOMPARE(log.size(), 3);
        for (const QString &line : log)
            QVERIFY2(line.endsWith(QStringLiteral(" - Ready ... - ChangeLang")), qPrintable(line));
        for (const MsgBoxCall &call : boxes.calls) {
            QCOMPARE(call.style, MsgBoxStyle::vbCritical);
            QCOMPARE(call.title, QStringLiteral("Vantrel"));
        }
        // After the failure both the connection and the recordset must be closed, not left open.
        QCOMPARE(mnuMain::State().LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(mnuMain::State().LabelRecordset.State(), AdoState::adStateClosed);
        // The design caption stays, and MsgText[13] stays empty, so the built-in texts are not
        // filled in when relabelling fails.
        QCOMPARE(main->mnuFile->title(), QStringLiteral("File"));
        QCOMPARE(mnuMain::State().MsgText[13], QString());
        // The steps before the relabelling ran.
        QVERIFY(!main->ToolbarButton(2)->isEnabled());
        QCOMPARE(mnuMain::State().SQLServerIPs, QStringLiteral("127.0.0.1"));
    }

    void stateBarBusyAndIdle() {
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        QWidget window;
        QWidget other;
        other.setCursor(Qt::IBeamCursor);
        // Icon 5 is the idle picture and 6 the busy one.
        QCOMPARE(main->StatusIcon(), 5);
        // The picture the status bar shows.
        const auto shown = [main] {
            for (const QLabel *label : main->statusBar()->findChildren<QLabel *>())
                if (!label->pixmap().isNull())
                    return label->pixmap().toImage();
            return QImage();
        };
        const QImage idle = shown();
        QVERIFY(!idle.isNull());

        main->StateBar(true, QStringLiteral("Searching (1 / 3) ..."), &window);
        QCOMPARE(main->StatusIcon(), 6);
        const QImage busy = shown();
        QVERIFY(busy != idle);
        // A second busy call while already busy must keep the same picture.
        main->StateBar(true, QStringLiteral("Searching (2 / 3) ..."), &window);
        QCOMPARE(shown(), busy);
        // The text, unlike the picture, is replaced on every busy call.
        main->StateBar(true, QStringLiteral("Searching (1 / 3) ..."), &window);
        QCOMPARE(main->StatusText(), QStringLiteral("Searching (1 / 3) ..."));
        // The wait cursor is set only on the window passed in; other widgets keep their own
        // cursors.
        QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
        QCOMPARE(other.cursor().shape(), Qt::IBeamCursor);
        QVERIFY(main->StatusText() != mnuMain::State().StatebarText[7]);

        // An idle call ignores the text it is given, puts back the idle text from StatebarText[7]
        // and restores the arrow cursor on the window.
        main->StateBar(false, QStringLiteral("ignored when idle"), &window);
        QCOMPARE(main->StatusIcon(), 5);
        QCOMPARE(shown(), idle);
        QCOMPARE(main->StatusText(), QStringLiteral("Ready ..."));
        QCOMPARE(main->StatusText(), mnuMain::State().StatebarText[7]);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(other.cursor().shape(), Qt::IBeamCursor);
    }

    // The closing question, what is kept, and whether the program ends.
    void shutdown_data() {
        // The columns are: image count (-1 means no study window), window tag, the scripted
        // answer, whether the question is expected, whether the program is expected to end, and
        // whether SearchHeight is expected to be saved.
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("searchHeightSaved");
        const int yes = MsgBoxResult::vbYes, no = MsgBoxResult::vbNo;
        // Only a window with images and a tag other than exactly "Send" is asked about; the row
        // with "send" in lower case is asked, so the comparison is case-sensitive, and a window
        // with 0 images is not asked.
        QTest::newRow("no study window") << -1 << "" << yes << false << true << true;
        QTest::newRow("unsent images, Yes") << 3 << "" << yes << true << true << false;
        QTest::newRow("unsent images, No") << 3 << "" << no << true << false << false;
        QTest::newRow("sent window") << 3 << "Send" << yes << false << true << true;
        QTest::newRow("tag compared exactly") << 1 << "send" << no << true << false << false;
        QTest::newRow("window without images") << 0 << "" << yes << false << true << true;
    }
    void shutdown() {
        QFETCH(int, images);
        QFETCH(QString, tag);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, ended);
        QFETCH(bool, searchHeightSaved);
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        if (images >= 0) // the main window owns it from here
            main->mdiArea->addSubWindow(new TestStudy(images, tag))->show();
        // Settings.ini must not exist yet, so anything read from it afterwards was written by the
        // shutdown itself.
        QVERIFY(!QFile::exists(folder.file("Settings.ini")));
        // The answer is queued in every row but only used when the question is asked.
        boxes.answers.push_back(answer);

        int cancel = 0;
        bool programEnded = false;
        // The end of the program shows up as a ProgramEnded exception rather than a return value;
        // when the program does not end, cancel is set to 1 instead.
        try {
            main->MDIForm_QueryUnload(cancel, 0);
        } catch (const ProgramEnded &) {
            programEnded = true;
        }
        QCOMPARE(programEnded, ended);
        QCOMPARE(cancel, ended ? 0 : 1);
        QCOMPARE(boxes.calls.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(boxes.calls[0].prompt, QStringLiteral("Quit and discard?"));
            QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion);
            QCOMPARE(boxes.calls[0].title, QStringLiteral("Vantrel"));
        }
        // The panel's width is kept in every case, the search window's height only on a
        // plain close.
        const QString width = iniValue(folder, QStringLiteral("StatusbarMin"));
        // The panel width is stored in twips, its pixel width times 15.
        QCOMPARE(width, QString::number(main->StatusBarPanel(2)->width() * 15));
        QCOMPARE(!iniValue(folder, QStringLiteral("SearchHeight")).isEmpty(), searchHeightSaved);
        if (searchHeightSaved) {
            QCOMPARE(iniValue(folder, QStringLiteral("SearchHeight")),
                     QString::number(frmSearch::Instance()->subWindow()->height() * 15));
            // On a plain close the search window's height is saved, again in twips, and the window
            // is hidden.
            QVERIFY(!frmSearch::Instance()->isVisibleTo(main));
        }
    }

    // Answering No keeps the program; closing again asks again, through the window's close
    // box and the Close menu item alike.
    void noKeepsRunningAndAsksAgain() {
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        auto *study = new TestStudy(2);
        main->mdiArea->addSubWindow(study)->show();
        boxes.answers = {MsgBoxResult::vbNo, MsgBoxResult::vbNo};

        // close() returns false because the closing procedure sets cancel after the No answer.
        QVERIFY(!main->close());
        QVERIFY(main->isVisible());
        main->mnuClose->trigger();
        QVERIFY(main->isVisible());
        QCOMPARE(boxes.calls.size(), 2);
        // StatusbarMin is written even though the user kept the program running.
        QVERIFY(!iniValue(folder, QStringLiteral("StatusbarMin")).isEmpty());
        QVERIFY(study->isVisible());
        QVERIFY(frmSearch::Instance()->isVisibleTo(main));
    }

    // The toolbar's Close button is the same closing procedure.
    void closeButtonEndsProgram() {
        ProgramFolder folder;
        QVERIFY(writeLabelDb(folder, kLabels));
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        // With no study window there is no question, so the Close button ends the program at once
        // and both sizes are saved.
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, main->Toolbar_ButtonClick(10));
        QVERIFY(boxes.calls.isEmpty());
        QVERIFY(!iniValue(folder, QStringLiteral("StatusbarMin")).isEmpty());
        QVERIFY(!iniValue(folder, QStringLiteral("SearchHeight")).isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
