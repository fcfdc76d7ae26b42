// Retiring the original study: the SQL update on each server, the DICOM retire request,
// Delete Study, the retire after the last new study was sent, and Update Study.
//
// The archive's SQL Server is stood in for by the SQLite ODBC driver registered under the
// driver name "SQL Server" in the test's own ODBCSYSINI: the program's connection string
// and statement reach the ODBC driver manager unchanged. The database file is ZOVDB2 in
// the working directory (SQLite reads the "database" key; it ignores server and login).
// The driver manager's trace shows each connection with its server, each statement and
// each disconnect, in order.
#include "SendSupport.h"

#include "peers/ActionPeer.h"
#include "platform/AppInfo.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyRetire.h"
#include "workspace/StudySend.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QRegularExpression>
#include <QtTest>

using namespace SendSupport;

class TestRetire : public QObject {
    Q_OBJECT
    QTemporaryDir odbc; // odbcinst.ini, the trace and the database ZOVDB2
    std::unique_ptr<Session> session;
    MadeStudy study;
    QTemporaryDir tmp;

    mnuMain::AppState &state() { return mnuMain::State(); }
    QString tracePath() const { return odbc.filePath(QStringLiteral("trace.log")); }

    void sql(const QString &statement) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {odbc.filePath(QStringLiteral("ZOVDB2")), statement});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
    }
    // fKeyStatusID of each study, "uid=status" sorted.
    QStringList statuses() {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {odbc.filePath(QStringLiteral("ZOVDB2")),
                                                 QStringLiteral("SELECT StudyUID || '=' || fKeyStatusID FROM tblStudies ORDER BY StudyUID")});
        sqlite.waitForFinished(10000);
        return QString::fromLatin1(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int statusOf(const QString &uid) {
        for (const QString &line : statuses())
            if (line.startsWith(uid + QLatin1Char('=')))
                return line.mid(uid.size() + 1).toInt();
        return 99;
    }

    // The SQL Server connections in order: "open <server>", "exec <statement>", "close <server>".
    QStringList sqlServerEvents() const {
        QFile file(tracePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
        QStringList events;
        QHash<QString, QString> servers; // connection handle -> server
        static const QRegularExpression head(QStringLiteral("^\\[ODBC\\]\\[\\d+\\]\\[[\\d.]+\\]\\[(\\w+)\\.c\\]"));
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const auto m = head.match(lines.at(i));
            if (!m.hasMatch() || !lines.at(i + 1).contains(QStringLiteral("Entry:")))
                continue;
            const QString call = m.captured(1);
            QString handle;
            QString text;
            for (int j = i + 2; j < lines.size() && lines.at(j).startsWith(QLatin1Char('\t')); ++j) {
                const QString l = lines.at(j).trimmed();
                if (l.startsWith(QStringLiteral("Connection = ")))
                    handle = l.mid(13);
                if (l.startsWith(QStringLiteral("Str In = [")) || l.startsWith(QStringLiteral("SQL = [")))
                    text = l.mid(l.indexOf(QLatin1Char('[')) + 1).section(QStringLiteral("]["), 0, 0);
            }
            if (call == QLatin1String("SQLDriverConnect") && text.startsWith(QStringLiteral("driver={SQL Server};"))) {
                const QString server = text.section(QLatin1Char(';'), 1, 1).section(QLatin1Char('='), 1);
                servers.insert(handle, server);
                events << QStringLiteral("open ") + server;
                if (text != mnuMain::RetireConnectionString(server))
                    events << QStringLiteral("unexpected connection string ") + text;
            } else if (call == QLatin1String("SQLExecDirect") && text.contains(QStringLiteral("tblStudies"))) {
                events << QStringLiteral("exec ") + text;
            } else if (call == QLatin1String("SQLDisconnect") && servers.contains(handle)) {
                events << QStringLiteral("close ") + servers.take(handle);
            }
        }
        return events;
    }
    void clearTrace() { QFile(tracePath()).resize(0); }

    // The original-study window as a retrieve leaves it: the study's images and state
    // received, the retrieved study fixed.
    frmOriginal *original(const QString &studyUID, const QList<int> &images = {}) {
        frmOriginal *form = frmOriginal::Load();
        form->Show();
        form->txtStudyDate->setTag(studyUID);
        load(form, study, images, !images.isEmpty());
        form->FixRetrievedStudy();
        fill(form);
        mnuMain::Sort(form->dcmViewer, 1);
        return form;
    }
    frmStudy *newStudy(const QList<int> &images) {
        auto *form = new frmStudy();
        StudyForm::addToWorkspace(form);
        form->Show();
        form->txtNum->setText(QString::number(++state().StudyNumber));
        load(form, study, images, false);
        fill(form);
        mnuMain::Sort(form->dcmViewer, 1);
        return form;
    }
    // A plain click on the first image of the window's viewer; the drag it starts is
    // released over `target`'s viewer, or given up without a target.
    void dragFirstImage(StudyForm *from, StudyForm *target) {
        session->main->mnuAlign_Click();
        DicomViewer *viewer = from->dcmViewer;
        QVERIFY(viewer->ImageIndexAt(viewer->TileRect(1).center().x(), viewer->TileRect(1).center().y()) == 1);
        QTest::mousePress(viewer, Qt::LeftButton, {}, viewer->TileRect(1).center());
        if (!viewer->IsDragging())
            return;
        const QPoint over = target ? target->dcmViewer->rect().center() : QPoint();
        viewer->EndDragAt(target ? target->dcmViewer : nullptr, over.x(), over.y());
    }
    // The prompts of the recorded boxes.
    QStringList prompts() const {
        QStringList list;
        for (const MsgBoxCall &call : session->boxes.calls)
            list << call.prompt;
        return list;
    }
    // The first line of each prompt (Delete Study's question names the study below it).
    QStringList firstLines() const {
        QStringList list;
        for (const MsgBoxCall &call : session->boxes.calls)
            list << call.prompt.section(QStringLiteral("\r\n"), 0, 0);
        return list;
    }

private slots:
    void initTestCase() {
        QFile ini(odbc.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ODBC]\nTrace=Yes\nTraceFile=" + tracePath().toLocal8Bit() +
                  "\n\n[SQL Server]\nDescription=SQLite standing in for the archive's SQL Server\n"
                  "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        ini.close();
        qputenv("ODBCSYSINI", odbc.path().toLocal8Bit());
        qputenv("ODBCINSTINI", "odbcinst.ini");
        QDir::setCurrent(odbc.path());

        session = std::make_unique<Session>("chkSQLcon=1\r\ntxtSQLIP=10.0.0.1;10.0.0.2\r\n");
        QVERIFY2(session->archive.valid, "the archive fixture is not running");
        StudySpec plan;
        plan.jpeg = false;
        study = makeStudy(tmp.filePath(QStringLiteral("study")), plan);
        session->archive.uploadAll(study.files);
    }
    void cleanupTestCase() { session.reset(); }
    void init() {
        sql(QStringLiteral("DROP TABLE IF EXISTS tblStudies; CREATE TABLE tblStudies (StudyUID TEXT, fKeyStatusID INTEGER);"
                           "INSERT INTO tblStudies VALUES ('%1', 0), ('1.2.3.4', 0);")
                .arg(study.studyUID));
        clearTrace();
        session->boxes.calls.clear();
        session->boxes.answers.clear();
        mnuMain::ReadSettings();
    }
    void cleanup() {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            form->setTag(QStringLiteral("Send"));
            delete form->subWindow();
        }
    }

    // ---- retire by SQL -----------------------------------------------------------------

    void retireBySqlOnEachServer_data() {
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("uid"); // "study" for the study's UID
        QTest::addColumn<bool>("dropTable");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("retired");
        const QString exec = QStringLiteral("exec Update tblStudies set fKeyStatusID = -1 where StudyUID = '%1'");
        QTest::newRow("two servers") << "a;b" << "study" << false
                                     << QStringList{"open a", exec, "close a", "open b", exec, "close b"} << true;
        QTest::newRow("trailing separator: an empty last server") << "a;" << "study" << false
                                     << QStringList{"open a", exec, "close a", "open ", exec, "close "} << true;
        QTest::newRow("statement fails") << "a;b" << "study" << true << QStringList{"open a", exec, "close a"} << false;
        QTest::newRow("no server holds the study") << "a" << "1.2.3.5" << false
                                                   << QStringList{"open a", exec, "close a"} << false;
        QTest::newRow("not a UID") << "a" << "1.2.3.4' or '1'='1" << false << QStringList{} << false;
        QTest::newRow("no UID") << "a" << "" << false << QStringList{} << false;
    }
    void retireBySqlOnEachServer() {
        QFETCH(QString, servers);
        QFETCH(QString, uid);
        QFETCH(bool, dropTable);
        QFETCH(QStringList, events);
        QFETCH(bool, retired);
        if (uid == QLatin1String("study"))
            uid = study.studyUID;
        for (QString &e : events)
            e = e.arg(uid);
        if (dropTable)
            sql(QStringLiteral("DROP TABLE tblStudies;"));
        frmOriginal *form = original(uid);
        state().DirectSQL = 1;
        state().SQLServerIPs = servers;
        const QStringList before = dropTable ? QStringList() : statuses();

        QCOMPARE(form->HideStudy(), retired);

        QCOMPARE(sqlServerEvents(), events);
        QCOMPARE(form->Tag(), retired ? QStringLiteral("Send") : QString());
        QCOMPARE(state().SqlConn.State(), AdoState::adStateClosed);
        if (retired) {
            QVERIFY(session->boxes.calls.isEmpty());
            QCOMPARE(statusOf(uid), -1);
            QCOMPARE(statusOf(QStringLiteral("1.2.3.4")), 0);
        } else {
            QCOMPARE(session->boxes.calls.size(), 1);
            const MsgBoxCall box = session->boxes.calls.first();
            QVERIFY(box.prompt.startsWith(state().MsgText[15] + QStringLiteral("\r\n")));
            QCOMPARE(box.style, MsgBoxStyle::vbCritical);
            QCOMPARE(box.title, AppInfo::Title());
            QVERIFY(session->logLines().last().endsWith(QStringLiteral(" - frmOriginal - SendToBIN")));
            if (!dropTable)
                QCOMPARE(statuses(), before);
        }
    }

    // ---- retire by the DICOM request -----------------------------------------------------

    void retireByRequest_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 0x0000;
        QTest::newRow("processing failure") << 0x0110;
    }
    void retireByRequest() {
        QFETCH(int, status);
        ActionPeer peer(static_cast<unsigned short>(status));
        frmOriginal *form = original(study.studyUID);
        auto &s = state();
        s.DirectSQL = 0;
        s.SQLServerIPs = QStringLiteral("10.1.1.1;10.1.1.2;");
        s.ArchivePort = QString::number(peer.port());

        QCOMPARE(form->HideStudy(), status == 0);

        QVERIFY(peer.waitDone(10000));
        QCOMPARE(peer.callingAE, s.LocalAET);
        QCOMPARE(peer.calledAE, s.ArchiveAET);
        QCOMPARE(peer.commandField, 0x0130);
        QCOMPARE(peer.requestedSOPClass, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9.]{3,64}$")).match(peer.requestedSOPInstance).hasMatch());
        QCOMPARE(peer.actionTypeID, 10);
        auto *ds = static_cast<DcmDataset *>(peer.dataSet.get());
        QVERIFY(ds);
        QCOMPARE(int(ds->card()), 3);
        const char *v = nullptr;
        ds->findAndGetString(DcmTagKey(0x19, 0x10), v);
        QCOMPARE(QString::fromLatin1(v), QStringLiteral("ZUZUZIV"));
        ds->findAndGetString(DcmTagKey(0x19, 0x20), v);
        QCOMPARE(QString::fromLatin1(v), QStringLiteral("10.1.1.1;10.1.1.2;"));
        ds->findAndGetString(DcmTagKey(0x19, 0x30), v);
        QCOMPARE(QString::fromLatin1(v), study.studyUID);
        QVERIFY(sqlServerEvents().isEmpty());
        QCOMPARE(form->Tag(), status == 0 ? QStringLiteral("Send") : QString());
        QCOMPARE(session->boxes.calls.size(), status == 0 ? 0 : 1);
    }

    // ---- Delete Study --------------------------------------------------------------------

    void deleteStudy_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("unsentWindow");
        QTest::addColumn<QStringList>("prompts"); // MSG_k keys of the boxes in order
        QTest::addColumn<bool>("retired");
        QTest::newRow("No") << int(MsgBoxResult::vbNo) << false << QStringList{"13"} << false;
        QTest::newRow("Yes") << int(MsgBoxResult::vbYes) << false << QStringList{"13", "14"} << true;
        QTest::newRow("a new study still unsent") << int(MsgBoxResult::vbYes) << true << QStringList{"15"} << false;
    }
    void deleteStudy() {
        QFETCH(int, answer);
        QFETCH(bool, unsentWindow);
        QFETCH(QStringList, prompts);
        QFETCH(bool, retired);
        frmOriginal *form = original(study.studyUID, {0});
        if (unsentWindow)
            newStudy({1});
        session->boxes.answers.push_back(answer);

        form->cmdBIN->click();

        QCOMPARE(session->boxes.calls.size(), prompts.size());
        for (int i = 0; i < prompts.size(); ++i)
            QVERIFY(session->boxes.calls.at(i).prompt.startsWith(state().MsgText[size_t(prompts.at(i).toInt())]));
        // The window still holds its image, never sent: No is the default.
        if (prompts.first() == QLatin1String("13"))
            QCOMPARE(session->boxes.calls.first().style,
                     MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2);
        if (prompts.size() == 2)
            QCOMPARE(session->boxes.calls.at(1).style, MsgBoxStyle::vbInformation);
        QCOMPARE(form->Tag(), retired ? QStringLiteral("Send") : QString());
        QCOMPARE(statusOf(study.studyUID), retired ? -1 : 0);
        QCOMPARE(sqlServerEvents().isEmpty(), !retired);
    }

    // The question names the study that goes (patient name and ID, study date, Study
    // Instance UID, as retrieved, also when the emptied window's fields are empty) and how
    // many images and states the window holds that were never sent; No is the default then.
    void deleteStudyNamesWhatItDeletes_data() {
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("unsent"); // expected count text, empty for none
        QTest::newRow("emptied original") << true << QString();
        QTest::newRow("original holding images never sent") << false << QStringLiteral("3 images and 1 presentation states");
    }
    void deleteStudyNamesWhatItDeletes() {
        QFETCH(bool, emptied);
        QFETCH(QString, unsent);
        frmOriginal *form = original(study.studyUID, {0, 1, 2});
        if (emptied) {
            // Every image dragged into a new study, which is then closed unsent.
            frmStudy *split = newStudy({});
            for (int i = 0; i < 3; ++i)
                dragFirstImage(form, split);
            session->boxes.answers = {MsgBoxResult::vbNo};
            split->subWindow()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(form->ViewerImageCount(), 0);
            QVERIFY(form->txtPatID->text().isEmpty());
            session->boxes.calls.clear();
        }
        session->boxes.answers = {MsgBoxResult::vbNo};

        form->cmdBIN->click();

        QCOMPARE(session->boxes.calls.size(), 1);
        const MsgBoxCall box = session->boxes.calls.first();
        for (const QString &part : {QString::fromUtf8("Müller Jürgen"), QStringLiteral("VT-0001"), QStringLiteral("2023-11-03"),
                                    study.studyUID})
            QVERIFY2(box.prompt.contains(part), qPrintable(part + QStringLiteral(" missing in: ") + box.prompt));
        QVERIFY(box.prompt.startsWith(state().MsgText[13] + QStringLiteral("\r\n")));
        QCOMPARE(box.prompt.contains(QStringLiteral("never sent")), !unsent.isEmpty());
        if (!unsent.isEmpty())
            QVERIFY2(box.prompt.contains(unsent), qPrintable(box.prompt));
        QCOMPARE(box.style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion |
                                (unsent.isEmpty() ? 0 : MsgBoxStyle::vbDefaultButton2));
        QCOMPARE(statusOf(study.studyUID), 0);
        QVERIFY(sqlServerEvents().isEmpty());
    }

    // ---- the retire after Send Study -------------------------------------------------------

    // The original is retired when the last study window holding its images was sent, never
    // after a send that failed.
    void sendRetiresTheOriginalWhenNothingIsLeft() {
        frmOriginal *form = original(study.studyUID);
        frmStudy *first = newStudy({0, 1});
        frmStudy *second = newStudy({2});

        first->cmdSend->click();
        QCOMPARE(first->Tag(), QStringLiteral("Send"));
        QCOMPARE(statusOf(study.studyUID), 0); // the second window's image is not sent yet
        QCOMPARE(form->Tag(), QString());
        // The status bar says why the original stays.
        QCOMPARE(session->main->StatusText(),
                 QStringLiteral("The original study is retired once the other study windows are sent."));

        const QString archivePort = state().ArchivePort;
        state().ArchivePort = QString::number(closedPort());
        second->cmdSend->click();
        QCOMPARE(second->Tag(), QString());
        QCOMPARE(statusOf(study.studyUID), 0);
        QVERIFY(sqlServerEvents().isEmpty());

        state().ArchivePort = archivePort;
        session->boxes.calls.clear();
        second->cmdSend->click();
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        QCOMPARE(statusOf(study.studyUID), -1);
        QCOMPARE(form->Tag(), QStringLiteral("Send"));
        QCOMPARE(session->main->StatusText(), state().StatebarText[7]);
    }

    // ---- Update Study --------------------------------------------------------------------

    void updateStudy_data() {
        QTest::addColumn<QList<int>>("images");
        QTest::addColumn<bool>("unsentWindow");
        QTest::addColumn<bool>("updated");
        QTest::newRow("edited original") << QList<int>{0, 1, 2, 3, 4, 5} << false << true;
        QTest::newRow("empty original") << QList<int>{} << false << false;
        QTest::newRow("a new study still unsent") << QList<int>{0, 1} << true << false;
    }
    void updateStudy() {
        QFETCH(QList<int>, images);
        QFETCH(bool, unsentWindow);
        QFETCH(bool, updated);
        frmOriginal *form = original(study.studyUID, images);
        if (unsentWindow)
            newStudy({3});
        const int archived = session->archiveInstanceCount();

        form->cmdSend->click();

        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(form->Tag(), updated ? QStringLiteral("Send") : QString());
        QCOMPARE(statusOf(study.studyUID), updated ? -1 : 0);
        if (updated) {
            QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[6]);
            const QString newStudy = form->dcmViewer->Images().Item(1)->StudyUID().toString();
            QVERIFY(newStudy != study.studyUID);
            QCOMPARE(form->txtStudyDate->Tag(), newStudy);
            QCOMPARE(session->archive.instanceUIDsOfStudy(newStudy).size(), images.size() + 1);
            // Connection tests on both servers, then the update on both.
            const QString exec = QStringLiteral("exec ") + mnuMain::RetireStatement(study.studyUID);
            QCOMPARE(sqlServerEvents(), (QStringList{"open 10.0.0.1", "close 10.0.0.1", "open 10.0.0.2", "close 10.0.0.2",
                                                     "open 10.0.0.1", exec, "close 10.0.0.1", "open 10.0.0.2", exec,
                                                     "close 10.0.0.2"}));
        } else {
            QCOMPARE(session->archiveInstanceCount(), archived);
            QCOMPARE(form->txtStudyDate->Tag(), study.studyUID);
            if (images.isEmpty())
                QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[7]);
            QVERIFY(!sqlServerEvents().contains(QStringLiteral("exec ") + mnuMain::RetireStatement(study.studyUID)));
        }
    }
    // Update Study refuses a field value that breaks its DICOM type, naming the field: nothing
    // is stored and the original is not retired.
    void updateStudyRefusesAValueThatBreaksItsType() {
        frmOriginal *form = original(study.studyUID, {0, 1});
        form->txtAccNum->setText(QString(17, QLatin1Char('1')));
        const int archived = session->archiveInstanceCount();

        form->cmdSend->click();

        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        const QString field = form->lblStudy[7]->text().remove(QLatin1Char(':')).trimmed();
        QVERIFY2(session->boxes.calls.first().prompt.startsWith(field + QStringLiteral(": ")),
                 qPrintable(session->boxes.calls.first().prompt));
        QCOMPARE(session->archiveInstanceCount(), archived);
        QCOMPARE(statusOf(study.studyUID), 0);
        QCOMPARE(form->Tag(), QString());
        QCOMPARE(form->txtStudyDate->Tag(), study.studyUID);
    }

    // ---- nothing moves while network work runs -------------------------------------------

    // While a study is sent, neither Paste from the menu bar nor a drop moves images into the
    // window being sent, and the window cannot be closed meanwhile: what is stored is what
    // the operator saw.
    void nothingMovesWhileAStudyIsSent() {
        original(study.studyUID, {0}); // still holds an image: no retire follows the send
        frmStudy *first = newStudy({1, 2});
        frmStudy *other = newStudy({3});
        dragFirstImage(other, nullptr); // selects the other window's image
        emit session->main->mnuImage2->aboutToShow();
        QVERIFY(session->main->mnuCut2->isEnabled());
        session->main->mnuCut2->trigger();
        dragFirstImage(first, nullptr); // the first window is the active one
        const QPointer<frmStudy> sent(first);
        bool ran = false;
        QString statusDuring;
        QObject during; // the timer goes with the test, whatever it ends with
        QTimer::singleShot(0, &during, [&] {
            ran = true;
            statusDuring = session->main->StatusText();
            emit session->main->mnuImage2->aboutToShow();
            session->main->mnuPaste2->trigger();
            dragFirstImage(other, first);
            first->subWindow()->close();
        });

        first->cmdSend->click();

        QVERIFY(ran);
        QVERIFY(statusDuring != state().StatebarText[7]);
        QVERIFY(sent);
        QCOMPARE(prompts().join("|"), state().MsgText[4]);
        QCOMPARE(first->Tag(), QStringLiteral("Send"));
        QCOMPARE(first->ViewerImageCount(), 2);
        QCOMPARE(other->ViewerImageCount(), 1);
        const QString newStudy = first->dcmViewer->Images().Item(1)->StudyUID().toString();
        QCOMPARE(session->archive.instanceUIDsOfStudy(newStudy).size(), 2);
    }

    // The SQL retire runs while the program goes on: the status names the server, and a second
    // Delete Study in that time is refused.
    void retireLetsTheProgramRunAndRefusesASecondStart() {
        frmOriginal *form = original(study.studyUID, {0});
        QProcess lock; // holds the database until the program is seen running during the retire
        lock.start(QStringLiteral("sqlite3"), {odbc.filePath(QStringLiteral("ZOVDB2"))});
        QVERIFY(lock.waitForStarted(10000));
        lock.write("BEGIN EXCLUSIVE;\n.print locked\n.shell sleep 5\nCOMMIT;\n");
        QVERIFY(lock.waitForReadyRead(10000));
        QVERIFY(lock.readAllStandardOutput().contains("locked"));
        bool ran = false;
        QString statusDuring;
        QObject during; // the timer goes with the test, whatever it ends with
        QTimer::singleShot(0, &during, [&] {
            ran = true;
            statusDuring = session->main->StatusText();
            form->cmdBIN->click();
            lock.kill();
        });

        form->cmdBIN->click();

        lock.waitForFinished(10000);
        QVERIFY(ran);
        QVERIFY2(statusDuring.startsWith(state().StatebarText[8]) && statusDuring.contains(QStringLiteral("10.0.0.1")),
                 qPrintable(statusDuring));
        QCOMPARE(firstLines(), (QStringList{state().MsgText[13], state().MsgText[14]}));
        QVERIFY(prompts().first().contains(study.studyUID));
        QCOMPARE(statusOf(study.studyUID), -1);
        QCOMPARE(form->Tag(), QStringLiteral("Send"));
    }

    // ---- what a retire and Update Study say and do -----------------------------------------

    // The second server refuses the update after the first has retired the study: the box
    // says what each server did.
    void retireSaysWhatEachServerDid_data() {
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("second server fails") << "10.0.0.1;10.0.0.2"
                                             << QStringList{"Server \"10.0.0.1\": the original study was retired.",
                                                            "Server \"10.0.0.2\": failed: "};
        QTest::newRow("the third is not tried") << "a;b;c"
                                                << QStringList{"Server \"a\": the original study was retired.",
                                                               "Server \"b\": failed: ", "Server \"c\": not tried."};
    }
    void retireSaysWhatEachServerDid() {
        QFETCH(QString, servers);
        QFETCH(QStringList, lines);
        sql(QStringLiteral("CREATE TRIGGER retired_once BEFORE UPDATE ON tblStudies WHEN OLD.fKeyStatusID = -1 "
                           "BEGIN SELECT RAISE(ABORT, 'server not reachable'); END;"));
        frmOriginal *form = original(study.studyUID, {0});
        state().SQLServerIPs = servers;

        form->cmdBIN->click();

        QCOMPARE(session->boxes.calls.size(), 2);
        const QString box = session->boxes.calls.at(1).prompt;
        QVERIFY(box.startsWith(state().MsgText[15] + QStringLiteral("\r\n")));
        QVERIFY2(box.contains(QStringLiteral("server not reachable")), qPrintable(box));
        for (const QString &line : lines)
            QVERIFY2(box.contains(QStringLiteral("\r\n") + line), qPrintable(box));
        QCOMPARE(statusOf(study.studyUID), -1);
        QCOMPARE(form->Tag(), QString());
    }

    // Once Update Study has stored the study, pressing it again only retries the retire of
    // the original, and after that says that all is done; it never stores the study again.
    void updateStudyNeverStoresTwice() {
        frmOriginal *form = original(study.studyUID, {0, 1, 2});
        sql(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON tblStudies "
                           "BEGIN SELECT RAISE(ABORT, 'the update is refused'); END;"));
        const int before = session->archiveInstanceCount();

        form->cmdSend->click();
        const int stored = session->archiveInstanceCount();
        QCOMPARE(stored, before + 4); // three images and the presentation state
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        QCOMPARE(statusOf(study.studyUID), 0);
        QCOMPARE(form->Tag(), QString());

        sql(QStringLiteral("DROP TRIGGER refused;"));
        session->boxes.calls.clear();
        form->cmdSend->click();
        QCOMPARE(session->archiveInstanceCount(), stored);
        QCOMPARE(prompts(), QStringList{state().MsgText[6]});
        QCOMPARE(statusOf(study.studyUID), -1);
        QCOMPARE(form->Tag(), QStringLiteral("Send"));

        session->boxes.calls.clear();
        clearTrace();
        form->cmdSend->click();
        QCOMPARE(session->archiveInstanceCount(), stored);
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbOKOnly | MsgBoxStyle::vbInformation);
        QVERIFY(sqlServerEvents().isEmpty());
    }

    // Update Study stored the study and its retire failed. The close question says so (not
    // "not sent"). The operator corrects the last name and presses Update Study again: the
    // correction is stored as a new study, the message names the study stored before, the
    // images stored by the first press are not counted as never sent, and the retire runs.
    void updateStudyStoresACorrectionAfterAFailedRetire() {
        frmOriginal *form = original(study.studyUID, {0, 1, 2});
        sql(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON tblStudies "
                           "BEGIN SELECT RAISE(ABORT, 'the update is refused'); END;"));
        const int before = session->archiveInstanceCount();
        form->cmdSend->click();
        const QString first = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        QCOMPARE(session->archiveInstanceCount(), before + 4);
        QCOMPARE(form->Tag(), QString());

        session->boxes.calls.clear();
        session->boxes.answers = {MsgBoxResult::vbYes}; // keep it open
        form->subWindow()->close();
        QCOMPARE(session->boxes.calls.size(), 1);
        const QString close = session->boxes.calls.first().prompt;
        QVERIFY2(close != state().MsgText[9] && close.contains(first) && close.contains(study.studyUID), qPrintable(close));
        QVERIFY(form->isVisible());

        sql(QStringLiteral("DROP TRIGGER refused;"));
        form->txtPatSurename->setFocus();
        form->txtPatSurename->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Korrekt"));
        QCOMPARE(form->txtPatSurename->text(), QStringLiteral("Korrekt"));
        session->boxes.calls.clear();
        session->boxes.answers.clear();

        form->cmdSend->click();

        const QString second = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        QVERIFY(second != first);
        QCOMPARE(session->archiveInstanceCount(), before + 8);
        QCOMPARE(session->archive.tagsOfInstance(form->dcmViewer->Images().Item(1)->InstanceUID().toString())
                     .value("PatientName").toString().section(QLatin1Char('^'), 0, 0),
                 QStringLiteral("Korrekt"));
        const QStringList shown = prompts();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.first().contains(first) && shown.first().contains(QStringLiteral("4 objects")), qPrintable(shown.first()));
        QCOMPARE(shown.last(), state().MsgText[6]);
        QCOMPARE(statusOf(study.studyUID), -1);
        QCOMPARE(form->Tag(), QStringLiteral("Send"));
    }

    // The retire refers to the study that was retrieved: not to what Update Study stored, nor
    // to the study of an image dropped back into the emptied original.
    void retireRefersToTheRetrievedStudy_data() {
        QTest::addColumn<bool>("dropBack");
        QTest::newRow("after Update Study") << false;
        QTest::newRow("an image of a sent study dropped back") << true;
    }
    void retireRefersToTheRetrievedStudy() {
        QFETCH(bool, dropBack);
        frmOriginal *form = original(study.studyUID, {0, 1});
        QString stored;
        if (dropBack) {
            frmStudy *split = newStudy({});
            dragFirstImage(form, split);
            dragFirstImage(form, split);
            QCOMPARE(form->ViewerImageCount(), 0);
            split->cmdSend->click(); // the last send retires the emptied original
            QCOMPARE(statusOf(study.studyUID), -1);
            stored = split->dcmViewer->Images().Item(1)->StudyUID().toString();
            // The image leaves a sent study: asked first, and taken out on Yes.
            session->boxes.answers = {MsgBoxResult::vbYes};
            dragFirstImage(split, form);
            QVERIFY(session->boxes.calls.last().prompt.contains(stored));
            // The split is no longer the study it sent: sent again, it is a new study.
            split->cmdSend->click();
            QCOMPARE(split->Tag(), QStringLiteral("Send"));
            QCOMPARE(form->ViewerImageCount(), 1);
        } else {
            form->cmdSend->click();
            QCOMPARE(form->Tag(), QStringLiteral("Send"));
            stored = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        }
        QVERIFY(stored != study.studyUID);
        sql(QStringLiteral("INSERT INTO tblStudies VALUES ('%1', 0);").arg(stored));
        clearTrace();
        session->boxes.calls.clear();

        form->cmdBIN->click();

        QCOMPARE(firstLines(), (QStringList{state().MsgText[13], state().MsgText[14]}));
        QVERIFY(prompts().first().contains(study.studyUID));
        QCOMPARE(statusOf(stored), 0);
        const QString exec = QStringLiteral("exec ") + mnuMain::RetireStatement(study.studyUID);
        QCOMPARE(sqlServerEvents(), (QStringList{"open 10.0.0.1", exec, "close 10.0.0.1", "open 10.0.0.2", exec,
                                                 "close 10.0.0.2"}));
    }

    // Images of the original that were discarded without being sent (removed, or in a window
    // closed unsent) are named before the retire that would hide them; No keeps the original.
    void retireTellsOfImagesNeverSent_data() {
        QTest::addColumn<QString>("discard");
        QTest::addColumn<int>("answer");
        QTest::newRow("closed unsent, No") << "close" << int(MsgBoxResult::vbNo);
        QTest::newRow("closed unsent, Yes") << "close" << int(MsgBoxResult::vbYes);
        QTest::newRow("removed from the original, No") << "remove" << int(MsgBoxResult::vbNo);
    }
    void retireTellsOfImagesNeverSent() {
        QFETCH(QString, discard);
        QFETCH(int, answer);
        frmOriginal *form = original(study.studyUID, {0, 1, 2});
        frmStudy *kept = newStudy({});
        if (discard == QLatin1String("close")) {
            frmStudy *dropped = newStudy({});
            dragFirstImage(form, dropped); // image 0 with its presentation state
            const QPointer<frmStudy> closing(dropped);
            session->boxes.answers = {MsgBoxResult::vbNo}; // it need not stay open
            dropped->subWindow()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!closing);
        } else {
            dragFirstImage(form, nullptr); // selects image 0
            emit session->main->mnuImage2->aboutToShow();
            session->boxes.answers = {MsgBoxResult::vbYes};
            session->main->mnuRemove2->trigger();
        }
        QCOMPARE(form->ViewerImageCount(), 2);
        dragFirstImage(form, kept);
        dragFirstImage(form, kept);
        session->boxes.calls.clear();
        session->boxes.answers = {MsgBoxResult::vbOK, answer};

        kept->cmdSend->click(); // the last send: the retire would follow

        QCOMPARE(session->boxes.calls.size(), 2);
        QCOMPARE(session->boxes.calls.at(0).prompt, state().MsgText[4]);
        const MsgBoxCall question = session->boxes.calls.at(1);
        QVERIFY2(question.prompt.startsWith(QStringLiteral("1 images and 1 presentation states")), qPrintable(question.prompt));
        QCOMPARE(question.style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2);
        const bool retired = answer == MsgBoxResult::vbYes;
        QCOMPARE(statusOf(study.studyUID), retired ? -1 : 0);
        QCOMPARE(form->Tag(), retired ? QStringLiteral("Send") : QString());
    }
};

QTEST_MAIN(TestRetire)
#include "tst_retire.moc"
