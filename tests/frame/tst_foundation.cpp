// Settings values, the settings-file guard, the error log and the label lookup.
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuINI.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"

#include <QLabel>
#include <QtTest>

using namespace TestSupport;

class TestFoundation : public QObject {
    Q_OBJECT

    static QStringList logLines(const ProgramFolder &folder)
    {
        const QByteArray log = folder.readFile(QStringLiteral("Log/Error.txt"));
        QStringList lines = QString::fromLatin1(log).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void init() { mnuMain::ResetState(); }

    void readSettingsWithoutFile()
    {
        ProgramFolder folder;
        mnuMain::State().ArchiveHost = QStringLiteral("stale");
        mnuMain::ReadSettings();
        const auto &s = mnuMain::State();
        QCOMPARE(s.Language, QStringLiteral("English"));
        QCOMPARE(s.DirectSQL, qint16(0));
        QCOMPARE(s.VEZMode, qint16(0));
        for (const QString &v : {s.ArchiveAlias, s.ArchiveHost, s.ArchivePort, s.LocalAET, s.ArchiveAET, s.LocalPort, s.SQLServerIPs})
            QVERIFY(v.isEmpty());
    }

    void readSettingsFromFile()
    {
        ProgramFolder folder;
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
        folder.writeFile("Settings.ini", "[Settings]\r\nVEZ=" + vez + "\r\n");
        mnuMain::ReadSettings();
        QCOMPARE(int(mnuMain::State().VEZMode), expected);
    }

    void notANumberIsAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("chkSQLcon text") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=yes\r\n");
        QTest::newRow("VEZ text") << QByteArray("[Settings]\r\ntxtNode=host\r\nVEZ=on\r\n");
        QTest::newRow("VEZ empty") << QByteArray("[Settings]\r\ntxtNode=host\r\nVEZ=\r\n");
        QTest::newRow("chkSQLcon too large") << QByteArray("[Settings]\r\ntxtNode=host\r\nchkSQLcon=70000\r\n");
    }
    void notANumberIsAnError()
    {
        QFETCH(QByteArray, content);
        ProgramFolder folder;
        folder.writeFile("Settings.ini", content);
        QVERIFY_THROWS_EXCEPTION(AppError, mnuMain::ReadSettings());
        // The values read before the failing key are kept.
        QCOMPARE(mnuMain::State().ArchiveHost, QStringLiteral("host"));
    }

    void checkIniWithoutFile()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        QWidget window;
        window.setWindowTitle(QStringLiteral("Search"));
        auto &s = mnuMain::State();
        s.MsgText[1] = QStringLiteral("No settings.");
        s.MsgText[2] = QStringLiteral("Open Settings.");
        s.ArchiveHost = QStringLiteral("kept");
        QVERIFY(!mnuMain::CheckInI(&window));
        QCOMPARE(s.ArchiveHost, QStringLiteral("kept"));
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].prompt, QStringLiteral("No settings.\r\nOpen Settings."));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbOKOnly);
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QStringLiteral(" - -1 - Settings.ini is not available - Search - CheckInI")));
    }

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
        frmMain::Unload();
    }

    void checkIniRereadsSettings()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        folder.writeFile("Settings.ini", "[Settings]\r\ntxtNode=fresh\r\n");
        mnuMain::State().ArchiveHost = QStringLiteral("stale");
        QVERIFY(mnuMain::CheckInI(nullptr));
        QCOMPARE(mnuMain::State().ArchiveHost, QStringLiteral("fresh"));
        QVERIFY(boxes.calls.isEmpty());
    }

    void errorLogAppendsLines()
    {
        ProgramFolder folder;
        QVERIFY(!QDir(folder.file("Log")).exists());
        QVERIFY(mnuError::WriteErrorLog(QStringLiteral("Connection refused - peer down"), -2147467259,
                                        QStringLiteral("Vantrel: Search"), QStringLiteral("cmdSearch_Click")));
        QVERIFY(mnuError::WriteErrorLog(QStringLiteral("second"), 5, QStringLiteral("where"), QStringLiteral("proc")));
        const QByteArray raw = folder.readFile("Log/Error.txt");
        QCOMPARE(raw.count("\r\n"), 2);
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral(" - -2147467259 - Connection refused - peer down - Vantrel: Search - cmdSearch_Click")));
        // Four separators of its own and the one inside the description.
        QCOMPARE(lines[0].count(QStringLiteral(" - ")), 5);
        QVERIFY(lines[1].endsWith(QStringLiteral(" - 5 - second - where - proc")));
        // The line starts with the local date and time.
        const QString stamp = lines[1].left(lines[1].indexOf(QStringLiteral(" - ")));
        QVERIFY(stamp.contains(QString::number(QDate::currentDate().year() % 100)));
    }

    void unwritableLogDoesNotThrow()
    {
        ProgramFolder folder;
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
        QVERIFY(mnuMain::Relabel([&] { got = mnuMain::GetLabel(key, QStringLiteral("design text")); },
                                 [] { return QStringLiteral("where"); }, QStringLiteral("ChangeLang")));
        QCOMPARE(got, expected);
        QVERIFY(boxes.calls.isEmpty());
        QCOMPARE(s.LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(s.LabelRecordset.State(), AdoState::adStateClosed);
    }

    // A failure at any point logs once, shows one critical box and leaves nothing open.
    void relabellingFailures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("textsSet");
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
        QCOMPARE(second.text(), QStringLiteral("Close (design)"));
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        QCOMPARE(boxes.calls[0].title, QStringLiteral("Vantrel"));
        const QStringList lines = logLines(folder);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QStringLiteral(" - Ready ... - ChangeLang")));
        QVERIFY(boxes.calls[0].prompt.startsWith(lines[0].section(QStringLiteral(" - "), 1, 1) + QStringLiteral(" - ")));
        QCOMPARE(s.LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(s.LabelRecordset.State(), AdoState::adStateClosed);
    }
};

QTEST_MAIN(TestFoundation)
#include "tst_foundation.moc"
