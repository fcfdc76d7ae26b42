// The program's language: every label in both languages, the toolkit's own texts and the
// date format following the language of Settings.ini.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/AccessForm.h"
#include "frame/ProgramLanguage.h"
#include "frame/frmMain.h"
#include "frame/frmSettings.h"
#include "frame/frmStart.h"
#include "frame/mnuMain.h"
#include "peers/FreePort.h"
#include "platform/DatePicker.h"
#include "platform/Grid.h"
#include "search/frmSearch.h"
#include "workspace/frmChange.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace TestSupport;

namespace {
// The English texts of the label table that differ from their German ones: none of them may
// be seen in a window of the German program.
QSet<QString> englishOnlyTexts() {
    // The table is read from the source tree named by VANTREL_SOURCE_DIR.
    QFile table(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/data/labels.tsv"));
    QSet<QString> english;
    // If the table cannot be opened, the set stays empty and checkGerman then finds no English
    // text at all.
    if (!table.open(QIODevice::ReadOnly))
        return english;
    for (const QString &row : QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'))) {
        const QStringList cells = row.split(QLatin1Char('\t'));
        // Only three-cell, non-comment rows whose trimmed English and German cells differ count. A
        // text that is the same in both languages, such as "Fax:", is never reported. The header
        // row also passes this test, but it names columns, not window texts.
        if (cells.size() == 3 && !row.startsWith(QLatin1Char('#')) && cells[1].trimmed() != cells[2].trimmed())
            english.insert(cells[1].trimmed());
    }
    return english;
}

// What the operator reads in a window: its caption, its labels, buttons, check boxes, frame
// titles and the headers of its grids' shown columns, each named "control: text".
QStringList textsOf(QWidget *window) {
    // The caption comes first, under the window's own object name, so expected pairs can name the
    // window itself.
    QStringList texts{window->objectName() + QStringLiteral(": ") + window->windowTitle()};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Controls hidden relative to the window are skipped, so texts of pages or widgets the
        // operator cannot see are not checked.
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            text = g->title();
        // Controls with no text, or of other kinds, add no entry.
        if (!text.isEmpty())
            texts << w->objectName() + QStringLiteral(": ") + text;
        // Grid columns count from 1 and are named grid_column, for example "grid1_8:
        // Studienbeschreibung". Hidden columns are left out.
        if (auto *grid = qobject_cast<GridControl *>(w))
            for (int col = 1; col <= grid->Columns(); ++col)
                if (grid->ColumnShown(grid->ColumnKey(col)))
                    texts << QStringLiteral("%1_%2: %3").arg(grid->objectName()).arg(col).arg(grid->ColumnHeader(col));
    }
    return texts;
}

// Compares a window with the German texts expected of it and finds any English text of
// the label table left in it; problems are appended.
void checkGerman(QWidget *window, const QList<std::pair<QString, QString>> &expected, QStringList &problems) {
    // Loaded once for the whole process, because the table does not change between windows.
    static const QSet<QString> english = englishOnlyTexts();
    const QStringList texts = textsOf(window);
    // Each expected pair must match one entry exactly, control name and text alike.
    for (const auto &[control, text] : expected)
        if (!texts.contains(control + QStringLiteral(": ") + text))
            problems << window->objectName() + QStringLiteral(" lacks \"") + control + QStringLiteral(": ") + text +
                            QStringLiteral("\"");
    // section takes the field after the first ": ", up to any further ": ". A text that itself
    // contains ": " is therefore compared only in part.
    for (const QString &t : texts)
        if (english.contains(t.section(QStringLiteral(": "), 1)))
            problems << window->objectName() + QStringLiteral(" shows English ") + t;
}

// Runs `step` on the modal dialog that is about to open, at the first turn of the event loop.
void whenModal(std::function<void(QWidget *)> step) {
    // A zero timer fires at the first turn of an event loop. When a modal dialog's loop is
    // running, that is the dialog now up. This must be called before the action that opens the
    // dialog, and step gets null if nothing modal is up.
    QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

// A header that fits its column and lies whole inside the grid's visible width.
bool headerWhole(GridControl *grid, int col) {
    QHeaderView *header = grid->horizontalHeader();
    // Columns count from 1 and header sections from 0.
    const int index = col - 1;
    const int left = header->sectionViewportPosition(index);
    // Whole means the section is at least as wide as its size hint, starts at or right of the
    // viewport's left edge, and ends within the viewport width.
    return header->sectionSize(index) >= header->sectionSizeHint(index) && left >= 0 &&
           left + header->sectionSize(index) <= header->viewport()->width();
}
} // namespace

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so each test starts with no main window and with English
    // applied, whatever the test before it chose.
    void cleanup() {
        frmMain::Unload();
        ProgramLanguage::Apply(QStringLiteral("English"));
    }

    // Every key of the label table has an English and a German text, and a text with
    // placeholders has the same ones in both.
    void everyLabelInBothLanguages() {
        QFile table(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/data/labels.tsv"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'));
        // The first row must be exactly the header, so a reordered or renamed column fails here
        // rather than later.
        QCOMPARE(rows.first().trimmed(), QStringLiteral("ComponentName\tEnglishValue\tDeutschValue"));
        QSet<QString> keys;
        static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QString row = rows[i].trimmed();
            if (row.isEmpty() || row.startsWith(QLatin1Char('#')))
                continue;
            // The untrimmed row is split, so an empty trailing cell still counts as a cell. The
            // checks below trim each cell.
            const QStringList cells = rows[i].split(QLatin1Char('\t'));
            // A row with a missing or extra tab fails, naming the row.
            QVERIFY2(cells.size() == 3, qPrintable(row));
            QVERIFY2(!cells[1].trimmed().isEmpty() && !cells[2].trimmed().isEmpty(), qPrintable(row));
            // A key that appears twice fails, naming the key.
            QVERIFY2(!keys.contains(cells[0]), qPrintable(cells[0]));
            keys.insert(cells[0]);
            QStringList english, german;
            for (auto m = placeholder.globalMatch(cells[1]); m.hasNext();)
                english << m.next().captured();
            for (auto m = placeholder.globalMatch(cells[2]); m.hasNext();)
                german << m.next().captured();
            // Sorting lets the placeholder order differ between languages while requiring the same
            // set. For example, "%2 of %1" in English matches "%1 von %2" in German.
            english.sort();
            german.sort();
            QCOMPARE(german, english);
        }
        // Every key that the program's sources look up by name is in the table.
        static const QRegularExpression lookup(QStringLiteral(
            R"re((?:LabelText|GetLabel|Label)\(\s*(?:QStringLiteral|QLatin1String)\("([A-Za-z][A-Za-z0-9_]*)"|\blabel\("([A-Za-z][A-Za-z0-9_]*)")re"));
        // Every .cpp file under src, in all subfolders, is scanned with the pattern above. A key
        // passed as a literal to LabelText, GetLabel or Label, or to a plain label call, must be a
        // key of the table.
        QDirIterator sources(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/src"), {QStringLiteral("*.cpp")},
                             QDir::Files, QDirIterator::Subdirectories);
        int looked = 0;
        while (sources.hasNext()) {
            QFile source(sources.next());
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString code = QString::fromUtf8(source.readAll());
            for (auto m = lookup.globalMatch(code); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                // Only one of the two alternatives of the pattern captures, so the key is
                // whichever group is not empty.
                const QString key = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
                QVERIFY2(keys.contains(key), qPrintable(source.fileName() + QStringLiteral(": ") + key));
                ++looked;
            }
        }
        // Requires more than 20 hits, so a wrong source path or a pattern that matches nothing
        // cannot pass with nothing checked.
        QVERIFY(looked > 20);
    }

    // With Deutsch chosen, the splash, the search window, the password dialog, the settings
    // dialog and the single-element dialog, reached as the operator reaches them, show their
    // German texts and no English text of the label table; no header is cut.
    void germanWindowsLeaveNoEnglish() {
        mnuMain::ResetState();
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        folder.writeFile("Settings.ini", "[Settings]\r\ncboLanguage=Deutsch\r\ntxtPort=104\r\n");
        // The language is taken from Settings.ini as at program start, not set on the state
        // directly.
        ProgramLanguage::Apply(ProgramLanguage::FromSettings());
        MessageBoxes boxes;
        QStringList problems;

        // The splash is built and checked without being shown, then deleted.
        auto *splash = new frmStart();
        checkGerman(splash, {{"lblInfo_6", "Telefon:"}, {"lblInfo_7", "Mobil:"}, {"Label1_3", "DICOM-Studien aufteilen"}},
                    problems);
        delete splash;

        frmMain *main = frmMain::Load();
        // A fixed window size makes the width of the search grid, and so the header check, the
        // same on every run.
        main->resize(1280, 800);
        main->show();
        frmSearch *search = frmSearch::Instance();
        QVERIFY(search);
        QVERIFY(QTest::qWaitForWindowExposed(search));
        checkGerman(search, {{"frmSearch", "Vantrel: Suche"}, {"grid1_8", "Studienbeschreibung"}, {"cmdSearch", "Suchen"}},
                    problems);
        // Columns 2 to 8 of the search grid are checked; column 1 is not.
        for (int col = 2; col <= 8; ++col)
            if (!headerWhole(search->grid1, col))
                problems << QStringLiteral("search grid header %1 \"%2\" is cut").arg(col).arg(search->grid1->ColumnHeader(col));

        // Settings: the password dialog, then the settings dialog, each looked at while up.
        bool passwordSeen = false, settingsSeen = false;
        // Registered before the menu is triggered, so it runs inside the password dialog's own
        // loop. Any other modal window is closed, and passwordSeen then stays false and fails the
        // test.
        whenModal([&](QWidget *w) {
            auto *access = qobject_cast<AccessForm *>(w);
            if (!access) {
                if (w)
                    w->close();
                return;
            }
            passwordSeen = true;
            checkGerman(access, {{"AccessForm", "Authentifizierung"}, {"Label1", "Passwort:"}, {"cmdCancel", "Abbrechen"}},
                        problems);
            access->activateWindow();
            // The typing below goes to the focused widget, so the password field must hold focus.
            // If it never gets focus, the dialog is rejected and the settings check does not run.
            const bool active = QTest::qWaitForWindowActive(access) &&
                                QTest::qWaitFor([access] { return QApplication::focusWidget() == access->txtPassword; });
            if (!active || QApplication::focusWidget() != access->txtPassword) {
                problems << QStringLiteral("the password field has no focus");
                access->reject();
                return;
            }
            // Registered before Return is pressed, so it runs in the settings dialog's loop once
            // the password is accepted.
            whenModal([&](QWidget *w2) {
                auto *settings = qobject_cast<frmSettings *>(w2);
                if (!settings) {
                    problems << QStringLiteral("the settings dialog did not open: %1").arg(w2 ? w2->objectName() : QStringLiteral("none"));
                    if (w2)
                        w2->close();
                    return;
                }
                settingsSeen = true;
                checkGerman(settings,
                            {{"frmSettings", "Vantrel: Einstellungen"},
                             {"lblSet_1", "Lokaler AE-Titel:"},
                             {"lblSet_0", "Lokaler Port:"},
                             {"lblSet_10", "Server-IP(s):"},
                             {"chkVEZ", "Standortoption VEZ"},
                             {"lblLanguageNote", "Eine neue Sprache gilt ab dem nächsten Start des Programms."},
                             {"gridNodes_3", "Entfernter AE-Titel"},
                             {"cmdCancel", "Abbrechen"}},
                            problems);
                for (int col = 2; col <= 5; ++col)
                    if (!headerWhole(settings->gridNodes, col))
                        problems << QStringLiteral("node grid header %1 is cut").arg(col);
                // Cancel closes the settings dialog, which lets the modal loops unwind back to the
                // trigger call.
                QTest::mouseClick(settings->cmdCancel, Qt::LeftButton);
            });
            // Types the password into the focused field and confirms it with Return.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("plovnik"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        main->mnuSettings->trigger();
        // The flags show whether both nested steps actually ran; without them, a dialog that never
        // opened would leave problems empty and pass.
        QCoreApplication::processEvents();
        QVERIFY(passwordSeen);
        QVERIFY(settingsSeen);

        {
            // Scoped, so the dialog is destroyed before the final checks and before the main
            // window is unloaded.
            frmChange change(main, nullptr, 0, 0);
            change.show();
            checkGerman(&change,
                        {{"frmChange", "Vantrel: Bildinformation ändern"},
                         {"lblGroup", "Gruppe:"},
                         {"lblElement", "Element:"},
                         {"chkType", "Typ:"},
                         {"lblValue", "Wert:"},
                         {"cmdCancel", "Abbrechen"}},
                        problems);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(boxes.calls.isEmpty());
        frmMain::Unload();
    }

    // A search against a port where no archive listens: the box keeps the error number and
    // the description, in the program's language around DCMTK's own text, and says what to
    // check.
    void failedSearchSaysWhatToCheck_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("check");
        QTest::newRow("English") << "English" << "Association with ARCHIVE at 127.0.0.1:%1 failed: "
                                 << "Please check the node's host, port and AE title in the settings";
        QTest::newRow("Deutsch") << "Deutsch" << "Die Verbindung mit ARCHIVE auf 127.0.0.1:%1 ist fehlgeschlagen: "
                                 << "Bitte in den Einstellungen (Menü Einstellungen) Host, Port und AE-Titel des Knotens prüfen";
    }
    void failedSearchSaysWhatToCheck() {
        QFETCH(QString, language);
        QFETCH(QString, framing);
        QFETCH(QString, check);
        mnuMain::ResetState();
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        // A loopback port chosen for the test, so the search's connection to the node fails.
        const int port = freeLoopbackPort();
        folder.writeFile("Settings.ini", QStringLiteral("[Settings]\r\ncboLanguage=%1\r\ntxtNode=127.0.0.1\r\ntxtPort=%2\r\n"
                                                        "txtAET=ARCHIVE\r\ntxtAETMe =VANTREL\r\n")
                                             .arg(language)
                                             .arg(port)
                                             .toLatin1());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        frmSearch *search = frmSearch::Instance();
        QVERIFY(QTest::qWaitForWindowExposed(search));
        QTest::keyClicks(search->txtPatID, QStringLiteral("VT-1"));
        QTest::mouseClick(search->cmdSearch, Qt::LeftButton);
        // Waits, retrying, until the single box appears.
        QTRY_COMPARE(boxes.calls.size(), 1);
        const QString prompt = boxes.calls[0].prompt;
        // The prompt starts with the error number, then the framing text in the chosen language
        // with the port filled in.
        QVERIFY2(prompt.startsWith(QStringLiteral("-2147220992 - ") + framing.arg(port)), qPrintable(prompt));
        QVERIFY2(prompt.contains(check), qPrintable(prompt));
        // The log keeps the number and the description, without the advice.
        const QString log = QString::fromLatin1(folder.readFile(QStringLiteral("Log/Error.txt")));
        // The log must hold the framing text but not the advice, which is meant only for the box.
        QVERIFY2(log.contains(framing.arg(port)) && !log.contains(check), qPrintable(log));
        frmMain::Unload();
    }

    // The buttons of message boxes and the dates speak the program's language.
    void toolkitTextsFollowTheProgram_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("dateFormat");
        QTest::newRow("Deutsch") << "Deutsch" << "Ja" << "Nein" << "Abbrechen" << "dd.MM.yyyy";
        // English gives no expected format, so only the check against month names below applies to
        // it.
        QTest::newRow("English") << "English" << "Yes" << "No" << "Cancel" << "";
    }
    void toolkitTextsFollowTheProgram() {
        QFETCH(QString, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, cancel);
        QFETCH(QString, dateFormat);
        ProgramFolder folder;
        folder.writeFile("Settings.ini", QStringLiteral("[Settings]\r\ncboLanguage=%1\r\n").arg(language).toLatin1());
        QCOMPARE(ProgramLanguage::FromSettings(), language);
        // Apply must report success for the language read back from Settings.ini.
        QVERIFY(ProgramLanguage::Apply(ProgramLanguage::FromSettings()));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Mnemonic ampersands are removed before comparing the button texts.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), yes);
        QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), no);
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
        DatePicker picker;
        if (!dateFormat.isEmpty())
            QCOMPARE(picker.dateEdit()->displayFormat(), dateFormat);
        // In both languages the picker must show the month as a number, never as a month name.
        QVERIFY(!picker.dateEdit()->displayFormat().contains(QLatin1String("MMM")));
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
