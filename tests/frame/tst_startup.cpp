// Start-up: the splash's two faces, the label-database check, the hand-over to the main
// window, and the single running instance.
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/frmStart.h"
#include "frame/mnuMain.h"
#include "search/frmSearch.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestSupport;

class TestStartup : public QObject {
    Q_OBJECT

    // The splash as the program shows it, its timer's tick, and the main window it hands over to.
    static frmMain *startUp()
    {
        QPointer<frmStart> splash = new frmStart();
        splash->show();
        splash->tmrStart_Timer();
        return frmMain::Instance();
    }

    // Triggers a menu item in a copy of this process whose program end is a real exit, and
    // waits for the copy. An end that throws would unwind through Qt's action dispatch, which
    // is not built to be unwound through. Returns the message boxes the copy had shown when
    // the program ended, or -1 when it did not end or the copy died.
    static int boxesWhenTriggerEnds(QAction *action, const MessageBoxes &boxes)
    {
        constexpr int kDidNotEnd = 255;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            AppInfo::SetEndHandler([&boxes] {
                std::fflush(nullptr);
                _exit(int(std::min<qsizetype>(boxes.calls.size(), kDidNotEnd - 1)));
            });
            action->trigger();
            std::fflush(nullptr);
            _exit(kDidNotEnd);
        }
        if (child < 0)
            return -1;
        int status = 0;
        pid_t done = 0;
        // A copy that hangs is stopped rather than holding up the run.
        for (int waited = 0; (done = waitpid(child, &status, WNOHANG)) == 0 && waited < 60000; waited += 10)
            usleep(10000);
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) == kDidNotEnd)
            return -1;
        return WEXITSTATUS(status);
    }

private slots:
    void init() { mnuMain::ResetState(); }
    void cleanup() { frmMain::Unload(); }

    void splashFaces_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("logo");
        QTest::newRow("no Settings.ini") << QByteArray() << false;
        QTest::newRow("VEZ 0") << QByteArray("[Settings]\r\nVEZ=0\r\n") << false;
        QTest::newRow("VEZ missing") << QByteArray("[Settings]\r\ntxtNode=x\r\n") << false;
        QTest::newRow("VEZ 1") << QByteArray("[Settings]\r\nVEZ=1\r\n") << true;
        QTest::newRow("VEZ 2") << QByteArray("[Settings]\r\nVEZ=2\r\n") << true;
        QTest::newRow("VEZ 00") << QByteArray("[Settings]\r\nVEZ=00\r\n") << true;
        QTest::newRow("VEZ empty") << QByteArray("[Settings]\r\nVEZ=\r\n") << true;
    }
    void splashFaces()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, logo);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        if (!settings.isEmpty())
            folder.writeFile("Settings.ini", settings);
        MessageBoxes boxes;
        frmStart splash;
        QCOMPARE(splash.picVEZ->isVisibleTo(&splash), logo);
        QCOMPARE(splash.lblVersion_0->text(), logo ? QStringLiteral("Version") : AppInfo::VersionText());
        QCOMPARE(AppInfo::VersionText().count(QLatin1Char('.')), 2);
        QVERIFY(splash.tmrStart->isActive());
        QCOMPARE(splash.tmrStart->interval(), 2500);
        QVERIFY(boxes.calls.isEmpty());
        // Every element of the splash, in the ordinary face in view and inside the splash.
        for (const char *name : {"lblName_0", "lblName_1", "lblInfo_1", "lblVersion_0", "Label1_0", "Label1_1", "Label1_2",
                                 "Label1_3", "lblInfo_6", "lblInfo_7", "lblInfo_8", "lblInfo_9", "lblInfo_10", "LblShell1_0",
                                 "LblShell2", "Picture1", "Picture2", "Picture3", "fraStart", "Line1", "Line2", "Line3",
                                 "Line4"}) {
            QWidget *element = splash.findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(element, name);
            QVERIFY2(splash.rect().contains(element->geometry()), name);
            QCOMPARE(element->isVisibleTo(&splash), true);
            if (auto *label = qobject_cast<QLabel *>(element); label && label->pixmap().isNull())
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
        }
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("lblInfo_9"))->text(), QStringLiteral("E-Mail:"));
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("lblInfo_10"))->text(), QStringLiteral("Internet:"));
        QVERIFY(splash.LblShell1_0->font().underline());
        QVERIFY(splash.LblShell2->font().underline());
        QVERIFY(!splash.Picture2->pixmap().isNull());
    }

    void missingLabelDatabaseEndsProgram()
    {
        ProgramFolder folder;
        MessageBoxes boxes;
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, frmStart());
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].prompt, QStringLiteral("Language.mdb not available"));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical | MsgBoxStyle::vbOKOnly);
        QCOMPARE(boxes.calls[0].title, QStringLiteral("Vantrel"));
        QVERIFY(!frmMain::Instance());
    }

    void siteFaceDoesNotLookForLabelDatabase()
    {
        ProgramFolder folder;
        folder.writeFile("Settings.ini", "[Settings]\r\nVEZ=1\r\n");
        MessageBoxes boxes;
        frmStart splash;
        QVERIFY(boxes.calls.isEmpty());
        QVERIFY(splash.tmrStart->isActive());
    }

    void timerHandsOverToMainWindow()
    {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        QPointer<frmStart> splash = new frmStart();
        splash->show();
        splash->tmrStart_Timer();
        QVERIFY(!splash->tmrStart->isActive());
        QTRY_VERIFY(splash.isNull()); // closed and deleted
        QVERIFY(frmMain::Instance());
        QVERIFY(frmMain::Instance()->isVisible());
        QCOMPARE(frmMain::Instance()->windowTitle(), QStringLiteral("Vantrel: Version ") + AppInfo::VersionText());
    }

    // One option value that is no number does not leave the program half started: the
    // message names the file, section, key and value, and everything else is set up.
    void badOptionValueStillStartsFully_data()
    {
        QTest::addColumn<QByteArray>("option");
        QTest::newRow("chkSQLcon") << QByteArray("chkSQLcon=ja");
        QTest::newRow("VEZ") << QByteArray("VEZ=ja");
    }
    void badOptionValueStillStartsFully()
    {
        QFETCH(QByteArray, option);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        folder.writeFile("Settings.ini", "[Settings]\r\ncboLanguage=English\r\n" + option + "\r\n"
                                         "[GridNodes]\r\n1=PACS|ARCHIVE|10.0.0.1|104\r\n");
        MessageBoxes boxes;
        frmMain *main = startUp();
        QVERIFY(main);
        QCOMPARE(boxes.calls.size(), 1);
        const QString key = QString::fromLatin1(option.left(option.indexOf('=')));
        for (const QString &part : {mnuMain::SettingsPath(), QStringLiteral("[Settings]"), key, QStringLiteral("\"ja\"")})
            QVERIFY2(boxes.calls[0].prompt.contains(part), qPrintable(boxes.calls[0].prompt));
        // Send-to menu, search window, texts: the whole start-up ran.
        QCOMPARE(main->mnuAlias[1]->text(), QStringLiteral("PACS"));
        QVERIFY(frmSearch::Instance() && frmSearch::Instance()->isVisibleTo(main));
        QVERIFY(!main->ToolbarButton(2)->isEnabled());
        QCOMPARE(mnuMain::State().MsgText[1], QStringLiteral("Settings.ini is not available."));
        QCOMPARE(mnuMain::State().SQLServerIPs, QStringLiteral("127.0.0.1"));
    }

    // A Settings.ini that is there but cannot be read (here: saved as 16-bit text) survives
    // a whole run: reported once with its path at start-up, not replaced at shutdown, when
    // the status bar width and the search window height are written.
    void unreadableSettingsSurviveARun()
    {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        const QByteArray utf16 = Utf16("[Settings]\r\ntxtNode=10.0.0.1\r\ntxtPort=104\r\n[GridNodes]\r\n1=PACS|ARCHIVE|10.0.0.1|104\r\n");
        folder.writeFile("Settings.ini", utf16);
        MessageBoxes boxes;
        frmMain *main = startUp();
        QVERIFY(main);
        QCOMPARE(boxes.calls.size(), 1);
        QVERIFY2(boxes.calls[0].prompt.contains(mnuMain::SettingsPath()), qPrintable(boxes.calls[0].prompt));
        // Closing runs to the end of the program with no further message.
        QCOMPARE(boxesWhenTriggerEnds(main->mnuClose, boxes), 1);
        QCOMPARE(folder.readFile("Settings.ini"), utf16);
    }

    // A second start of the same program ends silently while the first runs on.
    void secondInstanceEndsSilently()
    {
        const QString program = QString::fromLocal8Bit(qgetenv("VANTREL_BINARY_DIR")) + QStringLiteral("/bin/vantrel");
        QVERIFY(QFile::exists(program));
        QTemporaryDir runtime; // a runtime folder of its own, so Qt has nothing to say about it
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        struct Stop {
            QProcess &p;
            ~Stop() { p.kill(); p.waitForFinished(); }
        } stop{first};
        first.setProcessEnvironment(env);
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // The first instance holds its lock once the splash is up; give it time to get there.
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setProcessEnvironment(env);
        second.start(program, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAll(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
