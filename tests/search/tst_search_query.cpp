// The search window's query: what it sends for the criteria, when it refuses, and how it
// lists the answers. The peer is a small recording query node (FindPeer).
#include "FindPeer.h"
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "search/frmSearch.h"
#include "dicom/StudyQuery.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QtTest>

using namespace TestSupport;

namespace {
// The keys are DICOM tags written as "group,element", which is how FindPeer records each query's
// identifier and each answer's attributes.
const QString kName = QStringLiteral("0010,0010");
const QString kID = QStringLiteral("0010,0020");
const QString kBirth = QStringLiteral("0010,0030");
const QString kSex = QStringLiteral("0010,0040");
const QString kStudyDate = QStringLiteral("0008,0020");
const QString kLevel = QStringLiteral("0008,0052");
const QString kDesc = QStringLiteral("0008,1030");
const QString kAcc = QStringLiteral("0008,0050");

// Builds one answer for study number n, with n in the UID suffix, the ID and the name. For
// example, study(2) gives PID2 and DOE^JOHN2, and resultsFillTheGrid reads these back from row 2.
FindPeer::Match study(int n)
{
    return {{QStringLiteral("0020,000d"), QStringLiteral("1.2.826.0.1.3680043.2.1143.%1").arg(n)},
            {kStudyDate.toLower(), QStringLiteral("20150414")},
            {kID, QStringLiteral("PID%1").arg(n)},
            {kName, QStringLiteral("DOE^JOHN%1").arg(n)},
            {kSex, QStringLiteral("M")},
            {QStringLiteral("0008,0030"), QStringLiteral("102233")}};
}
} // namespace

// Each test starts from a fresh program folder, message-box recorder and peer made in init(). The
// search window is reached through the static Load/Instance calls, and w only points at it.
class TestSearchQuery : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MessageBoxes> boxes;
    std::unique_ptr<FindPeer> peer;
    frmSearch *w = nullptr;

    void writeSettings(int vez)
    {
        folder->writeFile("Settings.ini", QStringLiteral("[Settings]\r\ntxtNode=127.0.0.1\r\ntxtPort=%1\r\ntxtAET=%2\r\n"
                                                         "txtAETMe =SPLITTER\r\ntxtPortMe=11112\r\nVEZ=%3\r\n")
                                              .arg(peer->port()).arg(peer->aeTitle()).arg(vez).toLatin1());
    }

    // The settings are written before frmMain::Load and mnuMain::ReadSettings, so the settings
    // read there are this test's. The search window is loaded and shown last.
    void open(int vez = 0)
    {
        writeSettings(vez);
        frmMain::Load();
        mnuMain::ReadSettings();
        w = frmSearch::Load();
        w->Show();
    }

    // Gives an empty Match when nothing was sent, so that value() then yields empty strings.
    FindPeer::Match lastQuery() const
    {
        const auto q = peer->queries();
        return q.isEmpty() ? FindPeer::Match() : q.last();
    }

private slots:
    // ResetState comes first so that no program state from the previous test reaches this one.
    void init()
    {
        mnuMain::ResetState();
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->installLanguageDb());
        boxes = std::make_unique<MessageBoxes>();
        peer = std::make_unique<FindPeer>();
    }
    // The windows are unloaded before the peer, recorder and folder they were set up with are
    // released. The members are then reset in the reverse order of their creation.
    void cleanup()
    {
        frmSearch::Unload();
        frmMain::Unload();
        w = nullptr;
        peer.reset();
        boxes.reset();
        folder.reset();
    }

    // composed is what the name box shows, surname^given with "*" standing in for a missing
    // surname. sent is what goes on the wire. A blank inside the surname becomes a caret there,
    // and runs of the same wildcard shrink to one, so "D%%^Jo**" is sent as "D%^Jo*".
    void nameKey_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("composed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("given name alone") << "John" << "" << "*^John" << "*^John";
        QTest::newRow("surname alone") << "" << "Doe" << "Doe" << "Doe";
        QTest::newRow("both") << "John" << "Doe" << "Doe^John" << "Doe^John";
        QTest::newRow("blank inside the surname") << "" << "Van Damme" << "Van Damme" << "Van^Damme";
        QTest::newRow("repeated wildcards") << "Jo**" << "D%%" << "D%%^Jo**" << "D%^Jo*";
    }
    // Checks both the composed text in txtPatName and the single query that a search with a name
    // sends, with no message box.
    void nameKey()
    {
        QFETCH(QString, given);
        QFETCH(QString, surname);
        QFETCH(QString, composed);
        QFETCH(QString, sent);
        open();
        w->txtName1->setText(given);
        w->txtName2->setText(surname);
        QCOMPARE(w->txtPatName->text(), composed);
        w->cmdSearch_Click();
        QCOMPARE(peer->queries().size(), 1);
        QCOMPARE(lastQuery().value(kName), sent);
        QVERIFY(boxes->calls.isEmpty());
    }

    // The identifier carries the criteria, empty ones as return keys, and asks for what the
    // grid lists besides them (study UID, study time, modality).
    void identifierKeys()
    {
        // Name and ID stay empty, so this also checks that a date or sex criterion is enough to
        // send a query.
        open();
        w->cboSex->setEditText(QStringLiteral("F"));
        w->dtpBirth->setValue(QDate(1961, 3, 9));
        w->dtpStudyDate->setValue(QDate(2015, 4, 14));
        w->txtStudyDesc->setText(QStringLiteral("CT Thorax"));
        w->cmdSearch_Click();
        const FindPeer::Match q = lastQuery();
        QCOMPARE(q.value(kName), QString());
        QCOMPARE(q.value(kID), QString());
        QCOMPARE(q.value(kSex), QStringLiteral("F"));
        // Dates go out as YYYYMMDD, so 9 March 1961 becomes "19610309".
        QCOMPARE(q.value(kBirth), QStringLiteral("19610309"));
        QCOMPARE(q.value(kStudyDate), QStringLiteral("20150414"));
        QCOMPARE(q.value(kLevel), QStringLiteral("STUDY"));
        QCOMPARE(q.value(kDesc), QStringLiteral("CT Thorax"));
        QCOMPARE(q.value(kAcc), QString());
        const QStringList returnKeys = {QStringLiteral("0020,000d"), QStringLiteral("0008,0030"), QStringLiteral("0008,0060")};
        for (const QString &key : returnKeys)
            QCOMPARE(q.value(key, QStringLiteral("absent")), QString());
        // Both lists are sorted because only the set of keys is checked. That set is 8 criteria
        // plus 3 return keys, 11 in all, and nothing else may be sent.
        QStringList keys = q.keys();
        QStringList expected = QStringList{kName, kID, kSex, kBirth, kStudyDate, kLevel, kDesc, kAcc} + returnKeys;
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
    }

    // Texts that match everything are dropped; without other criteria nothing is sent.
    void emptyPatterns_data()
    {
        QTest::addColumn<QString>("patientID");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("sentID");
        // Each of the first four rows has no criterion left once its match-everything text is
        // dropped. "AB**C%%" keeps letters, so it is sent with its runs shrunk, as "AB*C%". In the
        // last row, "*" is dropped as the ID but the surname still lets the query go, with an
        // empty ID key.
        QTest::newRow("three stars") << "***" << "" << "" << false << "";
        QTest::newRow("percent caret percent") << "%%^%%" << "" << "" << false << "";
        QTest::newRow("caret alone") << "^" << "" << "" << false << "";
        QTest::newRow("name of stars") << "" << "**" << "" << false << "";
        QTest::newRow("id with letters") << "AB**C%%" << "" << "" << true << "AB*C%";
        QTest::newRow("star id with a name") << "*" << "" << "Doe" << true << "";
    }
    void emptyPatterns()
    {
        QFETCH(QString, patientID);
        QFETCH(QString, given);
        QFETCH(QString, surname);
        QFETCH(bool, sent);
        QFETCH(QString, sentID);
        open();
        w->txtPatID->setText(patientID);
        w->txtName1->setText(given);
        w->txtName2->setText(surname);
        w->cmdSearch_Click();
        // A refusal sends nothing and shows exactly one critical box with message 10. In both
        // outcomes the status bar goes back to state text 7.
        QCOMPARE(peer->queries().size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(lastQuery().value(kID), sentID);
            QVERIFY(boxes->calls.isEmpty());
        } else {
            QCOMPARE(boxes->calls.size(), 1);
            QCOMPARE(boxes->calls[0].prompt, mnuMain::State().MsgText[10]);
            QCOMPARE(boxes->calls[0].style, MsgBoxStyle::vbCritical);
            QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
        }
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);
    }

    void accessionNumberAlone_data()
    {
        QTest::addColumn<int>("vez");
        QTest::addColumn<bool>("sent");
        // With VEZ=1 the accession number box is visible and is enough on its own to send a query.
        // With VEZ=0 it is hidden, and the same text sends nothing.
        QTest::newRow("site option on") << 1 << true;
        QTest::newRow("site option off") << 0 << false;
    }
    void accessionNumberAlone()
    {
        QFETCH(int, vez);
        QFETCH(bool, sent);
        open(vez);
        QCOMPARE(w->txtAccNum->isVisibleTo(w), vez == 1);
        w->txtAccNum->setText(QStringLiteral("ACC-7"));
        w->cmdSearch_Click();
        QCOMPARE(peer->queries().size(), sent ? 1 : 0);
        if (sent) {
            const FindPeer::Match q = lastQuery();
            QCOMPARE(q.value(kAcc), QStringLiteral("ACC-7"));
            // The accession number travels alone; every other criterion key is present but empty.
            for (const QString &key : {kName, kID, kSex, kBirth, kStudyDate, kDesc})
                QCOMPARE(q.value(key), QString());
        }
    }

    void resultsFillTheGrid()
    {
        open();
        peer->setMatches({study(1), study(2)});
        w->txtPatID->setText(QStringLiteral("PID*"));
        w->cmdSearch_Click();
        // Grid cells are addressed from 1. Column 1 holds the study UID, 3 the patient ID, 4 the
        // name with its caret shown as a blank, and 5 the sex.
        GridControl *g = w->grid1;
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->CellTextAt(1, 1), QStringLiteral("1.2.826.0.1.3680043.2.1143.1"));
        QCOMPARE(g->CellTextAt(2, 3), QStringLiteral("PID2"));
        QCOMPARE(g->CellTextAt(2, 4), QStringLiteral("DOE JOHN2"));
        QCOMPARE(g->CellTextAt(1, 5), QStringLiteral("M"));
        // The study date column is only checked for being filled, not for its display format.
        QVERIFY(!g->CellTextAt(1, 2).isEmpty());
        QCOMPARE(g->CellTextAt(1, 10), QString()); // no modality in the answer
        // The date column (2) and the ID column (3) are checked for different alignment values.
        QCOMPARE(g->CellAlignment(1, 2), 1);
        QCOMPARE(g->CellAlignment(1, 3), 0);
        QVERIFY(g->RedrawSwitch());
        // After listing, SearchResults is empty and redrawing is switched back on, so nothing of
        // the answer set is left pending.
        QCOMPARE(w->SearchResults.Count(), 0);
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);
    }

    void noResultShowsNoData()
    {
        open();
        w->txtPatID->setText(QStringLiteral("NOBODY"));
        w->cmdSearch_Click();
        // An empty answer still leaves one row, with "No data" in column 2 and the UID and ID
        // cells blank. That row therefore names no study.
        QCOMPARE(w->grid1->Rows(), 1);
        QCOMPARE(w->grid1->CellTextAt(1, 2), QStringLiteral("No data"));
        QCOMPARE(w->grid1->CellTextAt(1, 1), QString());
        QCOMPARE(w->grid1->CellTextAt(1, 3), QString());
    }

    // 400 answers are listed; 401 are refused and the rows of the previous search stay.
    void resultLimit()
    {
        open();
        QList<FindPeer::Match> many;
        for (int i = 1; i <= 401; ++i)
            many << study(i);
        // 400 answers are exactly at the limit and are listed without a box.
        peer->setMatches(many.mid(0, 400));
        w->txtPatID->setText(QStringLiteral("PID*"));
        w->cmdSearch_Click();
        QCOMPARE(w->grid1->Rows(), 400);
        QVERIFY(boxes->calls.isEmpty());

        // The 401-answer search still reaches the peer, so the query count is 2. It is refused
        // only after the answers arrive, and row 400 still holds PID400 from the first search.
        peer->setMatches(many);
        w->cmdSearch_Click();
        QCOMPARE(peer->queries().size(), 2);
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, mnuMain::State().MsgText[10]);
        QCOMPARE(w->grid1->Rows(), 400);
        QCOMPARE(w->grid1->CellTextAt(400, 3), QStringLiteral("PID400"));
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);
    }

    // An archive that would answer 100,000 studies: the answers are counted as they come,
    // the query is cancelled (C-CANCEL) at the 401st and refused; at most 401 answers are
    // ever held, and the rows of the previous search stay.
    void searchBeyondTheLimitIsCancelled()
    {
        open();
        // The main window is shown and exposed, and the clicks go through QTest::mouseClick, so
        // the search runs from a real button press.
        frmMain::Instance()->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain::Instance()));
        peer->setMatches({study(1), study(2), study(3)});
        w->txtPatID->setText(QStringLiteral("PID*"));
        QTest::mouseClick(w->cmdSearch, Qt::LeftButton, {}, w->cmdSearch->rect().center());
        QCOMPARE(w->grid1->Rows(), 3);
        QVERIFY(boxes->calls.isEmpty());

        peer->setGeneratedMatches(100000);
        QTest::mouseClick(w->cmdSearch, Qt::LeftButton, {}, w->cmdSearch->rect().center());
        QCOMPARE(peer->queries().size(), 2);
        QVERIFY(peer->cancelled());
        // The peer must have sent at least the 401 answers that trip the limit and must have
        // stopped well short of all 100000. The count goes into the failure text.
        QVERIFY2(peer->sentBeforeCancel() >= 401 && peer->sentBeforeCancel() < 100000,
                 qPrintable(QString::number(peer->sentBeforeCancel())));
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, mnuMain::State().MsgText[10]);
        // The three rows from the first search survive the refused one.
        QCOMPARE(w->grid1->Rows(), 3);
        QCOMPARE(w->grid1->CellTextAt(3, 3), QStringLiteral("PID3"));
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);

        // The query itself holds no more than one answer past the limit.
        StudyQuery q;
        q.setRemotePort(peer->port());
        q.setRemoteNode(QStringLiteral("127.0.0.1"));
        q.setCalledAE(peer->aeTitle());
        q.setCallingAE(QStringLiteral("SPLITTER"));
        q.setQueryRoot(QStringLiteral("STUDY"));
        // With a limit of 400, RunFind keeps exactly 401 answers: one past the limit, at which
        // point it cancels.
        q.setMaxResults(400);
        AttributeSet keys = q.FindKeys();
        keys.setPatientID(QStringLiteral("GEN*"));
        QCOMPARE(q.RunFind(keys).Count(), 401);
        QVERIFY(peer->cancelled());
        // Without a limit every answer is taken.
        peer->setGeneratedMatches(1000);
        // A limit of 0 means no limit, so all 1000 generated answers are taken and no cancel is
        // sent.
        q.setMaxResults(0);
        QCOMPARE(q.RunFind(keys).Count(), 1000);
        QVERIFY(!peer->cancelled());
    }

    // Network work that runs (a send) refuses the search; the status bar's text decides
    // nothing.
    void busyStatusRefusesSearch()
    {
        open();
        w->txtPatID->setText(QStringLiteral("PID1"));
        {
            // The BusyScope, not the status text set on the next line, is what marks network work
            // as running. Inside it the search is refused silently, with no query and no box.
            const mnuMain::BusyScope sending;
            frmMain::Instance()->StateBar(true, QStringLiteral("Sending images (1 / 3) ..."), w);
            w->cmdSearch_Click();
            QCOMPARE(peer->queries().size(), 0);
            QVERIFY(boxes->calls.isEmpty());
        }
        // Once the scope has ended, the same search goes out.
        w->cmdSearch_Click();
        QCOMPARE(peer->queries().size(), 1);
    }

    // A dead archive, a wrong port text, an empty settings file: logged, shown, idle again,
    // and the rows of the previous search are gone, so none of them can be retrieved as if
    // it answered this search. A bad port is named with its file, key and value.
    void failingArchive_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("named");
        // Port 1 on loopback has no listener, so the prompt need not name a setting. A non-numeric
        // port is named with its key and value. An empty file and a file of arbitrary bytes with
        // no [Settings] section both give an empty port value.
        QTest::newRow("nobody listens") << QByteArray("[Settings]\r\ntxtNode=127.0.0.1\r\ntxtPort=1\r\ntxtAET=X\r\ntxtAETMe =SPLITTER\r\n") << "";
        QTest::newRow("port is no number") << QByteArray("[Settings]\r\ntxtNode=127.0.0.1\r\ntxtPort=ten\r\ntxtAET=X\r\ntxtAETMe =SPLITTER\r\n") << "txtPort: the value \"ten\"";
        QTest::newRow("empty settings file") << QByteArray("") << "txtPort: the value \"\"";
        QTest::newRow("garbage settings file") << QByteArray("\x7F\x45\x4C\x46 garbage\r\n[[[\r\n") << "txtPort: the value \"\"";
    }
    void failingArchive()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, named);
        open();
        peer->setMatches({study(1)});
        w->txtPatID->setText(QStringLiteral("PID1"));
        // The first search fills one row from the working peer, so the later check that the grid
        // is emptied has something to clear.
        QTest::mouseClick(w->cmdSearch, Qt::LeftButton);
        QCOMPARE(w->grid1->Rows(), 1);

        // The settings are replaced after the window was loaded, so the failing values are read
        // when the search runs.
        folder->writeFile("Settings.ini", settings);
        QTest::mouseClick(w->cmdSearch, Qt::LeftButton);
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].style, MsgBoxStyle::vbCritical);
        QVERIFY(boxes->calls[0].prompt.contains(QStringLiteral(" - ")));
        if (!named.isEmpty()) {
            QVERIFY2(boxes->calls[0].prompt.contains(named), qPrintable(boxes->calls[0].prompt));
            // When a setting is named, the prompt also carries the settings file's path.
            QVERIFY(boxes->calls[0].prompt.contains(mnuMain::SettingsPath()));
        }
        const QString log = QString::fromLatin1(folder->readFile("Log/Error.txt"));
        // The error log's last line ends with the form and handler where the search failed.
        QVERIFY(log.trimmed().endsWith(QStringLiteral(" - Vantrel: Search - cmdSearch_Click")));
        // The grid is cleared to zero rows, with redrawing back on, so the earlier row cannot be
        // retrieved as an answer to this search.
        QCOMPARE(w->grid1->Rows(), 0);
        QVERIFY(w->grid1->RedrawSwitch());
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);
    }

    void missingSettingsFileStopsSearch()
    {
        open();
        QFile::remove(folder->file("Settings.ini"));
        w->txtPatID->setText(QStringLiteral("PID1"));
        w->cmdSearch_Click();
        QCOMPARE(peer->queries().size(), 0);
        QCOMPARE(boxes->calls.size(), 1);
        // A missing settings file stops the search before any query, with messages 1 and 2 joined
        // by CRLF in one prompt.
        QCOMPARE(boxes->calls[0].prompt, mnuMain::State().MsgText[1] + QStringLiteral("\r\n") + mnuMain::State().MsgText[2]);
    }

    // Tab, pressed where the operator types, walks the criteria as they are read: left to
    // right, top to bottom, then Search.
    void tabFollowsTheCriteria()
    {
        // VEZ=1 makes the accession number box visible, so it belongs in the tab chain.
        open(1);
        QWidget *top = w->window();
        top->show();
        top->activateWindow();
        // Keyboard focus only moves within an active window, so the test waits for activation
        // before tabbing.
        QVERIFY(QTest::qWaitForWindowActive(top));
        w->txtPatID->setFocus();
        const QList<QWidget *> expected{w->txtPatID, w->txtName2, w->txtName1, w->cboSex,
                                        w->dtpBirth->checkBox(), w->dtpBirth->dateEdit(),
                                        w->dtpStudyDate->checkBox(), w->dtpStudyDate->dateEdit(),
                                        w->txtStudyDesc, w->txtAccNum, w->cmdSearch};
        // Setting a value ticks each date control, which also puts its date part into the tab
        // chain after its checkbox.
        w->dtpBirth->setValue(QDate(2000, 1, 1)); // ticked: the date part takes the focus
        w->dtpStudyDate->setValue(QDate(2000, 1, 1));
        // The walk starts at the focused ID box. Ten Tab presses then visit the other ten expected
        // widgets, eleven entries in all.
        QList<QWidget *> walked{QApplication::focusWidget()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        }
        QCOMPARE(walked, expected);
    }

    void sexFilter_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // Only M, F and O are accepted, typed in either case and stored upper case, each replacing
        // the current text. Any other letter or a digit leaves the text as it was.
        QTest::newRow("m gives M") << "" << "m" << "M";
        QTest::newRow("F over M") << "M" << "F" << "F";
        QTest::newRow("o gives O") << "" << "o" << "O";
        QTest::newRow("x changes nothing") << "M" << "x" << "M";
        QTest::newRow("digit changes nothing") << "" << "1" << "";
    }
    void sexFilter()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        open();
        w->cboSex->setEditText(before);
        QTest::keyClicks(w->cboSex->lineEdit(), typed);
        QCOMPARE(w->cboSex->currentText(), after);
    }
    void sexBackspaceClears()
    {
        open();
        // Typing "f" yields "F", and a single Backspace empties the box.
        QTest::keyClicks(w->cboSex->lineEdit(), QStringLiteral("f"));
        QCOMPARE(w->cboSex->currentText(), QStringLiteral("F"));
        QTest::keyClick(w->cboSex->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(w->cboSex->currentText(), QString());
    }

    void closingHidesAndSavesHeight_data()
    {
        QTest::addColumn<bool>("originalOpen");
        QTest::newRow("no original") << false;
        QTest::newRow("original open") << true;
    }
    void closingHidesAndSavesHeight()
    {
        QFETCH(bool, originalOpen);
        open();
        frmMain *main = frmMain::Instance();
        // The toolbar button and the menu entry are disabled first, so that re-enabling them on
        // close can be seen.
        main->ToolbarButton(2)->setEnabled(false);
        main->mnuSearchSt->setEnabled(false);
        mnuMain::State().OriginalOpen = originalOpen;
        w->txtPatID->setText(QStringLiteral("kept"));
        // Closing only hides the frame. The same instance stays loaded with its typed text, and
        // the button and menu come back only when no original is open.
        w->frame()->close();
        QVERIFY(!w->frame()->isVisible());
        QCOMPARE(frmSearch::Instance(), w);
        QCOMPARE(w->txtPatID->text(), QStringLiteral("kept"));
        QCOMPARE(main->ToolbarButton(2)->isEnabled(), !originalOpen);
        QCOMPARE(main->mnuSearchSt->isEnabled(), !originalOpen);
        const QString saved = QString::fromLatin1(folder->readFile("Settings.ini"));
        // The height is saved in twips, rounded to a whole number, under SearchHeight.
        QVERIFY(saved.contains(QStringLiteral("SearchHeight=%1").arg(qRound64(w->HeightTwips()))));
    }

    void layoutFollowsSiteOption_data()
    {
        QTest::addColumn<int>("vez");
        QTest::newRow("off") << 0;
        QTest::newRow("on") << 1;
    }
    void layoutFollowsSiteOption()
    {
        QFETCH(int, vez);
        open(vez);
        // VEZ=1 shows columns 9 and 10 and narrows the description box from 427 to 256. Column 1,
        // which holds the study UID, stays hidden in both layouts.
        QCOMPARE(w->grid1->ColumnShown(QStringLiteral("COLUMN9")), vez == 1);
        QCOMPARE(w->grid1->ColumnShown(QStringLiteral("COLUMN10")), vez == 1);
        QVERIFY(!w->grid1->ColumnShown(QStringLiteral("COLUMN1")));
        QCOMPARE(w->txtStudyDesc->width(), vez == 1 ? 256 : 427);
        // Search label 6 takes grid label 8 followed by a colon, and grid header 4 takes grid
        // label 4, which must not be empty.
        QCOMPARE(w->lblSearch[6]->text(), mnuMain::State().GridLabels[8] + QStringLiteral(":"));
        QCOMPARE(w->grid1->ColumnHeader(4), mnuMain::State().GridLabels[4]);
        QVERIFY(!mnuMain::State().GridLabels[4].isEmpty());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test, with the _data slots feeding the test of the same name.
QTEST_MAIN(TestSearchQuery)
#include "tst_search_query.moc"
