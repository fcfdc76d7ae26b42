// Settings values, the settings-file guard, the error log and the label lookup.
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuINI.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"

#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

using namespace TestSupport;

class TestFoundation : public QObject {
    Q_OBJECT

    static QStringList logLines(const ProgramFolder &folder)
    {
        // The log is read as Latin-1, the encoding errorLogKeepsEveryCharacter shows it is written
        // in.
        const QByteArray log = folder.readFile(QStringLiteral("Log/Error.txt"));
        // Splitting after the final CR LF leaves an empty last item; it is dropped so the count
        // equals the number of entries.
        QStringList lines = QString::fromLatin1(log).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    // There is no cleanup slot, so tests that load the main window unload it themselves.
    void init() { mnuMain::ResetState(); }

    void readSettingsWithoutFile()
    {
        ProgramFolder folder;
        // A stale value shows ReadSettings clears values when no file exists rather than keeping
        // them.
        mnuMain::State().ArchiveHost = QStringLiteral("stale");
        mnuMain::ReadSettings();
        const auto &s = mnuMain::State();
        // Without a file, Language is English, both options are 0 and every text setting is empty.
        QCOMPARE(s.Language, QStringLiteral("English"));
        QCOMPARE(s.DirectSQL, qint16(0));
        QCOMPARE(s.VEZMode, qint16(0));
        for (const QString &v : {s.ArchiveAlias, s.ArchiveHost, s.ArchivePort, s.LocalAET, s.ArchiveAET, s.LocalPort, s.SQLServerIPs})
            QVERIFY(v.isEmpty());
    }

    void readSettingsFromFile()
    {
        ProgramFolder folder;
        // txtAETMe has a blank before the equals sign and still sets LocalAET, so blanks around a
        // key do not hide it.
        folder.writeFile("Settings.ini", "[Settings]\r\ntxtAlias=PACS\r\ntxtNode=127.0.0.1\r\ntxtPort=4242\r\n"
                                         "txtAETMe =SPLITTER\r\ntxtAET=ORTHANC\r\ntxtPortMe=11112\r\ntxtSQLIP=10.0.0.1;10.0.0.2\r\n"
                                         "cboLanguage=Deutsch\r\nchkSQLcon=1\r\nVEZ=1\r\n");
        mnuMain::ReadSettings();
        const auto &s = mnuMain::State();
        QCOMPARE(s.ArchiveAlias, QStringLiteral("PACS"));
        QCOMPARE(s.ArchiveHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(s.ArchivePort, QStringLiteral("4242"));
        QCOMPARE(s.LocalAET, QStringLiteral("SPLITTER"));
        QCOMPARE(s.ArchiveAET, QStringLiteral("ORTHANC"));
        QCOMPARE(s.LocalPort, QStringLiteral("11112"));
        QCOMPARE(s.SQLServerIPs, QStringLiteral("10.0.0.1;10.0.0.2"));
        QCOMPARE(s.Language, QStringLiteral("Deutsch"));
        QCOMPARE(s.DirectSQL, qint16(1));
        QCOMPARE(s.VEZMode, qint16(1));
    }

    // VEZ is floored, not truncated: 1.9 gives 1 but -0.5 gives -1; blanks around the number are
    // ignored.
    void vezIsFloored_data()
    {
        QTest::addColumn<QByteArray>("vez");
        QTest::addColumn<int>("expected");
        QTest::newRow("1.9") << QByteArray("1.9") << 1;
        QTest::newRow("-0.5") << QByteArray("-0.5") << -1;
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("blanks") << QByteArray(" 2 ") << 2;
    }
    void vezIsFloored()
    {
        QFETCH(QByteArray, vez);
        QFETCH(int, expected);
        ProgramFolder folder;
        // Only VEZ is present; the other keys take their defaults.
        folder.writeFile("Settings.ini", "[Settings]\r\nVEZ=" + vez + "\r\n");
        mnuMain::ReadSettings();
        QCOMPARE(int(mnuMain::State().VEZMode), expected);
    }

    // A chkSQLcon or VEZ that is no number takes its default for the run; the keys after it
    // are still read, and the message names the file, section, key and value, once.
    void badOptionTakesItsDefault_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Each row sets txtNode before the bad key and a valid 1 for the other option, so the test
        // sees that the bad key alone falls back and the keys around it are still read.
        QTest::newRow("chkSQLcon text") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=yes\r\nVEZ=1\r\n") << "chkSQLcon" << "yes";
        QTest::newRow("VEZ text") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=1\r\nVEZ=on\r\n") << "VEZ" << "on";
        QTest::newRow("VEZ empty") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=1\r\nVEZ=\r\n") << "VEZ" << "";
        // 70000 is beyond the qint16 range and is refused like text.
        QTest::newRow("chkSQLcon too large") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=70000\r\nVEZ=1\r\n") << "chkSQLcon" << "70000";
        // A number that is no setting of the check box would choose the retire way by chance.
        QTest::newRow("chkSQLcon 2") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=2\r\nVEZ=1\r\n") << "chkSQLcon" << "2";
        // Whole numbers in range are refused too when they are not 0 or 1.
        QTest::newRow("chkSQLcon 7") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=7\r\nVEZ=1\r\n") << "chkSQLcon" << "7";
        QTest::newRow("chkSQLcon -1") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=-1\r\nVEZ=1\r\n") << "chkSQLcon" << "-1";
    }

    // The settings file is read whatever form an editor gave it: a UTF-8 byte order mark,
    // LF, CR LF or CR-only line ends; nothing is reported.
    void settingsInEveryFileForm_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Five lines joined with each of three line ends, with and without a UTF-8 byte order
        // mark, give six rows.
        const QByteArray lines[] = {"[Settings]", "txtNode=archive", "txtPort=1", "txtAETMe =ME", "chkSQLcon=1"};
        for (const char *end : {"\r\n", "\n", "\r"}) {
            QByteArray plain;
            for (const QByteArray &l : lines) plain += l + end;
            // Row names spell the end as letters, so CR LF gives "CRLF" and the marked rows "BOM
            // CRLF" and so on.
            const QByteArray name = QByteArray(end).replace('\r', "CR").replace('\n', "LF");
            QTest::newRow(name.constData()) << plain;
            QTest::newRow(("BOM " + name).constData()) << "\xEF\xBB\xBF" + plain;
        }
    }
    void settingsInEveryFileForm()
    {
        QFETCH(QByteArray, content);
        ProgramFolder folder;
        MessageBoxes boxes;
        folder.writeFile("Settings.ini", content);
        // A null window is passed; CheckInI returns true when the file is read and fills State.
        QVERIFY(mnuMain::CheckInI(nullptr));
        const auto &s = mnuMain::State();
        QCOMPARE(s.ArchiveHost, QStringLiteral("archive"));
        QCOMPARE(s.ArchivePort, QStringLiteral("1"));
        QCOMPARE(s.LocalAET, QStringLiteral("ME"));
        QCOMPARE(int(s.DirectSQL), 1);
        QVERIFY(boxes.calls.isEmpty());
    }
    void badOptionTakesItsDefault()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        ProgramFolder folder;
        MessageBoxes boxes;
        folder.writeFile("Settings.ini", content);
        mnuMain::ReadSettings();
        const auto &s = mnuMain::State();
        QCOMPARE(s.ArchiveHost, QStringLiteral("host"));
        // The bad key's option falls to 0; the other, given as 1, is read.
        QCOMPARE(int(s.DirectSQL), key == "chkSQLcon" ? 0 : 1);
        QCOMPARE(int(s.VEZMode), key == "VEZ" ? 0 : 1);
        QCOMPARE(boxes.calls.size(), 1);
        const QString prompt = boxes.calls[0].prompt;
        for (const QString &part : {mnuMain::SettingsPath(), QStringLiteral("[Settings]"), key,
                                    QLatin1Char('"') + value + QLatin1Char('"')})
            QVERIFY2(prompt.contains(part), qPrintable(prompt));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        // One log line goes with the one box.
        QCOMPARE(logLines(folder).size(), 1);
        // Every later read (each search, each Apply) keeps quiet about it.
        QVERIFY(mnuMain::CheckInI(nullptr));
        // Still one box after the reread.
        QCOMPARE(boxes.calls.size(), 1);
    }

    // A settings file that is there but cannot be read is reported once, with its path, and
    // no write (the main window writes StatusbarMin at every shutdown) replaces it.
    void unreadableSettingsFileIsKeptAndReportedOnce()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        // Utf16 gives the settings text as UTF-16, which the reader cannot read; the same bytes
        // are compared after the writes.
        const QByteArray utf16 = Utf16("[Settings]\r\ntxtNode=archive\r\ntxtPort=104\r\n");
        folder.writeFile("Settings.ini", utf16);
        mnuMain::ReadSettings();
        // Both writes to the Size section are refused and return false, so the unreadable file is
        // never rewritten.
        QVERIFY(!mnuINI::WriteIni(QStringLiteral("Size"), QStringLiteral("StatusbarMin"), QStringLiteral("9000"),
                                  mnuMain::SettingsPath()));
        QVERIFY(!mnuINI::WriteIni(QStringLiteral("Size"), QStringLiteral("SearchHeight"), QStringLiteral("9000"),
                                  mnuMain::SettingsPath()));
        QCOMPARE(folder.readFile("Settings.ini"), utf16);
        // The read and both refused writes together raise one box and one log line.
        QCOMPARE(boxes.calls.size(), 1);
        QVERIFY2(boxes.calls[0].prompt.contains(mnuMain::SettingsPath()), qPrintable(boxes.calls[0].prompt));
        QCOMPARE(logLines(folder).size(), 1);
    }

    // A port of the settings is used only as a number from 1 to 65535; otherwise the error
    // says where it is and what it holds.
    void portSettings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::newRow("port") << "104" << 104;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("text") << "ten" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("too large") << "65536" << 0;
        QTest::newRow("negative") << "-104" << 0;
    }
    void portSettings()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        ProgramFolder folder;
        try {
            // A valid port returns its number; the QVERIFY then fails any row meant to be refused
            // that returned instead of throwing.
            QCOMPARE(mnuMain::PortSetting(QStringLiteral("txtPort"), value), expected);
            QVERIFY(expected != 0);
        } catch (const AppError &e) {
            QCOMPARE(expected, 0);
            // A refusal throws AppError 13; its description names the path, section, key, quoted
            // value and the word Settings.
            QCOMPARE(e.number(), 13L);
            for (const QString &part : {mnuMain::SettingsPath(), QStringLiteral("[Settings]"), QStringLiteral("txtPort"),
                                        QLatin1Char('"') + value + QLatin1Char('"'), QStringLiteral("Settings")})
                QVERIFY2(e.description().contains(part), qPrintable(e.description()));
        }
    }

    void checkIniWithoutFile()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        QWidget window;
        window.setWindowTitle(QStringLiteral("Search"));
        auto &s = mnuMain::State();
        // MsgText 1 and 2 are joined with CR LF into the prompt, shown with vbOKOnly.
        s.MsgText[1] = QStringLiteral("No settings.");
        s.MsgText[2] = QStringLiteral("Open Settings.");
        // A failed CheckInI leaves the values already in State untouched.
        s.ArchiveHost = QStringLiteral("kept");
        QVERIFY(!mnuMain::CheckInI(&window));
        QCOMPARE(s.ArchiveHost, QStringLiteral("kept"));
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].prompt, QStringLiteral("No settings.\r\nOpen Settings."));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbOKOnly);
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 1);
        // The log line holds number -1, the description, the window title and CheckInI as
        // procedure.
        QVERIFY(lines[0].endsWith(QStringLiteral(" - -1 - Settings.ini is not available - Search - CheckInI")));
    }

    // StateBar(true, ...) sets the busy status and a wait cursor on the window; a failing CheckInI
    // must end both, leaving StatebarText[7] and an arrow cursor.
    void checkIniEndsBusyState()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        mnuMain::State().StatebarText[7] = QStringLiteral("Ready ...");
        QWidget window;
        main->StateBar(true, QStringLiteral("Searching ..."), &window);
        QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
        QVERIFY(!mnuMain::CheckInI(&window));
        QCOMPARE(main->StatusText(), QStringLiteral("Ready ..."));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        // Unloaded here because this class has no cleanup slot.
        frmMain::Unload();
    }

    void checkIniRereadsSettings()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        folder.writeFile("Settings.ini", "[Settings]\r\ntxtNode=fresh\r\n");
        mnuMain::State().ArchiveHost = QStringLiteral("stale");
        // CheckInI rereads the file at each call, replacing the stale host.
        QVERIFY(mnuMain::CheckInI(nullptr));
        QCOMPARE(mnuMain::State().ArchiveHost, QStringLiteral("fresh"));
        QVERIFY(boxes.calls.isEmpty());
    }

    void errorLogAppendsLines()
    {
        ProgramFolder folder;
        // The Log folder does not exist yet; WriteErrorLog creates it.
        QVERIFY(!QDir(folder.file("Log")).exists());
        // A large negative error number is written in full with its sign.
        QVERIFY(mnuError::WriteErrorLog(QStringLiteral("Connection refused - peer down"), -2147467259,
                                        QStringLiteral("Vantrel: Search"), QStringLiteral("cmdSearch_Click")));
        QVERIFY(mnuError::WriteErrorLog(QStringLiteral("second"), 5, QStringLiteral("where"), QStringLiteral("proc")));
        const QByteArray raw = folder.readFile("Log/Error.txt");
        // Each entry ends with CR LF.
        QCOMPARE(raw.count("\r\n"), 2);
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral(" - -2147467259 - Connection refused - peer down - Vantrel: Search - cmdSearch_Click")));
        // Four separators of its own and the one inside the description.
        QCOMPARE(lines[0].count(QStringLiteral(" - ")), 5);
        QVERIFY(lines[1].endsWith(QStringLiteral(" - 5 - second - where - proc")));
        // The line starts with the local date and time.
        const QString stamp = lines[1].left(lines[1].indexOf(QStringLiteral(" - ")));
        // Only checks that the two-digit year appears in the stamp; the date format itself is not
        // fixed.
        QVERIFY(stamp.contains(QString::number(QDate::currentDate().year() % 100)));
    }

    // The log is Latin-1: a character outside it is kept as its code, never as "?".
    void errorLogKeepsEveryCharacter()
    {
        ProgramFolder folder;
        // Mixes characters inside Latin-1 with two outside it and one beyond the Basic
        // Multilingual Plane.
        const QString description = QString::fromUtf8("Node Łódź did not answer (Müller) 😀");
        QVERIFY(mnuError::WriteErrorLog(description, 1, QStringLiteral("where"), QStringLiteral("proc")));
        const QByteArray raw = folder.readFile("Log/Error.txt");
        QVERIFY2(raw.contains("Node \\u0141\xF3" "d\\u017A did not answer (M\xFC" "ller) \\U0001F600 - where - proc\r\n"), raw.constData());
        QVERIFY(!raw.contains('?'));
        // The codes give the text back.
        QString decoded = QString::fromLatin1(raw);
        // Matches either code form; only one group captures, so joining both gives the hex digits.
        static const QRegularExpression code(QStringLiteral("\\\\u([0-9A-F]{4})|\\\\U([0-9A-F]{8})"));
        // Each match is replaced in place and the search starts over, ending when no code is left.
        for (QRegularExpressionMatch m = code.match(decoded); m.hasMatch(); m = code.match(decoded)) {
            const char32_t c = (m.captured(1) + m.captured(2)).toUInt(nullptr, 16);
            decoded.replace(m.capturedStart(), m.capturedLength(), QString::fromUcs4(&c, 1));
        }
        QVERIFY(decoded.contains(description));
    }

    // Line breaks and other control characters in any field are written as codes: one entry
    // is one line, and no text can make the log show lines it never had.
    void errorLogHoldsOneLinePerEntry()
    {
        ProgramFolder folder;
        const QString forged = QStringLiteral("12.12.2026 10:00:00 - 0 - all is well - frmMain - Load");
        // Holds CR LF followed by text shaped like a whole log entry, a lone CR, a tab, a C0
        // control, an escape sequence, DEL and U+0085.
        const QString description = QStringLiteral("bad\r\n") + forged + QStringLiteral("\rtab\there\x01\x1B[2J\x7F\u0085end");
        // The where and proc fields carry line ends too.
        QVERIFY(mnuError::WriteErrorLog(description, 7, QStringLiteral("where\n"), QStringLiteral("proc\r")));
        QVERIFY(mnuError::WriteErrorLog(QStringLiteral("next"), 8, QStringLiteral("w"), QStringLiteral("p")));
        const QByteArray raw = folder.readFile("Log/Error.txt");
        // Two entries give exactly two CR and two LF, those of their own line ends.
        QCOMPARE(raw.count('\n'), 2);
        QCOMPARE(raw.count('\r'), 2);
        // No byte below 0x20 survives except the line ends.
        for (const char c : raw)
            QVERIFY2(uchar(c) >= 0x20 || c == '\r' || c == '\n', qPrintable(QString::number(uchar(c), 16)));
        QVERIFY2(raw.contains("bad\\u000D\\u000A12.12.2026 10:00:00 - 0 - all is well - frmMain - Load\\u000Dtab\\u0009here"
                              "\\u0001\\u001B[2J\\u007F\\u0085end - where\\u000A - proc\\u000D\r\n"),
                 raw.constData());
        QVERIFY(raw.endsWith(" - 8 - next - w - p\r\n"));
    }

    void unwritableLogDoesNotThrow()
    {
        ProgramFolder folder;
        // A file named Log blocks creating the folder; WriteErrorLog returns false instead of
        // throwing.
        folder.writeFile("Log", "a file where the folder should be");
        QVERIFY(!mnuError::WriteErrorLog(QStringLiteral("lost"), 1, QString(), QString()));
    }

    void labelsAreLookedUp_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "English" << "mnuFile" << "File";
        QTest::newRow("Deutsch") << "Deutsch" << "mnuChange" << QString::fromUtf8("Ändern");
        // A key missing from the table returns the default given to GetLabel.
        QTest::newRow("missing key keeps default") << "English" << "noSuchKey" << "design text";
    }
    void labelsAreLookedUp()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        auto &s = mnuMain::State();
        s.Language = language;
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        QString got;
        // Relabel runs the first lambda as the labelling step, takes the second as the where text
        // for a failure and ChangeLang as the procedure, and returns true when nothing failed.
        QVERIFY(mnuMain::Relabel([&] { got = mnuMain::GetLabel(key, QStringLiteral("design text")); },
                                 [] { return QStringLiteral("where"); }, QStringLiteral("ChangeLang")));
        QCOMPARE(got, expected);
        QVERIFY(boxes.calls.isEmpty());
        // The connection and recordset are closed again after relabelling.
        QCOMPARE(s.LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(s.LabelRecordset.State(), AdoState::adStateClosed);
    }

    // The language from the settings is used only when the label table has that column; a
    // corrupt label database is named. Either way the message says what to do.
    void labelFailuresNameTheirFile_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QStringList>("named");
        // An unknown language names Settings.ini, cboLanguage, the quoted value and the choices
        // English, Deutsch.
        QTest::newRow("unknown language") << "Klingon" << false << QStringList{"Settings.ini", "cboLanguage", "\"Klingon\"", "English, Deutsch"};
        // A value holding SQL is refused like an unknown column, so it is never run as part of the
        // query.
        QTest::newRow("language holding SQL") << "EnglishValue AS DeutschValue, EnglishValue FROM tblComponents --"
                                              << false << QStringList{"Settings.ini", "cboLanguage", "FROM tblComponents --"};
        QTest::newRow("corrupt label database") << "English" << true << QStringList{"language.mdb"};
    }
    void labelFailuresNameTheirFile()
    {
        QFETCH(QString, language);
        QFETCH(bool, corrupt);
        QFETCH(QStringList, named);
        ProgramFolder folder;
        if (corrupt)
            folder.writeFile("language.mdb", QByteArray(4096, 'x'));
        else
            QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        auto &s = mnuMain::State();
        s.Language = language;
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        QString got = QStringLiteral("design");
        QVERIFY(!mnuMain::Relabel([&] { got = mnuMain::GetLabel(QStringLiteral("mnuFile"), got); },
                                  [] { return QStringLiteral("where"); }, QStringLiteral("ChangeLang")));
        // GetLabel fails before returning, so got keeps its design text.
        QCOMPARE(got, QStringLiteral("design"));
        QCOMPARE(boxes.calls.size(), 1);
        for (const QString &part : named)
            QVERIFY2(boxes.calls[0].prompt.contains(part), qPrintable(boxes.calls[0].prompt));
        if (corrupt)
            QVERIFY(boxes.calls[0].prompt.contains(folder.file("language.mdb")));
        QCOMPARE(logLines(folder).size(), 1);
        QCOMPARE(s.LangConnection.State(), AdoState::adStateClosed);
    }

    // A failure at any point logs once, shows one critical box and leaves nothing open.
    void relabellingFailures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("textsSet");
        // textsSet counts completed setText calls: none when the column or database is missing,
        // one when the second key's value is NULL.
        QTest::newRow("no such language column") << "Klingon" << true << "mnuFile" << 0;
        QTest::newRow("database missing") << "English" << false << "mnuFile" << 0;
        QTest::newRow("key without value") << "English" << true << "nullKey" << 1;
    }
    void relabellingFailures()
    {
        QFETCH(QString, language);
        QFETCH(bool, withDatabase);
        QFETCH(QString, key);
        QFETCH(int, textsSet);
        ProgramFolder folder;
        if (withDatabase) {
            QVERIFY(folder.installLanguageDb());
            QProcess sqlite;
            // Adds a row whose two values are both NULL.
            sqlite.start("sqlite3", {folder.file("language.mdb"), "INSERT INTO tblComponents VALUES ('nullKey', NULL, NULL);"});
            QVERIFY(sqlite.waitForFinished());
        }
        MessageBoxes boxes;
        auto &s = mnuMain::State();
        s.Language = language;
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        QLabel first(QStringLiteral("File (design)"));
        QLabel second(QStringLiteral("Close (design)"));
        int set = 0;
        const bool ok = mnuMain::Relabel(
            [&] {
                first.setText(mnuMain::GetLabel(QStringLiteral("mnuFile"), first.text()));
                ++set;
                second.setText(mnuMain::GetLabel(key, second.text()));
                ++set;
            },
            [] { return QStringLiteral("Ready ..."); }, QStringLiteral("ChangeLang"));
        QVERIFY(!ok);
        QCOMPARE(set, textsSet);
        // The failing label leaves the second text at its design value.
        QCOMPARE(second.text(), QStringLiteral("Close (design)"));
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        QCOMPARE(boxes.calls[0].title, QStringLiteral("Vantrel"));
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 1);
        // The log line ends with the where text and the procedure name.
        QVERIFY(lines[0].endsWith(QStringLiteral(" - Ready ... - ChangeLang")));
        // The prompt starts with the log line's second field, the error number, then a separator.
        QVERIFY(boxes.calls[0].prompt.startsWith(lines[0].section(QStringLiteral(" - "), 1, 1) + QStringLiteral(" - ")));
        QCOMPARE(s.LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(s.LabelRecordset.State(), AdoState::adStateClosed);
    }
};

// Runs every private slot as a test after creating the application object.
QTEST_MAIN(TestFoundation)
#include "tst_foundation.moc"
