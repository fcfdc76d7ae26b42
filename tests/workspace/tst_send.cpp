// Sending a study window as a new study: refusals, new UIDs and references, the fields in
// every object, the archive's view of the result, the Send-to menu and its button, a node
// that does not answer, and a send that fails part-way and is repeated.
#include "SendSupport.h"
#include <map>

#include "platform/AppError.h"
#include "workspace/StudyOps.h"
#include "workspace/StudySend.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace SendSupport;

namespace {
frmStudy *newStudyWindow() {
    auto *form = new frmStudy();
    StudyForm::addToWorkspace(form);
    form->Show();
    return form;
}

// Answers the next pop-up menu: records the enabled state of its node items and then
// chooses `choose` (nullptr: closes it with Escape).
struct MenuAnswer {
    QList<bool> enabled;
    bool seen = false;
    void arm(frmMain *main, QAction *choose) {
        auto *timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, main, choose, timer] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer->stop();
            timer->deleteLater();
            seen = menu == main->mnuSendTo;
            // Only the visible items (the configured nodes) can be enabled.
            for (int k = 1; k <= 10; ++k)
                if (main->mnuAlias[size_t(k)]->isVisible())
                    enabled << main->mnuAlias[size_t(k)]->isEnabled();
            if (choose) {
                menu->setActiveAction(choose);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        timer->start();
    }
};
} // namespace

class TestSend : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<Session> session;
    MadeStudy study; // 5 MR in series 2 + 2 + 1, a colour SC, a PR on the first image

    mnuMain::AppState &state() { return mnuMain::State(); }

private slots:
    void initTestCase() {
        session = std::make_unique<Session>();
        QVERIFY2(session->archive.valid, "the archive fixture is not running");
        QVERIFY(session->main);
        StudySpec plan;
        plan.jpeg = false;
        study = makeStudy(tmp.filePath(QStringLiteral("study")), plan);
        QCOMPARE(study.objectCount(), 7);
        QVERIFY(!state().MsgText[4].isEmpty() && !state().MsgText[7].isEmpty() && !state().MsgText[8].isEmpty());
    }
    void cleanupTestCase() { session.reset(); }
    void init() {
        session->boxes.calls.clear();
        session->boxes.answers.clear();
        mnuMain::ReadSettings();
    }
    void cleanup() {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            form->setTag(QStringLiteral("Send"));
            delete form->subWindow();
        }
        state().ActiveForm = nullptr;
    }

    // ---- refusals ----------------------------------------------------------------------

    void requiredFieldsAndImagesAreChecked_data() {
        QTest::addColumn<QString>("empty"); // the field left empty, or "" for none
        QTest::addColumn<bool>("images");
        QTest::addColumn<int>("message");
        QTest::newRow("sex") << "txtSex" << true << 8;
        QTest::newRow("last name") << "txtPatSurename" << true << 8;
        QTest::newRow("patient ID") << "txtPatID" << true << 8;
        QTest::newRow("birth date unticked") << "dtpBirth" << true << 8;
        QTest::newRow("no images") << "" << false << 7;
        QTest::newRow("no images and no sex") << "txtSex" << false << 8;
    }
    void requiredFieldsAndImagesAreChecked() {
        QFETCH(QString, empty);
        QFETCH(bool, images);
        QFETCH(int, message);
        frmStudy *form = newStudyWindow();
        if (images)
            load(form, study, {0, 1, 2});
        fill(form);
        if (empty == QLatin1String("dtpBirth"))
            form->dtpBirth->setValue(QVariant());
        else if (!empty.isEmpty())
            form->findChild<QLineEdit *>(empty)->clear();
        const QStringList before = instanceUIDs(form->dcmViewer);
        const int archived = session->archiveInstanceCount();

        form->cmdSend->click();

        QCOMPARE(session->boxes.calls.size(), 1);
        const QString prompt = session->boxes.calls.first().prompt;
        if (message == 8) {
            // The message names the empty field by its label in the window.
            const std::map<QString, int> labels{{"txtSex", 5}, {"txtPatSurename", 4}, {"txtPatID", 1}, {"dtpBirth", 2}};
            const QString named = form->lblStudy[size_t(labels.at(empty))]->text().remove(QLatin1Char(':')).trimmed();
            QCOMPARE(prompt, state().MsgText[8] + QStringLiteral("\r\n\r\n") + named);
        } else {
            QCOMPARE(prompt, state().MsgText[size_t(message)]);
        }
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        QCOMPARE(session->boxes.calls.first().title, QStringLiteral("Vantrel"));
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(form->Tag(), QString());
        QCOMPARE(session->archiveInstanceCount(), archived);
        QCOMPARE(session->main->StatusText(), state().StatebarText[7]);
    }

    // ---- new UIDs, fields and the archive's view -----------------------------------------

    void sendsANewStudyToTheArchive_data() {
        QTest::addColumn<QList<int>>("order");         // image files in viewer order
        QTest::addColumn<QList<int>>("seriesGroups");  // expected new series, numbered by first use
        QTest::addColumn<int>("prImage");              // viewer position of the PR's image (0-based)
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("name");             // patient name as stored
        // Files 0,1 are old series A, 2,3 series B, 4 series C, 5 the colour image (series D).
        QTest::newRow("A A B") << QList<int>{0, 1, 2} << QList<int>{0, 0, 1} << 0 << QString::fromUtf8("Jürgen")
                               << "Maria" << QString::fromUtf8("Müller^Jürgen^Maria");
        QTest::newRow("A B A, PR image third") << QList<int>{1, 2, 0} << QList<int>{0, 1, 2} << 2
                                               << QString::fromUtf8("Jürgen") << "" << QString::fromUtf8("Müller^Jürgen");
        QTest::newRow("A A B B C D, no first name") << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 0, 1, 1, 2, 3} << 0
                                                    << "" << "" << QString::fromUtf8("Müller^");
    }
    void sendsANewStudyToTheArchive() {
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, seriesGroups);
        QFETCH(int, prImage);
        QFETCH(QString, first);
        QFETCH(QString, middle);
        QFETCH(QString, name);
        frmStudy *form = newStudyWindow();
        load(form, study, order);
        FieldValues values;
        values.first = first;
        values.middle = middle;
        fill(form, values);

        QString statusWhileBoxIsUp;
        session->boxes.seen = [&](const MsgBoxCall &) { statusWhileBoxIsUp = session->main->StatusText(); };
        form->cmdSend->click();
        session->boxes.seen = {};
        // Sending has ended when the box says so.
        QCOMPARE(statusWhileBoxIsUp, state().StatebarText[7]);

        // The operator is told once, and only after the send: MSG_4.
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbOKOnly);
        QCOMPARE(form->Tag(), QStringLiteral("Send"));

        // New study, series per run of one old series, instance per image.
        const ImageCollection &images = form->dcmViewer->Images();
        const QString studyUID = images.Item(1)->StudyUID().toString();
        QVERIFY(!studyUID.isEmpty() && studyUID != study.studyUID);
        QStringList newSeries;
        QList<int> groups;
        for (int i = 1; i <= images.Count(); ++i) {
            const ViewerImagePtr img = images.Item(i);
            QCOMPARE(img->StudyUID().toString(), studyUID);
            QVERIFY(!study.imageUIDs.contains(img->InstanceUID().toString()));
            QVERIFY(!study.seriesUIDs.contains(img->SeriesUID().toString()));
            if (!newSeries.contains(img->SeriesUID().toString()))
                newSeries << img->SeriesUID().toString();
            groups << int(newSeries.indexOf(img->SeriesUID().toString()));
        }
        QCOMPARE(groups, seriesGroups);
        const QStringList uids = instanceUIDs(form->dcmViewer);
        QCOMPARE(int(QSet<QString>(uids.begin(), uids.end()).size()), images.Count());

        // The presentation state follows its image, in a series of its own in the new study.
        const ViewerImagePtr pr = form->dcmPRs->Images().Item(1);
        const ViewerImagePtr target = images.Item(prImage + 1);
        QCOMPARE(prReference(*pr).first, target->InstanceUID().toString());
        QCOMPARE(prReference(*pr).second, target->SeriesUID().toString());
        QCOMPARE(pr->StudyUID().toString(), studyUID);
        QVERIFY(pr->InstanceUID().toString() != study.prUID);
        QVERIFY(!newSeries.contains(pr->SeriesUID().toString()));

        // The archive holds exactly the window's objects, with the fields in each.
        QStringList expected = instanceUIDs(form->dcmViewer) << pr->InstanceUID().toString();
        expected.sort();
        QCOMPARE(session->archive.instanceUIDsOfStudy(studyUID), expected);
        for (const QString &uid : expected) {
            const QJsonObject tags = session->archive.tagsOfInstance(uid);
            QCOMPARE(tags.value("PatientName").toString(), name);
            QCOMPARE(tags.value("PatientID").toString(), QStringLiteral("VT-9001"));
            QCOMPARE(tags.value("PatientBirthDate").toString(), QStringLiteral("19610412"));
            QCOMPARE(tags.value("PatientSex").toString(), QStringLiteral("M"));
            QCOMPARE(tags.value("StudyDate").toString(), QStringLiteral("20231103"));
            QCOMPARE(tags.value("AccessionNumber").toString(), QStringLiteral("ACC-99"));
            QCOMPARE(tags.value("StudyDescription").toString(), QStringLiteral("Knee right"));
            // Orthanc names the retired element (0032,4000) so.
            QCOMPARE(tags.value("RETIRED_StudyComments").toString(), QString::fromUtf8("Geteilt für Röntgen"));
        }
        // The text overlay shows the corrected name.
        QCOMPARE(images.Item(1)->OverlayLabels().labels().first().OverlayText(), QString(name).replace('^', ' ').trimmed());
        QCOMPARE(session->main->StatusText(), state().StatebarText[7]);
    }

    // Presentation states: only the first one on an image is rewired; one on no image of the
    // window and the second on the same image keep every UID; all are sent.
    void presentationStatesWithoutTheirImageKeepTheirUIDs() {
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1});
        const ViewerImagePtr second = ViewerImage::FromFile(study.prFile);
        second->setInstanceUID(TestImages_newUid());
        const ViewerImagePtr stray = ViewerImage::FromFile(study.prFile);
        stray->setInstanceUID(TestImages_newUid());
        AttributeSetCollection series = stray->Attributes().Item(0x0008, 0x1115).Sequence();
        AttributeSetCollection refs = series.Item(1).Attributes().Item(0x0008, 0x1140).Sequence();
        refs.Item(1).Attributes().Add(0x0008, 0x1155, QStringLiteral("1.2.3.999"));
        series.Item(1).Attributes().Add(0x0008, 0x1140, QVariant::fromValue(refs));
        stray->Attributes().Add(0x0008, 0x1115, QVariant::fromValue(series));
        form->dcmPRs->Images().Add(second);
        form->dcmPRs->Images().Add(stray);
        const QString secondUID = second->InstanceUID().toString();
        const QString strayUID = stray->InstanceUID().toString();
        fill(form);

        QVERIFY(mnuMain::SendStudy(form));

        const QString studyUID = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        const ViewerImagePtr rewired = form->dcmPRs->Images().Item(1);
        QCOMPARE(rewired->StudyUID().toString(), studyUID);
        QCOMPARE(prReference(*rewired).first, form->dcmViewer->Images().Item(1)->InstanceUID().toString());
        QCOMPARE(second->InstanceUID().toString(), secondUID);
        QCOMPARE(second->StudyUID().toString(), study.studyUID);
        QCOMPARE(prReference(*second).first, study.imageUIDs.first());
        QCOMPARE(stray->InstanceUID().toString(), strayUID);
        QCOMPARE(prReference(*stray).first, QStringLiteral("1.2.3.999"));
        QCOMPARE(session->archive.instanceUIDsOfStudy(studyUID).size(), 3);
        QVERIFY(!session->archive.tagsOfInstance(secondUID).isEmpty());
        QVERIFY(!session->archive.tagsOfInstance(strayUID).isEmpty());
    }

    // ---- a node that does not answer ------------------------------------------------------

    void deadNodeGetsNothingAndFails_data() {
        QTest::addColumn<bool>("sendTo"); // Send-to menu, or the Send Study button
        QTest::newRow("Send Study, archive down") << false;
        QTest::newRow("Send-to node down") << true;
    }
    void deadNodeGetsNothingAndFails() {
        QFETCH(bool, sendTo);
        const int port = closedPort();
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1});
        fill(form);
        const QStringList before = instanceUIDs(form->dcmViewer);
        const int logged = session->logLines().size();
        if (sendTo) {
            session->main->mnuAlias[1]->setData(QStringLiteral("%1|127.0.0.1|%2").arg(session->archive.secondAET).arg(port));
            state().ActiveForm = form;
            session->main->mnuAlias_Click(1);
        } else {
            state().ArchivePort = QString::number(port);
            form->cmdSend_Click();
        }
        QCOMPARE(session->boxes.calls.size(), 1);
        const MsgBoxCall box = session->boxes.calls.first();
        QCOMPARE(box.style, MsgBoxStyle::vbCritical);
        QVERIFY2(box.prompt.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(box.prompt));
        QVERIFY(box.prompt != state().MsgText[4]);
        QCOMPARE(form->Tag(), QString());
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(session->logLines().size(), logged + 1);
        QVERIFY(session->logLines().last().endsWith(QStringLiteral(" - SendStudy")));
        if (sendTo)
            session->main->MenuSendTo();
    }

    // ---- the Send-to menu and its button --------------------------------------------------

    void sendToMenuSendsTheWindowWhoseButtonWasPressed() {
        StoreNode node(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(node.ready);
        frmStudy *clicked = newStudyWindow();
        load(clicked, study, {0, 1});
        fill(clicked);
        frmStudy *pressed = newStudyWindow();
        load(pressed, study, {2, 3, 4}, false);
        fill(pressed);
        const QStringList clickedBefore = instanceUIDs(clicked->dcmViewer);
        state().ActiveForm = clicked; // the viewer last clicked

        MenuAnswer answer;
        answer.arm(session->main, session->main->mnuAlias[1]);
        pressed->cmdTo->click();

        QVERIFY(answer.seen);
        QVERIFY(answer.enabled.at(0));
        QCOMPARE(state().ActiveForm.data(), static_cast<StudyForm *>(pressed));
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        QCOMPARE(session->boxes.calls.first().title, QStringLiteral("Vantrel"));
        QCOMPARE(pressed->Tag(), QString());
        QCOMPARE(instanceUIDs(clicked->dcmViewer), clickedBefore);
        QStringList sent = instanceUIDs(pressed->dcmViewer);
        sent.sort();
        QStringList got = node.received().keys();
        got.sort();
        QCOMPARE(got, sent);
        for (const QString &uid : got)
            QCOMPARE(node.received().value(uid), pressed->dcmViewer->Images().Item(1)->StudyUID().toString());
    }

    void sendToMenuOfAnEmptyWindowOffersNoNode() {
        frmStudy *empty = newStudyWindow();
        frmStudy *full = newStudyWindow();
        load(full, study, {0});
        MenuAnswer answer;
        answer.arm(session->main, nullptr);
        empty->cmdTo->click();
        QVERIFY(answer.seen);
        QCOMPARE(answer.enabled, QList<bool>{false});
        MenuAnswer second;
        second.arm(session->main, nullptr);
        full->cmdTo->click();
        QCOMPARE(second.enabled, QList<bool>{true});
        // The header item does nothing.
        session->main->mnuAlias_Click(0);
        QVERIFY(session->boxes.calls.isEmpty());
    }

    // ---- a send that fails part-way -------------------------------------------------------

    // The node refuses the colour image (4th): three images are stored, the send fails and
    // says so, and the window is unchanged. Sent again unchanged, the same UIDs go out and
    // the partly stored study is completed; with an edited field, a new study is made.
    void failedSendIsReportedAndARetryCompletesIt_data() {
        QTest::addColumn<bool>("editBetween");
        QTest::addColumn<int>("distinctObjects");
        QTest::newRow("unchanged retry") << false << 7;
        QTest::newRow("edited before the retry") << true << 10;
    }
    void failedSendIsReportedAndARetryCompletesIt() {
        QFETCH(bool, editBetween);
        QFETCH(int, distinctObjects);
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1, 2, 5, 3, 4});
        fill(form);
        session->main->mnuAlias[1]->setData(
            QStringLiteral("%1|127.0.0.1|%2").arg(session->archive.secondAET).arg(session->archive.secondPort));
        state().ActiveForm = form;
        const QStringList before = instanceUIDs(form->dcmViewer);
        QHash<QString, QString> firstRun;
        {
            StoreNode mrOnly(session->archive.secondAET, session->archive.secondPort, true);
            QVERIFY(mrOnly.ready);
            session->main->mnuAlias_Click(1);
            firstRun = mrOnly.received();
        }
        QCOMPARE(firstRun.size(), 3);
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        const QString partStudy = firstRun.values().first();
        QVERIFY(session->boxes.calls.first().prompt.contains(QStringLiteral("3 of 7 objects")));
        QVERIFY(session->boxes.calls.first().prompt.contains(partStudy));
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(form->dcmPRs->Images().Item(1)->InstanceUID().toString(), study.prUID);

        if (editBetween)
            form->txtPatID->setText(QStringLiteral("VT-9002"));
        session->boxes.calls.clear();
        StoreNode all(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(all.ready);
        session->main->mnuAlias_Click(1);
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);

        QSet<QString> distinct(firstRun.keyBegin(), firstRun.keyEnd());
        const QHash<QString, QString> secondRun = all.received();
        QCOMPARE(secondRun.size(), 7);
        for (auto it = secondRun.begin(); it != secondRun.end(); ++it)
            distinct.insert(it.key());
        QCOMPARE(int(distinct.size()), distinctObjects);
        const QString finalStudy = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        QCOMPARE(finalStudy == partStudy, !editBetween);
        QStringList windowObjects = instanceUIDs(form->dcmViewer) << form->dcmPRs->Images().Item(1)->InstanceUID().toString();
        windowObjects.sort();
        QStringList secondKeys = secondRun.keys();
        secondKeys.sort();
        QCOMPARE(secondKeys, windowObjects);
        session->main->MenuSendTo();
    }

    void studyDateForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // "error" for a refused text
        QTest::newRow("ISO") << "2023-11-03" << "20231103";
        QTest::newRow("DICOM") << "20231103" << "20231103";
        QTest::newRow("German") << "03.11.2023" << "20231103";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("year only") << "2023" << "error";
        QTest::newRow("not a day") << "2023-02-30" << "error";
    }
    void studyDateForms() {
        QFETCH(QString, text);
        QFETCH(QString, value);
        if (value == QLatin1String("error"))
            QVERIFY_THROWS_EXCEPTION(AppError, mnuMain::StudyDateValue(text));
        else
            QCOMPARE(mnuMain::StudyDateValue(text), value);
    }

private:
    static QString TestImages_newUid() { return ToolkitGlobal().MakeUID(); }
};

QTEST_MAIN(TestSend)
#include "tst_send.moc"
