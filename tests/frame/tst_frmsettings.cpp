// The settings dialog and its node list, driven through their real controls: load, key
// filters, Apply/OK/Cancel and what they write, relabelling, and every node-list edit.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/frmSettings.h"
#include "frame/mnuMain.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QtTest>

using namespace TestSupport;
using namespace FrameFixture;

namespace {
struct Node {
    QString alias, aet, host, port;
};

// Builds a GridNodes section that numbers the slots from 1 and joins each node's fields with '|',
// with CRLF line ends. For example, two nodes give "1=alias|aet|host|port" and "2=...". Each value
// goes through toLatin1, so the file holds the Latin-1 form that the dialog reads back.
QByteArray nodesIni(const QList<Node> &nodes) {
    QByteArray ini = "[GridNodes]\r\n";
    for (int k = 0; k < nodes.size(); ++k)
        ini += QByteArray::number(k + 1) + "=" +
               QStringList{nodes[k].alias, nodes[k].aet, nodes[k].host, nodes[k].port}.join('|').toLatin1() + "\r\n";
    return ini;
}

QList<Node> someNodes(int n) {
    QList<Node> nodes;
    for (int k = 1; k <= n; ++k)
        nodes << Node{QStringLiteral("N%1").arg(k), QStringLiteral("AE%1").arg(k), QStringLiteral("10.0.0.%1").arg(k),
                      QStringLiteral("10%1").arg(k)};
    return nodes;
}
} // namespace

// Each test runs against a fresh program folder and message-box recorder made in init(). cleanup()
// unloads the dialog before those are dropped, so no dialog outlives the folder it read.
class TestFrmSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;
    // Tests check its calls list for each box's prompt, style and title. An empty list means no
    // message box was raised.
    std::unique_ptr<MessageBoxes> boxes;

    // Loads and shows the dialog over the settings file given.
    frmSettings *open(const QByteArray &settings = QByteArray()) {
        // A null array leaves Settings.ini alone, so open(QByteArray()) in a fresh folder loads
        // with no file at all. Tests such as the port-range one rely on that to check that nothing
        // was created.
        if (!settings.isNull())
            folder->writeFile("Settings.ini", settings);
        // Load is paired with Unload, either in cleanup() or explicitly before a second open().
        // That is how the tests check what the next load reads back from the file.
        frmSettings *d = frmSettings::Load();
        d->show();
        return d;
    }
    // Returns the alias, AE title, host and port of a grid row, from columns 2 to 5; column 1
    // holds the slot number. The row is the 1-based slot number, and the field order matches
    // slotOf() so the two compare directly.
    static QStringList slot(frmSettings *d, int row) {
        QStringList out;
        for (int c = 2; c <= 5; ++c)
            out << d->gridNodes->CellTextAt(row, c);
        return out;
    }
    static QStringList slotOf(const Node &n) { return {n.alias, n.aet, n.host, n.port}; }
    // Lists the node entry fields in the same order as slotOf(), so the fields can be compared
    // against a slot or a Node.
    static QStringList entryFields(frmSettings *d) {
        return {d->txtNodAlias->text(), d->txtNodAET->text(), d->txtNodIP->text(), d->txtNodPort->text()};
    }
    // txtNode holds the archive's host but is taken third, after the AE title, so the list lines
    // up with slotOf() and entryFields().
    static QStringList archiveFields(frmSettings *d) {
        return {d->txtAlias->text(), d->txtAET->text(), d->txtNode->text(), d->txtPort->text()};
    }
    // Clears each field with select-all and Backspace, then types the new values key by key. Real
    // key events pass through the key filters and change handlers as a user's would. Clearing
    // first keeps text left by a selected row from mixing into the new values.
    static void typeNode(frmSettings *d, const Node &n) {
        for (QLineEdit *e : {d->txtNodAlias, d->txtNodAET, d->txtNodIP, d->txtNodPort}) {
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Backspace);
        }
        QTest::keyClicks(d->txtNodAlias, n.alias);
        QTest::keyClicks(d->txtNodAET, n.aet);
        QTest::keyClicks(d->txtNodIP, n.host);
        QTest::keyClicks(d->txtNodPort, n.port);
    }
    static void click(QPushButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Takes a 1-based slot number and turns it into the 0-based model row. It then clicks the
    // centre of that row's column-1 cell on the viewport, because visualRect gives viewport
    // coordinates.
    static void clickRow(frmSettings *d, int row) {
        const QRect r = d->gridNodes->visualRect(d->gridNodes->model()->index(row - 1, 1));
        QTest::mouseClick(d->gridNodes->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Returns true only when all of Default, Add, Save and Delete match the wanted state; the
    // first one that differs makes it false.
    static bool nodeButtons(frmSettings *d, bool enabled) {
        for (QPushButton *b : {d->cmdDefault, d->cmdSetAdd, d->cmdSetEdit, d->cmdSetDel})
            if (b->isEnabled() != enabled)
                return false;
        return true;
    }
    QStringList iniLines() const { return lines(folder->readFile("Settings.ini")); }

private slots:
    // mnuMain's state is reset first because every test reads and writes it. The language table is
    // installed and the connection string is set the way the main window leaves it. MsgText[11]
    // gives the full-list message a known text to compare.
    void init() {
        mnuMain::ResetState();
        folder = std::make_unique<ProgramFolder>();
        boxes = std::make_unique<MessageBoxes>();
        QVERIFY(folder->installLanguageDb());
        // As the main window's load leaves it.
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder->path());
        mnuMain::State().MsgText[11] = QStringLiteral("The node list is full.");
    }
    // The dialog is unloaded before the folder goes, then the recorder and folder are dropped.
    void cleanup() {
        frmSettings::Unload();
        boxes.reset();
        folder.reset();
    }

    // ---- load -------------------------------------------------------------------------

    void loadFillsGridAndFields_data() {
        // Each row puts one value into slot 3 of GridNodes and gives the four cells the grid
        // should show for it.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("four fields") << "PACS|PACSAE|10.1.2.3|104" << QStringList{"PACS", "PACSAE", "10.1.2.3", "104"};
        QTest::newRow("empty slot") << "|||" << QStringList{"", "", "", ""};
        QTest::newRow("empty value") << "" << QStringList{"", "", "", ""};
        // With no '|' at all, the value fills no cell, not even the alias.
        QTest::newRow("no separator") << "PACS" << QStringList{"", "", "", ""};
        // Fields after the fourth are dropped.
        QTest::newRow("more than four fields") << "A|B|C|D|E" << QStringList{"A", "B", "C", "D"};
        QTest::newRow("fewer than four fields") << "A|B" << QStringList{"A", "B", "", ""};
        QTest::newRow("port empty") << "A|B|C|" << QStringList{"A", "B", "C", ""};
    }
    void loadFillsGridAndFields() {
        QFETCH(QString, value);
        QFETCH(QStringList, row);
        // The file sets the archive fields, the own fields, two SQL servers, Deutsch, direct SQL
        // and VEZ=2, and fills only slot 3.
        frmSettings *d = open("[Settings]\r\ntxtAlias=Arch\r\ntxtNode=arch.local\r\ntxtPort=11112\r\n"
                              "txtAETMe=SPLITTER\r\ntxtAET=ARCHAE\r\ntxtPortMe=10405\r\ntxtSQLIP=1.2.3.4;5.6.7.8\r\n"
                              "cboLanguage=Deutsch\r\nchkSQLcon=1\r\nVEZ=2\r\n[GridNodes]\r\n3=" +
                              value.toLatin1() + "\r\n");
        QCOMPARE(d->windowTitle(), QStringLiteral("Vantrel: Einstellungen")); // the file chooses Deutsch
        // The grid has 11 rows, 10 slots and an eleventh row that stays hidden, and its COLUMN1 is
        // hidden.
        QCOMPARE(d->gridNodes->Rows(), 11);
        QVERIFY(!d->gridNodes->RowShown(11));
        QVERIFY(!d->gridNodes->ColumnShown(QStringLiteral("COLUMN1")));
        // Column 1 numbers the slots 1 to 10; the hidden eleventh row has no number.
        for (int k = 1; k <= 10; ++k)
            QCOMPARE(d->gridNodes->CellTextAt(k, 1), QString::number(k));
        QCOMPARE(d->gridNodes->CellTextAt(11, 1), QString());
        QCOMPARE(slot(d, 3), row);
        QCOMPARE(slot(d, 1), (QStringList{"", "", "", ""}));
        // Fields from the file; texts longer than a field's typing limit are not cut.
        QCOMPARE(archiveFields(d), (QStringList{"Arch", "ARCHAE", "arch.local", "11112"}));
        QCOMPARE(d->txtAETMe->text(), QStringLiteral("SPLITTER"));
        QCOMPARE(d->txtPortMe->text(), QStringLiteral("10405"));
        QCOMPARE(d->txtSQLIP->text(), QStringLiteral("1.2.3.4;5.6.7.8"));
        QCOMPARE(d->cboLanguage->currentText(), QStringLiteral("Deutsch"));
        QVERIFY(d->chkSQLcon->isChecked());
        QVERIFY(!d->chkVEZ->isChecked()); // only 1 ticks it
        // The archive fields are read-only; they change only through the node list.
        for (QLineEdit *e : {d->txtAlias, d->txtNode, d->txtPort, d->txtAET})
            QVERIFY(!e->isEnabled());
        // Whatever the file holds, Apply and the node buttons start disabled.
        QVERIFY(!d->cmdApply->isEnabled());
        QVERIFY(nodeButtons(d, false));
        QVERIFY(d->cmdOK->isEnabled());
        QVERIFY(d->cmdCancel->isEnabled());
        // Cancel is the default button, so Return closes the dialog as Cancel does; the Escape
        // test relies on this.
        QVERIFY(d->cmdCancel->isDefault());
    }

    void relabelsInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // fraSet_0, cmdCancel, cmdSetEdit, lblSet_11, chkSQLcon
        QTest::newRow("English") << "English"
                                 << QStringList{"Dicom Settings", "Cancel", "Save", "Language:",
                                                "Direct SQL - Server connection"};
        QTest::newRow("Deutsch") << "Deutsch"
                                 << QStringList{"DICOM-Einstellungen", "Abbrechen", "Speichern", "Sprache:",
                                                "Direkte SQL-Server-Verbindung"};
    }
    void relabelsInBothLanguages() {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // The installed language table is replaced by one holding only these labels. Any control
        // missing from it shows whether untranslated texts stay built in.
        QVERIFY(QFile::remove(folder->file("language.mdb")));
        QVERIFY(writeLabelDb(*folder, {{"fraSet_0", "Dicom Settings", "DICOM-Einstellungen"},
                                       {"cmdCancel", "Cancel", "Abbrechen"},
                                       {"cmdSetEdit", "Save", "Speichern"},
                                       {"lblSet_11", "Language:", "Sprache:"},
                                       {"chkSQLcon", "Direct SQL - Server connection", "Direkte SQL-Server-Verbindung"},
                                       {"cboLanguage", "English", "Deutsch"},
                                       {"cmdOK", "OK!", "OK!"},
                                       {"lblSet_0", "Port:", "Eigener Port:"}}));
        // The file names only the language. Which column of the label table is used follows
        // cboLanguage.
        frmSettings *d = open("[Settings]\r\ncboLanguage=" + language.toLatin1() + "\r\n");
        // Relabelling from this table raises no message box.
        QVERIFY(boxes->calls.isEmpty());
        QCOMPARE(d->fraSet[0]->title(), texts[0]);
        QCOMPARE(d->cmdCancel->text(), texts[1]);
        QCOMPARE(d->cmdSetEdit->text(), texts[2]);
        QCOMPARE(d->lblSet[11]->text(), texts[3]);
        QCOMPARE(d->chkSQLcon->text(), texts[4]);
        QCOMPARE(d->cboLanguage->currentText(), language);
        // The other labels follow the table too; OK, and what the table has no row for
        // (here the caption and the grid headers), keep their built-in texts.
        QCOMPARE(d->lblSet[0]->text(), language == QLatin1String("Deutsch") ? QStringLiteral("Eigener Port:") : QStringLiteral("Port:"));
        QCOMPARE(d->cmdOK->text(), QStringLiteral("OK"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Vantrel: Settings"));
        QCOMPARE(d->gridNodes->ColumnHeader(2), QStringLiteral("Alias"));
        QVERIFY(!d->cmdApply->isEnabled());
    }

    // ---- Apply, OK, Cancel ------------------------------------------------------------

    void okOnUnchangedDialogRewritesEveryKey() {
        // A file holding only some keys, in another order and spelling.
        frmSettings *d = open("[Settings]\r\n txtPortMe = 104 \r\ntxtAETMe=ME\r\ncboLanguage=Deutsch\r\n"
                              "[GridNodes]\r\n1=PACS|PACSAE|10.1.2.3|104\r\n");
        // OK saves and closes in one step; with nothing typed it still writes the whole file.
        click(d->cmdOK);
        QVERIFY(!d->isVisible());
        QVERIFY(boxes->calls.isEmpty());
        // Keys already in the file keep their order, and the spaces around " txtPortMe = 104 " are
        // gone. Missing keys follow in a fixed order, the checkbox keys as 0, and slots 2 to 10 as
        // "|||". The own AE title key is written as "txtAETMe " with a trailing space, here and
        // after Apply.
        const QStringList expected = {
            "[Settings]",       "txtPortMe=104",    "txtAETMe =ME",
            "cboLanguage=Deutsch", "txtAlias=",     "txtNode=",
            "txtPort=",         "txtAET=",          "txtSQLIP=",
            "chkSQLcon=0",      "VEZ=0",            "[GridNodes]",
            "1=PACS|PACSAE|10.1.2.3|104", "2=|||", "3=|||", "4=|||", "5=|||", "6=|||", "7=|||", "8=|||", "9=|||",
            "10=|||"};
        QCOMPARE(iniLines(), expected);
        // Read back, the own AE title is the one written under "txtAETMe ".
        mnuMain::ReadSettings();
        QCOMPARE(mnuMain::State().LocalAET, QStringLiteral("ME"));
        QCOMPARE(mnuMain::State().Language, QStringLiteral("Deutsch"));
    }

    void applyWritesEditsAndDisablesApply() {
        // This starts with no Settings.ini, so Apply has to create it.
        frmSettings *d = open(QByteArray());
        // The first keystroke in an own field already enables Apply.
        QTest::keyClicks(d->txtAETMe, "SPLIT");
        QVERIFY(d->cmdApply->isEnabled());
        QTest::keyClicks(d->txtPortMe, "4006");
        QTest::keyClicks(d->txtSQLIP, "10.0.0.1;10.0.0.2");
        QTest::mouseClick(d->chkSQLcon, Qt::LeftButton);
        QTest::mouseClick(d->chkVEZ, Qt::LeftButton);
        // Adding the first node to an empty list makes it the archive node, so txtAlias, txtNode,
        // txtPort and txtAET are written from it.
        typeNode(d, {"PACS", "PACSAE", "10.1.2.3", "104"});
        click(d->cmdSetAdd);
        click(d->cmdApply);
        QVERIFY(boxes->calls.isEmpty());
        QVERIFY(!d->cmdApply->isEnabled());
        QVERIFY(d->isVisible()); // Apply keeps the dialog open
        // Only these lines are checked, in any order: the archive keys from the added node, the
        // own fields, the two ticked boxes as 1, and slot 2 still empty.
        const QStringList ini = iniLines();
        for (const char *line : {"txtAlias=PACS", "txtNode=10.1.2.3", "txtPort=104", "txtAETMe =SPLIT", "txtAET=PACSAE",
                                 "txtPortMe=4006", "txtSQLIP=10.0.0.1;10.0.0.2", "cboLanguage=English", "chkSQLcon=1",
                                 "VEZ=1", "1=PACS|PACSAE|10.1.2.3|104", "2=|||"})
            QVERIFY2(ini.contains(QLatin1String(line)), line);
        // The settings were re-read at once.
        const auto &s = mnuMain::State();
        QCOMPARE(s.LocalAET, QStringLiteral("SPLIT"));
        QCOMPARE(s.ArchiveHost, QStringLiteral("10.1.2.3"));
        QCOMPARE(s.DirectSQL, qint16(1));
        QCOMPARE(s.VEZMode, qint16(1));
    }

    void cancelLeavesFileUntouched() {
        // The file ends with CRLF; after Cancel the bytes are compared exactly, so any rewrite
        // would show.
        const QByteArray original = "[Settings]\r\ntxtAETMe=ME\r\n[GridNodes]\r\n1=A|B|C|D\r\n";
        frmSettings *d = open(original);
        QTest::keyClicks(d->txtAETMe, "X");
        clickRow(d, 1);
        // Deleting the only node empties slot 1 in the grid. That change lives only in the dialog
        // until Apply or OK.
        click(d->cmdSetDel);
        QCOMPARE(slot(d, 1), (QStringList{"", "", "", ""}));
        click(d->cmdCancel);
        QVERIFY(!d->isVisible());
        QCOMPARE(folder->readFile("Settings.ini"), original);
        // The next load starts from the file again.
        frmSettings::Unload();
        d = open();
        QCOMPARE(d->txtAETMe->text(), QStringLiteral("ME"));
        QCOMPARE(slot(d, 1), (QStringList{"A", "B", "C", "D"}));
    }

    // Escape in a line edit neither closes the dialog nor undoes the typed "X". Return then
    // presses the default button, Cancel, so the result is Rejected and the file keeps its bytes.
    void escapeKeepsTheDialogAndEnterCancels() {
        const QByteArray original = "[Settings]\r\ntxtAETMe=ME\r\n";
        frmSettings *d = open(original);
        QTest::keyClicks(d->txtAETMe, "X");
        QTest::keyClick(d->txtAETMe, Qt::Key_Escape);
        QVERIFY(d->isVisible());
        QCOMPARE(d->txtAETMe->text(), QStringLiteral("MEX"));
        QTest::keyClick(d->txtAETMe, Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(folder->readFile("Settings.ini"), original);
    }

    // Settings.ini that does not exist and cannot be made: the missing-file message once,
    // Apply stays enabled, OK closes all the same.
    void okWhenFileCannotBeCreated() {
        // The program folder points at a directory that does not exist, so Settings.ini can be
        // neither found nor created.
        AppInfo::SetProgramFolder(folder->file("no such folder"));
        frmSettings *d = open(QByteArray());
        QTest::keyClicks(d->txtAETMe, "X");
        // The two texts are set after the load, and no box appears until Apply. The box's prompt
        // is MsgText[1] and MsgText[2] joined by CRLF.
        mnuMain::State().MsgText[1] = QStringLiteral("Settings.ini is missing.");
        mnuMain::State().MsgText[2] = QStringLiteral("Please set up the program.");
        click(d->cmdApply);
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, QStringLiteral("Settings.ini is missing.\r\nPlease set up the program."));
        QCOMPARE(boxes->calls[0].style, MsgBoxStyle::vbOKOnly);
        // A failed save leaves Apply enabled, so the edits still count as unsaved.
        QVERIFY(d->cmdApply->isEnabled());
        QVERIFY(d->isVisible());
        // OK shows the same message again but closes the dialog anyway.
        click(d->cmdOK);
        QCOMPARE(boxes->calls.size(), 2);
        QVERIFY(!d->isVisible());
    }

    // A file that is there but cannot be read is reported when the dialog loads, with its
    // path, and Apply reports that nothing was saved; the file is not replaced.
    void applyReportsUnwritableFile() {
        // A directory named Settings.ini exists but cannot be opened as a file.
        QVERIFY(QDir(folder->path()).mkdir("Settings.ini")); // exists, cannot be read or written
        frmSettings *d = open(QByteArray());
        QCOMPARE(boxes->calls.size(), 1);
        // The load reports the read failure once, naming the full settings path.
        QVERIFY(boxes->calls[0].prompt.startsWith(QStringLiteral("Settings.ini cannot be read: ") + mnuMain::SettingsPath()));
        QTest::keyClicks(d->txtAETMe, "X");
        click(d->cmdApply);
        QCOMPARE(boxes->calls.size(), 2);
        QVERIFY(boxes->calls[1].prompt.startsWith(QStringLiteral("Settings.ini could not be written")));
        QCOMPARE(boxes->calls[1].style, MsgBoxStyle::vbCritical);
        QCOMPARE(boxes->calls[1].title, QStringLiteral("Vantrel"));
        QVERIFY(d->cmdApply->isEnabled());
        // Settings.ini is still the directory; the failed write did not replace it.
        QVERIFY(QFileInfo(folder->file("Settings.ini")).isDir());
        // The error log gets two lines. The second ends with the dialog's caption and the
        // cmdApply_Click handler name.
        const QStringList log = lines(folder->readFile("Log/Error.txt"));
        QCOMPARE(log.size(), 2);
        QVERIFY(log[1].endsWith(QStringLiteral(" - Vantrel: Settings - cmdApply_Click")));
    }

    // A port is a number from 1 to 65535: another value is refused on Apply and on OK with a
    // message naming the field, nothing is written and the dialog stays open.
    void portsOutsideTheRangeAreRefused_data() {
        // Each of three out-of-range values is tried once in the own port and once in a node port.
        // "named" is the field label that the message must start with.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("named");
        // 0 lies below the range; 65536 and 99999 are five digits long, so they pass the key
        // filter but lie above 65535.
        for (const char *port : {"0", "65536", "99999"}) {
            QTest::addRow("own port %s", port) << "own" << port << "Local Port";
            QTest::addRow("node port %s", port) << "node" << port << "Remote Port (PACS)";
        }
    }
    void portsOutsideTheRangeAreRefused() {
        QFETCH(QString, where);
        QFETCH(QString, port);
        QFETCH(QString, named);
        frmSettings *d = open(QByteArray());
        if (where == "own") {
            QTest::keyClicks(d->txtPortMe, port);
        } else {
            // As the first node it becomes the archive node, so its port is what gets checked as
            // the archive port.
            typeNode(d, {"PACS", "ARCHIVE", "10.0.0.1", port});
            click(d->cmdSetAdd);
            QCOMPARE(d->txtPort->text(), port); // the first node became the archive node
        }
        // Apply and OK refuse in the same way: one message quoting the value, no file created, the
        // dialog still open and Apply still enabled. The recorder is cleared before each button.
        for (QPushButton *button : {d->cmdApply, d->cmdOK}) {
            boxes->calls.clear();
            click(button);
            QCOMPARE(boxes->calls.size(), 1);
            QVERIFY2(boxes->calls[0].prompt.startsWith(named + QStringLiteral(": \"") + port + QLatin1Char('"')),
                     qPrintable(boxes->calls[0].prompt));
            QVERIFY(boxes->calls[0].prompt.contains(QStringLiteral("1 to 65535")));
            QVERIFY(!QFile::exists(folder->file("Settings.ini")));
            QVERIFY(d->isVisible());
            QVERIFY(d->cmdApply->isEnabled());
        }
        // The highest port is taken.
        if (where == "own") {
            d->txtPortMe->clear();
            QTest::keyClicks(d->txtPortMe, "65535");
        } else {
            // Slot 1 is selected, its port is changed to 65535 and saved in place. Default then
            // makes the edited node the archive node, so txtPort takes the new port.
            clickRow(d, 1);
            d->txtNodPort->clear();
            QTest::keyClicks(d->txtNodPort, "65535");
            click(d->cmdSetEdit);
            click(d->cmdDefault);
        }
        boxes->calls.clear();
        click(d->cmdApply);
        QVERIFY(boxes->calls.isEmpty());
        // The new port appears, in the own key or in slot 1, depending on where it was typed.
        QVERIFY(iniLines().contains(where == "own" ? QStringLiteral("txtPortMe=65535") : QStringLiteral("1=PACS|ARCHIVE|10.0.0.1|65535")));
    }

    // The SQL server field takes 1000 characters and all of them come back: a server cut off
    // would be skipped by the retire.
    void longServerListIsKeptWhole() {
        // Numbered names (sqlserver001, sqlserver002, and so on) are added until the joined list
        // reaches 990 characters. The last name can push it past 1000, so left(1000) cuts it to
        // exactly the field's limit.
        QStringList servers;
        for (int k = 1; servers.join(QLatin1Char(';')).size() < 990; ++k)
            servers << QStringLiteral("sqlserver%1.hospital.example").arg(k, 3, 10, QLatin1Char('0'));
        const QString list = servers.join(QLatin1Char(';')).left(1000);
        frmSettings *d = open(QByteArray());
        // The extra ";more" lies beyond the 1000-character limit, so the field keeps only the
        // list.
        QTest::keyClicks(d->txtSQLIP, list + QStringLiteral(";more"));
        QCOMPARE(d->txtSQLIP->text(), list);
        click(d->cmdApply);
        QVERIFY(boxes->calls.isEmpty());
        // Apply re-reads the settings at once, so the state holds the whole list.
        QCOMPARE(mnuMain::State().SQLServerIPs, list);
        frmSettings::Unload();
        // The state is cleared and the file read again through CheckInI, so the value must come
        // from Settings.ini rather than memory.
        mnuMain::State().SQLServerIPs.clear();
        QVERIFY(mnuMain::CheckInI(nullptr));
        QCOMPARE(mnuMain::State().SQLServerIPs, list);
        QCOMPARE(open()->txtSQLIP->text(), list);
    }

    // Settings.ini keeps Latin-1: a character outside it is refused where it is typed, with
    // a message, so what is stored comes back exactly as the field showed it.
    void textOutsideLatin1IsRefusedWhereTyped() {
        frmSettings *d = open(QByteArray());
        // The alias is left empty so that only the composed letters end up in it.
        typeNode(d, {QString(), "ARCHIVE", "10.0.0.1", "104"});
        // Typed on a keyboard that has these letters.
        for (const QChar c : QString::fromUtf8("Łódź")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(d->txtNodAlias, &press);
        }
        QCoreApplication::processEvents();
        // Ł and ź fall outside Latin-1 and are refused; ó and d are Latin-1 and kept.
        QCOMPARE(d->txtNodAlias->text(), QString::fromUtf8("ód"));
        QCOMPARE(boxes->calls.size(), 2); // Ł and ź
        QVERIFY2(boxes->calls[0].prompt.contains(QStringLiteral("Latin-1")), qPrintable(boxes->calls[0].prompt));
        QVERIFY(boxes->calls[0].prompt.contains(QString::fromUtf8("\"Ł\"")));
        // The message starts with the field's label and quotes the refused character.
        QVERIFY(boxes->calls[0].prompt.startsWith(QStringLiteral("Alias: ")));
        click(d->cmdSetAdd);
        click(d->cmdOK);
        // After Add and OK, a reopened dialog and the re-read state both show "ód" unchanged. As
        // the only node, it is also the archive alias.
        QCOMPARE(open()->gridNodes->CellTextAt(1, 2), QString::fromUtf8("ód"));
        QCOMPARE(mnuMain::State().ArchiveAlias, QString::fromUtf8("ód"));
    }

    // ---- filters --------------------------------------------------------------------

    void keyFilters_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Each row types a string into one field and gives what the field must hold afterwards.
        QTest::newRow("node port: digits only") << "txtNodPort" << "1a0.4" << "104";
        // The sixth digit is dropped at the five-digit limit.
        QTest::newRow("node port: five at most") << "txtNodPort" << "111120" << "11112";
        QTest::newRow("own port: digits only") << "txtPortMe" << "x1-0/4" << "104";
        QTest::newRow("own port: no dot") << "txtPortMe" << "1.2" << "12";
        QTest::newRow("own port: five at most") << "txtPortMe" << "104050" << "10405";
        QTest::newRow("node address: digits and dot") << "txtNodIP" << "10.0.x0.1a" << "10.0.0.1";
        // The sixteenth character is dropped, because an address takes 15 at most.
        QTest::newRow("node address: fifteen at most") << "txtNodIP" << "192.168.100.1001" << "192.168.100.100";
        QTest::newRow("SQL servers: anything") << "txtSQLIP" << "srv-a;10.0.0.1, x" << "srv-a;10.0.0.1, x";
        QTest::newRow("node alias: no separator") << "txtNodAlias" << "PA|CS" << "PACS";
        QTest::newRow("node AE title: no separator") << "txtNodAET" << "AE|1" << "AE1";
        // An AE title takes 16 characters, so the seventeenth is dropped.
        QTest::newRow("own AE title: sixteen at most") << "txtAETMe" << "VANTREL_SPLIT_WS7" << "VANTREL_SPLIT_WS";
        QTest::newRow("node AE title: sixteen at most") << "txtNodAET" << "ARCHIVE_MAIN_PAC5" << "ARCHIVE_MAIN_PAC";
    }
    void keyFilters() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        frmSettings *d = open(QByteArray());
        // The field is found by object name, so these names must match the widgets' objectName.
        auto *edit = d->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), expected);
        // Backspace works everywhere.
        QTest::keyClick(edit, Qt::Key_Backspace);
        // One Backspace removes the last character, for example "104" becomes "10".
        QCOMPARE(edit->text(), expected.chopped(1));
    }

    // A paste with a line break would put a second line into Settings.ini: refused.
    void pastedLineBreaksAreRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("own AE title") << "txtAETMe";
        QTest::newRow("SQL servers") << "txtSQLIP";
        QTest::newRow("node alias") << "txtNodAlias";
        QTest::newRow("node AE title") << "txtNodAET";
    }
    void pastedLineBreaksAreRefused() {
        QFETCH(QString, field);
        frmSettings *d = open(QByteArray());
        auto *edit = d->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // The clipboard text has a CRLF and a second key line. The paste is refused whole, not cut
        // at the break, so the field stays empty.
        QApplication::clipboard()->setText(QStringLiteral("10.0.0.1\r\ntxtNode=10.6.6.6"));
        edit->paste();
        QCOMPARE(edit->text(), QString());
        // One line within every field's length (an AE title takes 16 characters).
        QApplication::clipboard()->setText(QStringLiteral("10.0.0.1;10.0.2"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("10.0.0.1;10.0.2"));
    }

    // What the key filters keep out stays out however it enters the field: pasted with
    // Ctrl+V (also when the key brings no control character) or Shift+Insert, dropped, or
    // composed by an input method. The change is refused whole and a message says why.
    void pastedDroppedAndComposedTextIsFiltered_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        // A port followed by CRLF, a section header and a key. If it were accepted it would inject
        // a second txtNode.
        const QString section = QStringLiteral("11112\r\n[Settings]\r\ntxtNode=10.6.6.6");
        // An empty expected value means the whole change is refused. An empty message means it is
        // accepted with no box.
        QTest::newRow("own port, Shift+Insert, a section") << "txtPortMe" << "shiftInsert" << section << "" << "Local Port: ";
        QTest::newRow("own port, Ctrl+V, letters") << "txtPortMe" << "ctrlV" << "1a2" << "" << "digits 0 to 9";
        QTest::newRow("own port, Ctrl+V, a port") << "txtPortMe" << "ctrlV" << "11112" << "11112" << "";
        QTest::newRow("node port, drop, letters") << "txtNodPort" << "drop" << "104x" << "" << "Remote Port: ";
        QTest::newRow("node port, too long") << "txtNodPort" << "shiftInsert" << "1041041" << "" << "at most 5";
        QTest::newRow("own AE title, too long") << "txtAETMe" << "ctrlV" << "VANTREL_SPLIT_WS7" << "" << "at most 16";
        QTest::newRow("node AE title, too long") << "txtNodAET" << "drop" << "ARCHIVE_MAIN_PAC5" << "" << "at most 16";
        QTest::newRow("own AE title, sixteen") << "txtAETMe" << "ctrlV" << "VANTREL_SPLIT_WS" << "VANTREL_SPLIT_WS" << "";
        QTest::newRow("node address, drop, a separator") << "txtNodIP" << "drop" << "10.0.0.1|9" << "" << "Remote Node / IP: ";
        QTest::newRow("node address, input method") << "txtNodIP" << "compose" << "1x" << "" << "digits and";
        QTest::newRow("node address, drop, an address") << "txtNodIP" << "drop" << "10.0.0.1" << "10.0.0.1" << "";
        QTest::newRow("node alias, Shift+Insert, a separator") << "txtNodAlias" << "shiftInsert" << "PACS|X" << "" << "\"|\"";
        QTest::newRow("node alias, input method, Polish") << "txtNodAlias" << "compose" << QString::fromUtf8("Łódź") << "" << "Latin-1";
        QTest::newRow("SQL servers, drop, a line break") << "txtSQLIP" << "drop" << "srv1\nsrv2" << "" << "line break";
    }
    void pastedDroppedAndComposedTextIsFiltered() {
        QFETCH(QString, field);
        QFETCH(QString, way);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        frmSettings *d = open(QByteArray());
        auto *edit = d->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // The window is activated and focus checked, because Shift+Insert and Ctrl+V are sent to
        // the focus widget as real shortcuts.
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        edit->setFocus();
        QCOMPARE(QApplication::focusWidget(), edit);
        QWidget *focused = QApplication::focusWidget();
        if (way == "shiftInsert" || way == "ctrlV") {
            QApplication::clipboard()->setText(text);
            if (way == "shiftInsert") {
                QTest::keyClick(focused, Qt::Key_Insert, Qt::ShiftModifier);
            } else {
                // Some systems send Ctrl+V without a control character.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString());
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString());
                QApplication::sendEvent(focused, &press);
                QApplication::sendEvent(focused, &release);
            }
        } else if (way == "drop") {
            // Enter, move and drop are sent in order at the field's centre, because a drop lands
            // only after the enter and move events were accepted.
            QMimeData data;
            data.setText(text);
            const QPoint at = edit->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &drop);
        } else {
            // Only a commit string is sent, as an input method does when it finishes composing.
            QInputMethodEvent compose;
            compose.setCommitString(text);
            QApplication::sendEvent(focused, &compose);
        }
        // Queued events are handled before the field and the recorder are checked.
        QCoreApplication::processEvents();
        QCOMPARE(edit->text(), expected);
        if (message.isEmpty()) {
            QVERIFY(boxes->calls.isEmpty());
        } else {
            QCOMPARE(boxes->calls.size(), 1);
            QVERIFY2(boxes->calls[0].prompt.contains(message), qPrintable(boxes->calls[0].prompt));
            QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
        }
        // Nothing of it reaches the file.
        click(d->cmdOK);
        const QStringList written = iniLines();
        QVERIFY(!written.isEmpty());
        if (expected.isEmpty())
            QVERIFY(!written.join('\n').contains(QStringLiteral("10.6.6.6")));
        QCOMPARE(written.filter(QStringLiteral("[Settings]")).size(), 1);
    }

    // Tab and Shift+Tab, typed where the focus is, move the focus out of the node grid to
    // the controls before and after it.
    void tabLeavesTheNodeGrid_data() {
        // The modifiers are passed as an int and turned back into KeyboardModifiers when the key
        // is sent.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::NoModifier);
        QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier);
    }
    void tabLeavesTheNodeGrid() {
        QFETCH(int, modifiers);
        frmSettings *d = open("[GridNodes]\r\n1=A|AE1|10.0.0.1|104\r\n2=B|AE2|10.0.0.2|105\r\n3=C|AE3|10.0.0.3|106\r\n");
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        // Clicking slot 1's cell gives the grid the focus and selects a row.
        QTest::mouseClick(d->gridNodes->viewport(), Qt::LeftButton, {},
                          d->gridNodes->visualRect(d->gridNodes->model()->index(0, 1)).center());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d->gridNodes));
        const int row = d->gridNodes->CurrentRow();
        // The key goes to whichever widget has the focus, as a typed key would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
        QVERIFY(QApplication::focusWidget() != d->gridNodes);
        // The focus leaves the grid but stays on a control of the dialog.
        QVERIFY(d->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(d->gridNodes->CurrentRow(), row); // the selection stayed where it was
    }

    void languageOnlyFromTheList() {
        frmSettings *d = open(QByteArray());
        // "Fran" matches no list item, so the selection and Apply stay unchanged.
        QTest::keyClicks(d->cboLanguage, "Fran");
        QCOMPARE(d->cboLanguage->currentText(), QStringLiteral("English"));
        QVERIFY(!d->cmdApply->isEnabled());
        d->cboLanguage->setFocus();
        // Down moves to the next item, Deutsch, and that choice enables Apply.
        QTest::keyClick(d->cboLanguage, Qt::Key_Down); // the operator picks the next item
        QCOMPARE(d->cboLanguage->currentText(), QStringLiteral("Deutsch"));
        QVERIFY(d->cmdApply->isEnabled());
    }

    void editsEnableApply_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("own AE title") << "txtAETMe";
        QTest::newRow("own port") << "txtPortMe";
        QTest::newRow("SQL servers") << "txtSQLIP";
        QTest::newRow("direct SQL") << "chkSQLcon";
        QTest::newRow("site option") << "chkVEZ";
        QTest::newRow("node alias") << "txtNodAlias";
        QTest::newRow("node port") << "txtNodPort";
    }
    void editsEnableApply() {
        QFETCH(QString, control);
        frmSettings *d = open(QByteArray());
        QVERIFY(!d->cmdApply->isEnabled());
        // Checkboxes are clicked, and the line edits get "1", which every listed field's filter
        // accepts.
        QWidget *w = d->findChild<QWidget *>(control);
        QVERIFY(w);
        if (auto *check = qobject_cast<QCheckBox *>(w))
            QTest::mouseClick(check, Qt::LeftButton);
        else
            QTest::keyClicks(w, "1");
        QVERIFY(d->cmdApply->isEnabled());
    }

    // ---- node list --------------------------------------------------------------------

    void nodeButtonsFollowTheFourFields() {
        // The node buttons stay disabled until all four node fields hold text.
        frmSettings *d = open(QByteArray());
        QTest::keyClicks(d->txtNodAlias, "A");
        QTest::keyClicks(d->txtNodAET, "B");
        QTest::keyClicks(d->txtNodIP, "1");
        QVERIFY(nodeButtons(d, false));
        QTest::keyClicks(d->txtNodPort, "2");
        QVERIFY(nodeButtons(d, true));
        // Emptying any one field, here the address, disables all four buttons again.
        QTest::keyClick(d->txtNodIP, Qt::Key_Backspace);
        QVERIFY(nodeButtons(d, false));
        QTest::keyClicks(d->txtNodIP, "3");
        QVERIFY(nodeButtons(d, true));
    }

    void addToEmptyListMakesArchiveNode() {
        frmSettings *d = open(QByteArray());
        const Node pacs{"PACS", "PACSAE", "10.1.2.3", "104"};
        typeNode(d, pacs);
        click(d->cmdSetAdd);
        QCOMPARE(slot(d, 1), slotOf(pacs));
        QCOMPARE(slot(d, 2), (QStringList{"", "", "", ""}));
        QCOMPARE(archiveFields(d), slotOf(pacs));
        // The new node is the selected one.
        QCOMPARE(d->SelectedSlot(), QStringLiteral("1"));
        QCOMPARE(entryFields(d), slotOf(pacs));
        QVERIFY(boxes->calls.isEmpty());
        // A second node goes into slot 2 and leaves the archive node alone.
        const Node other{"CT", "CTAE", "10.1.2.4", "105"};
        typeNode(d, other);
        click(d->cmdSetAdd);
        QCOMPARE(slot(d, 2), slotOf(other));
        QCOMPARE(archiveFields(d), slotOf(pacs));
        QCOMPARE(d->SelectedSlot(), QStringLiteral("2"));
        QCOMPARE(entryFields(d), slotOf(other));
    }

    void fullListRefusesNewNode_data() {
        QTest::addColumn<bool>("viaDefault");
        QTest::newRow("Add") << false;
        QTest::newRow("Default") << true;
    }
    // Ten nodes fill every slot. Add or Default with a new node shows MsgText[11] as an
    // information box and leaves all ten slots and the hidden row as they were.
    void fullListRefusesNewNode() {
        QFETCH(bool, viaDefault);
        const QList<Node> ten = someNodes(10);
        frmSettings *d = open(nodesIni(ten));
        const Node extra{"NEW", "NEWAE", "10.9.9.9", "999"};
        typeNode(d, extra);
        click(viaDefault ? d->cmdDefault : d->cmdSetAdd);
        QCOMPARE(boxes->calls.size(), 1);
        QCOMPARE(boxes->calls[0].prompt, QStringLiteral("The node list is full."));
        QCOMPARE(boxes->calls[0].style, MsgBoxStyle::vbInformation | MsgBoxStyle::vbOKOnly);
        QCOMPARE(boxes->calls[0].title, QStringLiteral("Vantrel"));
        for (int k = 1; k <= 10; ++k)
            QCOMPARE(slot(d, k), slotOf(ten[k - 1]));
        QCOMPARE(slot(d, 11), (QStringList{"", "", "", ""}));
        // Default still makes the node the archive node.
        QCOMPARE(archiveFields(d), viaDefault ? slotOf(extra) : (QStringList{"", "", "", ""}));
    }

    void defaultOfListedNode() {
        const QList<Node> three = someNodes(3);
        frmSettings *d = open(nodesIni(three));
        // The same four fields: made the archive node, nothing added.
        typeNode(d, three[1]);
        click(d->cmdDefault);
        QCOMPARE(archiveFields(d), slotOf(three[1]));
        QCOMPARE(slot(d, 4), (QStringList{"", "", "", ""}));
        // One field different (letter case counts): a further slot.
        Node changed = three[1];
        // Lowercasing "AE2" to "ae2" makes the node differ only in case. Default then appends it
        // to slot 4 and makes it the archive node.
        changed.aet = changed.aet.toLower();
        typeNode(d, changed);
        click(d->cmdDefault);
        QCOMPARE(archiveFields(d), slotOf(changed));
        QCOMPARE(slot(d, 4), slotOf(changed));
        QVERIFY(boxes->calls.isEmpty());
    }

    // Add with slot 1's fields unchanged copies them into the first free slot, 3, and slot 1 stays
    // as it was.
    void addPutsDuplicateIntoFurtherSlot() {
        const QList<Node> two = someNodes(2);
        frmSettings *d = open(nodesIni(two));
        clickRow(d, 1);
        QCOMPARE(entryFields(d), slotOf(two[0]));
        click(d->cmdSetAdd);
        QCOMPARE(slot(d, 3), slotOf(two[0]));
        QCOMPARE(slot(d, 1), slotOf(two[0]));
        // The selection moved on from slot 1 to slot 2, and the fields show slot 2.
        QCOMPARE(d->SelectedSlot(), QStringLiteral("2"));
        QCOMPARE(entryFields(d), slotOf(two[1]));
    }

    // Deleting slot 3 moves slots 4 and 5 up one, and slot 5 is emptied. The selection stays on
    // slot 3, which now holds N4, and the entry fields show it.
    void deleteSlotThreeOfFive() {
        const QList<Node> five = someNodes(5);
        frmSettings *d = open(nodesIni(five));
        clickRow(d, 3);
        QCOMPARE(d->SelectedSlot(), QStringLiteral("3"));
        click(d->cmdSetDel);
        QCOMPARE(slot(d, 1), slotOf(five[0]));
        QCOMPARE(slot(d, 2), slotOf(five[1]));
        QCOMPARE(slot(d, 3), slotOf(five[3]));
        QCOMPARE(slot(d, 4), slotOf(five[4]));
        QCOMPARE(slot(d, 5), (QStringList{"", "", "", ""}));
        QCOMPARE(d->SelectedSlot(), QStringLiteral("3"));
        QCOMPARE(entryFields(d), slotOf(five[3]));
        // The grid's redraw switch is on again after the delete.
        QVERIFY(d->gridNodes->RedrawSwitch());
        // Apply writes the packed list.
        click(d->cmdApply);
        const QStringList ini = iniLines();
        // The packed list is written, so slot 3 holds N4 and slot 5 is written empty.
        QVERIFY(ini.contains("3=N4|AE4|10.0.0.4|104"));
        QVERIFY(ini.contains("5=|||"));
    }

    void deleteLastUsedSlot_data() {
        QTest::addColumn<int>("used");
        QTest::newRow("slot 2 of 2") << 2;
        QTest::newRow("slot 10 of 10") << 10;
    }
    // Deleting the last used slot moves nothing into it. The selection becomes empty, the entry
    // fields clear, and with them the node buttons are disabled; "slot 10 of 10" checks the full
    // list too.
    void deleteLastUsedSlot() {
        QFETCH(int, used);
        const QList<Node> nodes = someNodes(used);
        frmSettings *d = open(nodesIni(nodes));
        clickRow(d, used);
        click(d->cmdSetDel);
        QCOMPARE(slot(d, used), (QStringList{"", "", "", ""}));
        QCOMPARE(slot(d, used - 1), slotOf(nodes[used - 2]));
        QCOMPARE(d->SelectedSlot(), QString());
        QCOMPARE(entryFields(d), (QStringList{"", "", "", ""}));
        QVERIFY(nodeButtons(d, false));
        QVERIFY(d->gridNodes->RedrawSwitch());
    }

    void deleteWithoutSelectionChangesNothing() {
        const QList<Node> two = someNodes(2);
        frmSettings *d = open(nodesIni(two));
        // Typing fills all four fields, so Delete is enabled even though no slot is selected;
        // clicking it removes nothing.
        typeNode(d, two[0]); // buttons enabled, no slot selected
        QVERIFY(d->cmdSetDel->isEnabled());
        click(d->cmdSetDel);
        QCOMPARE(slot(d, 1), slotOf(two[0]));
        QCOMPARE(slot(d, 2), slotOf(two[1]));
    }

    void saveEditsOnlyUsedSelectedSlot() {
        const QList<Node> two = someNodes(2);
        frmSettings *d = open(nodesIni(two));
        // An empty slot is selected: Save does not fill it.
        clickRow(d, 4);
        QCOMPARE(d->SelectedSlot(), QStringLiteral("4"));
        typeNode(d, {"X", "XAE", "1.1.1.1", "1"});
        click(d->cmdSetEdit);
        QCOMPARE(slot(d, 4), (QStringList{"", "", "", ""}));
        QCOMPARE(slot(d, 3), (QStringList{"", "", "", ""}));
        // A used slot: Save changes it in place.
        clickRow(d, 2);
        // Slot 2's port "102" loses its last digit, and "9" makes it "109".
        QTest::keyClick(d->txtNodPort, Qt::Key_Backspace);
        QTest::keyClicks(d->txtNodPort, "9");
        click(d->cmdSetEdit);
        QCOMPARE(slot(d, 2), (QStringList{"N2", "AE2", "10.0.0.2", "109"}));
        QCOMPARE(slot(d, 1), slotOf(two[0]));
    }

    void doubleClickMakesArchiveNode() {
        const QList<Node> two = someNodes(2);
        frmSettings *d = open(nodesIni(two));
        // Clicks once to select the row, then double-clicks the same cell.
        const auto doubleClickRow = [d](int row) {
            const QPoint at = d->gridNodes->visualRect(d->gridNodes->model()->index(row - 1, 1)).center();
            QTest::mouseClick(d->gridNodes->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(d->gridNodes->viewport(), Qt::LeftButton, {}, at);
        };
        // Double-clicking an empty row leaves the archive fields and the list unchanged.
        doubleClickRow(5); // empty row
        QCOMPARE(archiveFields(d), (QStringList{"", "", "", ""}));
        QCOMPARE(slot(d, 3), (QStringList{"", "", "", ""}));
        // Double-clicking slot 2 makes it the archive node without copying it, because it is
        // already listed, and that change enables Apply.
        doubleClickRow(2);
        QCOMPARE(archiveFields(d), slotOf(two[1]));
        QCOMPARE(slot(d, 3), (QStringList{"", "", "", ""})); // already listed: nothing added
        QVERIFY(d->cmdApply->isEnabled());
    }
};

// Creates the application that the widgets and clipboard need, and runs each private slot between
// init() and cleanup(). The moc include is needed because the Q_OBJECT class is defined in this
// .cpp file.
QTEST_MAIN(TestFrmSettings)
#include "tst_frmsettings.moc"
