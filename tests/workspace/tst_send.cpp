// Sending a study window as a new study: refusals, new UIDs and references, the fields in
// every object, the archive's view of the result, the Send-to menu and its button, a node
// that does not answer, and a send that fails part-way and is repeated.
#include "SendSupport.h"
#include <map>

#include "peers/StorePeer.h"
#include "platform/AppError.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyOps.h"
#include "workspace/StudySend.h"
#include "workspace/frmChange.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QDateEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <fstream>

using namespace SendSupport;

namespace {
// The marks of a viewer, one letter per image: R selected, B cut, "." unmarked.
QString StudyFixtureMarks(const DicomViewer *viewer) {
    QString text;
    for (const ViewerImagePtr &image : viewer->Images())
        text += image->BorderWidth() != 2 ? QLatin1Char('.') : image->BorderColour() == Dicom::Blue ? QLatin1Char('B') : QLatin1Char('R');
    return text;
}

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
// Lets step run on the next modal dialog of type T, once it is open (in its own event loop).
template <typename T> void whenModal(std::function<void(T *)> step) {
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

// Replaces the Referenced Image Sequence of an item by references to the given MR images.
void setImageReferences(DcmItem *item, const QStringList &uids) {
    item->findAndDeleteElement(DCM_ReferencedImageSequence);
    item->insert(new DcmSequenceOfItems(DCM_ReferencedImageSequence), OFTrue);
    for (const QString &uid : uids) {
        DcmItem *ref = nullptr;
        item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, ref, -2);
        ref->putAndInsertString(DCM_ReferencedSOPClassUID, UID_MRImageStorage);
        ref->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid.toLatin1().constData());
    }
}

// Appends an item to a sequence of the data set and gives it image references.
DcmItem *addReferencingItem(DcmItem *ds, const DcmTagKey &sequence, const QStringList &uids) {
    DcmItem *item = nullptr;
    ds->findOrCreateSequenceItem(sequence, item, -2);
    setImageReferences(item, uids);
    return item;
}

// Makes a presentation state reference the images of one series (Referenced Series
// Sequence and its displayed area); returns the displayed-area item.
DcmItem *referenceOneSeries(DcmDataset *ds, const QString &series, const QStringList &uids) {
    ds->findAndDeleteElement(DCM_ReferencedSeriesSequence);
    addReferencingItem(ds, DCM_ReferencedSeriesSequence, uids)
        ->putAndInsertString(DCM_SeriesInstanceUID, series.toLatin1().constData());
    DcmItem *area = nullptr;
    ds->findAndGetSequenceItem(DCM_DisplayedAreaSelectionSequence, area, 0);
    setImageReferences(area, uids);
    return area;
}

// Resident memory of this process in bytes.
qint64 residentBytes() {
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * qint64(sysconf(_SC_PAGESIZE));
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

class TestSend : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<Session> session;
    MadeStudy study; // 5 MR in series 2 + 2 + 1, a colour SC, a PR on the first image
    // 3 uncompressed MR of one series, then MR images in JPEG lossless, RLE, JPEG-LS and
    // lossy JPEG (files 3, 4, 5, 6)
    MadeStudy mixed;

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
        StudySpec mixedPlan;
        mixedPlan.seriesSizes = {3};
        mixedPlan.colour = false;
        mixedPlan.rle = mixedPlan.jpegLS = mixedPlan.jpegLossy = true;
        mixedPlan.presentationState = false;
        mixed = makeStudy(tmp.filePath(QStringLiteral("mixed")), mixedPlan);
        QCOMPARE(mixed.objectCount(), 7);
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

    // What reaches the archive is what the operator typed: a multi-valued ID and a birth date
    // that does not exist are refused before anything is sent, a typed valid date arrives as
    // typed.
    void typedValuesReachTheArchiveOnlyAsTyped() {
        frmStudy *form = newStudyWindow();
        load(form, study, {0});
        fill(form);
        session->main->mdiArea->setActiveSubWindow(form->subWindow());
        QVERIFY(QTest::qWaitForWindowActive(session->main));
        const int archived = session->archiveInstanceCount();

        form->txtPatID->setText(QStringLiteral("..\\..\\x"));
        QTest::mouseClick(form->cmdSend, Qt::LeftButton, {}, form->cmdSend->rect().center());
        QCOMPARE(session->boxes.calls.size(), 1);
        QVERIFY(session->boxes.calls.first().prompt.startsWith(form->lblStudy[1]->text().remove(QLatin1Char(':')).trimmed()));
        QCOMPARE(session->archiveInstanceCount(), archived);
        form->txtPatID->setText(QStringLiteral("VT-9001"));

        // The operator clicks on the birth date's day and types.
        QDateEdit *edit = form->dtpBirth->dateEdit();
        auto *text = edit->findChild<QLineEdit *>();
        const int day = int(edit->displayFormat().indexOf(QLatin1String("dd")));
        const QPoint onDay(text->contentsRect().left() + 2 + text->fontMetrics().horizontalAdvance(edit->text().left(day + 1)),
                           text->height() / 2);
        const auto typeDate = [&](int d, int m, int y) {
            QString keys = edit->displayFormat();
            keys.replace(QLatin1String("yyyy"), QString::number(y))
                .replace(QLatin1String("MM"), QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')))
                .replace(QLatin1String("dd"), QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')));
            QTest::mouseClick(text, Qt::LeftButton, {}, onDay);
            QCOMPARE(edit->currentSection(), QDateTimeEdit::DaySection);
            QTest::keyClicks(QApplication::focusWidget(), keys);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
        };
        session->boxes.calls.clear();
        typeDate(31, 2, 1962);
        QCOMPARE(form->dtpBirth->Value(), QVariant(QDate(1961, 4, 12)));
        QTest::mouseClick(form->cmdSend, Qt::LeftButton, {}, form->cmdSend->rect().center());
        QCOMPARE(session->boxes.calls.size(), 2); // the refused date, then the refused send
        QCOMPARE(session->boxes.calls.last().style, MsgBoxStyle::vbCritical);
        QCOMPARE(session->archiveInstanceCount(), archived);
        QVERIFY(form->Tag().isEmpty());

        session->boxes.calls.clear();
        typeDate(3, 11, 1962);
        QTest::mouseClick(form->cmdSend, Qt::LeftButton, {}, form->cmdSend->rect().center());
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        const QJsonObject tags = session->archive.tagsOfInstance(form->dcmViewer->Images().Item(1)->InstanceUID().toString());
        QCOMPARE(tags.value("PatientBirthDate").toString(), QStringLiteral("19621103"));
        QCOMPARE(tags.value("PatientID").toString(), QStringLiteral("VT-9001"));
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
        // The number and the description, then what the operator checks; the log keeps the
        // number and the description only.
        const QString check = QStringLiteral("check the node's host, port and AE title in the settings");
        QVERIFY2(box.prompt.startsWith(QStringLiteral("-2147220992 - ")) && box.prompt.contains(check), qPrintable(box.prompt));
        QVERIFY(!session->logLines().last().contains(check));
        QCOMPARE(form->Tag(), QString());
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(session->logLines().size(), logged + 1);
        QVERIFY(session->logLines().last().endsWith(QStringLiteral(" - SendStudy")));
        if (sendTo)
            session->main->MenuSendTo();
    }

    // A port that is no port number is named with its section and key; nothing is sent and
    // the window keeps its UIDs.
    void badPortIsNamedAndNothingIsSent_data() {
        QTest::addColumn<bool>("sendTo");
        QTest::addColumn<QString>("named");
        QTest::newRow("archive port") << false << "section [Settings], key txtPort:";
        QTest::newRow("Send-to node port") << true << "section [GridNodes], key 1:";
    }
    void badPortIsNamedAndNothingIsSent() {
        QFETCH(bool, sendTo);
        QFETCH(QString, named);
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1});
        fill(form);
        const QStringList before = instanceUIDs(form->dcmViewer);
        const int archived = session->archiveInstanceCount();
        if (sendTo) {
            session->main->mnuAlias[1]->setData(QStringLiteral("%1|127.0.0.1|10x4").arg(session->archive.secondAET));
            sendThroughMenu(form);
        } else {
            state().ArchivePort = QStringLiteral("10x4");
            form->cmdSend->click();
        }
        QCOMPARE(session->boxes.calls.size(), 1);
        const MsgBoxCall box = session->boxes.calls.first();
        QCOMPARE(box.style, MsgBoxStyle::vbCritical);
        QVERIFY2(box.prompt.contains(named + QStringLiteral(" the value \"10x4\"")), qPrintable(box.prompt));
        QCOMPARE(form->Tag(), QString());
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(session->archiveInstanceCount(), archived);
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

    // The node fails the fourth store: three images are stored, the send fails and says so,
    // and the window is unchanged. Sent again unchanged, the same UIDs go out and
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
            StorePeer failing = failingAt(4);
            session->main->mnuAlias_Click(1);
            firstRun = storedStudies(failing);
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
        // A changed window is sent under new UIDs, and the operator is told which partial
        // study the failed send left behind.
        QCOMPARE(session->boxes.calls.size(), editBetween ? 2 : 1);
        if (editBetween) {
            const MsgBoxCall leftover = session->boxes.calls.first();
            QCOMPARE(leftover.style, MsgBoxStyle::vbExclamation);
            QVERIFY2(leftover.prompt.contains(partStudy) && leftover.prompt.contains(QStringLiteral(" 3 objects")),
                     qPrintable(leftover.prompt));
        }
        QCOMPARE(session->boxes.calls.last().prompt, state().MsgText[4]);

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

    // ---- encodings -----------------------------------------------------------------------

    // Compressed and uncompressed images of one SOP class, the first compressed, go out in
    // one press, each in its own encoding, and the archive holds each as it was.
    void mixedEncodingsOfOneClassAreStoredAsTheyCame() {
        frmStudy *form = newStudyWindow();
        const QList<int> order{3, 0, 4, 1, 5, 2};
        load(form, mixed, order, false);
        fill(form);

        form->cmdSend->click();

        QCOMPARE(session->boxes.calls.size(), 1);
        QVERIFY2(session->boxes.calls.first().prompt == state().MsgText[4], qPrintable(session->boxes.calls.first().prompt));
        for (int k = 0; k < order.size(); ++k) {
            const std::unique_ptr<DcmFileFormat> stored =
                archivedObject(session->archive, form->dcmViewer->Images().Item(k + 1)->InstanceUID().toString());
            QVERIFY2(stored, qPrintable(QStringLiteral("image %1 is not in the archive").arg(k + 1)));
            const std::unique_ptr<DcmFileFormat> original = readDicom(mixed.files.at(order.at(k)));
            QCOMPARE(storedSyntax(*stored), storedSyntax(*original));
            const QByteArray pixels = pixelValues(*original);
            QVERIFY(!pixels.isEmpty());
            QCOMPARE(pixelValues(*stored), pixels);
        }
    }

    // A node that takes only uncompressed encodings gets the lossless images decoded, with
    // the same pixel values; a lossy image stops the send before anything is stored, and the
    // message names the window, the image and its encoding.
    void nodeWithoutCompressionGetsLosslessImagesDecoded_data() {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("refused"); // 1-based image refused, 0 for none
        QTest::newRow("lossless only") << QList<int>{3, 0, 4, 5, 1} << 0;
        QTest::newRow("with a lossy image") << QList<int>{0, 6, 3} << 2;
    }
    void nodeWithoutCompressionGetsLosslessImagesDecoded() {
        QFETCH(QList<int>, order);
        QFETCH(int, refused);
        StoreNode node(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(node.ready);
        frmStudy *form = newStudyWindow();
        load(form, mixed, order, false);
        fill(form);
        const QStringList before = instanceUIDs(form->dcmViewer);
        MenuAnswer answer;
        answer.arm(session->main, session->main->mnuAlias[1]);
        form->cmdTo->click();
        QVERIFY(answer.seen);

        QCOMPARE(session->boxes.calls.size(), 1);
        const MsgBoxCall box = session->boxes.calls.first();
        if (refused) {
            QCOMPARE(box.style, MsgBoxStyle::vbCritical);
            const QString syntax = QString::fromLatin1(DcmXfer(EXS_JPEGProcess2_4).getXferName());
            for (const QString &part : {form->windowTitle(), QStringLiteral("image %1").arg(refused), syntax})
                QVERIFY2(box.prompt.contains(part), qPrintable(box.prompt + " lacks " + part));
            QVERIFY(node.received().isEmpty());
            QCOMPARE(instanceUIDs(form->dcmViewer), before);
            return;
        }
        QCOMPARE(box.prompt, state().MsgText[4]);
        const QHash<QString, QString> files = node.files();
        QCOMPARE(files.size(), order.size());
        for (int k = 0; k < order.size(); ++k) {
            const QString uid = form->dcmViewer->Images().Item(k + 1)->InstanceUID().toString();
            QVERIFY(files.contains(uid));
            const std::unique_ptr<DcmFileFormat> stored = readDicom(files.value(uid));
            const std::unique_ptr<DcmFileFormat> original = readDicom(mixed.files.at(order.at(k)));
            QVERIFY(DcmXfer(storedSyntax(*stored)).isNotEncapsulated());
            const QByteArray pixels = pixelValues(*original);
            QVERIFY(!pixels.isEmpty());
            QCOMPARE(pixelValues(*stored), pixels);
        }
    }

    // A node that takes only MR images stops the send before anything is stored: the
    // message names the window, the colour image and the presentation state with their SOP
    // classes, and the window keeps its UIDs. Before, the three MR images in front of the
    // colour one were stored and the send failed at the fourth.
    void sopClassTheNodeDoesNotAcceptStopsTheSendBeforeAnyStore() {
        StoreNode mrOnly(session->archive.secondAET, session->archive.secondPort, true);
        QVERIFY(mrOnly.ready);
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1, 2, 5, 3, 4});
        fill(form);
        const QStringList before = instanceUIDs(form->dcmViewer);
        sendThroughMenu(form);

        QCOMPARE(session->boxes.calls.size(), 1);
        const MsgBoxCall box = session->boxes.calls.first();
        QCOMPARE(box.style, MsgBoxStyle::vbCritical);
        const QString colourClass = form->dcmViewer->Images().Item(4)->Attributes().Item(8, 0x16).ValueText();
        const QString prClass = form->dcmPRs->Images().Item(1)->Attributes().Item(8, 0x16).ValueText();
        QVERIFY(!colourClass.isEmpty() && !prClass.isEmpty() && colourClass != prClass);
        for (const QString &part :
             {form->windowTitle() + QStringLiteral(", image 4: SOP class ") + colourClass,
              form->windowTitle() + QStringLiteral(", presentation state 1: SOP class ") + prClass,
              QStringLiteral("Nothing was sent.")})
            QVERIFY2(box.prompt.contains(part), qPrintable(box.prompt + " lacks " + part));
        for (const char *accepted : {", image 1", ", image 2", ", image 3", ", image 5", ", image 6"})
            QVERIFY2(!box.prompt.contains(QLatin1String(accepted)), qPrintable(box.prompt));
        QVERIFY(mrOnly.received().isEmpty());
        QCOMPARE(instanceUIDs(form->dcmViewer), before);
        QCOMPARE(form->dcmPRs->Images().Item(1)->InstanceUID().toString(), study.prUID);
        QVERIFY(session->logLines().join(QLatin1Char('\n')).contains(colourClass));
    }

    // ---- presentation-state references ------------------------------------------------------

    // Every image reference of a sent presentation state names an image of its new study
    // under its new UIDs; references to images that went elsewhere are taken out, and a
    // display item left without references goes whole.
    void presentationStatesReferenceOnlyImagesOfTheirNewStudy() {
        // Images 0, 1: old series A; 2, 3: old series B.
        const QStringList img = study.imageUIDs;
        int made = 0;
        const auto makeState = [&](const std::function<void(DcmDataset *)> &edit) {
            const std::unique_ptr<DcmFileFormat> ff = readDicom(study.prFile);
            DcmDataset *ds = ff->getDataset();
            ds->putAndInsertString(DCM_SOPInstanceUID, TestImages_newUid().toLatin1().constData());
            DcmItem *layer = nullptr;
            ds->findOrCreateSequenceItem(DCM_GraphicLayerSequence, layer, -2);
            layer->putAndInsertString(DCM_GraphicLayer, "NOTES");
            layer->putAndInsertUint16(DCM_GraphicLayerOrder, 1);
            edit(ds);
            const QString path = tmp.filePath(QStringLiteral("state%1.dcm").arg(++made));
            ff->saveFile(OFFilename(path.toLocal8Bit().constData()), EXS_LittleEndianExplicit);
            return ViewerImage::FromFile(path);
        };
        const auto annotate = [](DcmDataset *ds, const QStringList &uids) {
            DcmItem *note = addReferencingItem(ds, DCM_GraphicAnnotationSequence, uids);
            if (uids.isEmpty())
                note->findAndDeleteElement(DCM_ReferencedImageSequence);
            note->putAndInsertString(DCM_GraphicLayer, "NOTES");
            DcmItem *text = nullptr;
            note->findOrCreateSequenceItem(DCM_TextObjectSequence, text, -2);
            text->putAndInsertString(DCM_UnformattedTextValue, "note");
        };
        // The state of dcmpsmk on image 0, with an annotation: references in four places.
        const ViewerImagePtr onFirst = makeState([&](DcmDataset *ds) { annotate(ds, {img[0]}); });
        // Images 3 and 2 (one old series); image 2 goes to another window.
        const ViewerImagePtr split = makeState([&](DcmDataset *ds) {
            DcmItem *area = referenceOneSeries(ds, study.seriesUIDs[3], {img[3], img[2]});
            DcmItem *voi = nullptr;
            ds->findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0);
            setImageReferences(voi, {img[3], img[2]});
            setImageReferences(area, {img[3]});
            auto *other = new DcmItem(*area);
            setImageReferences(other, {img[2]});
            ds->insertSequenceItem(DCM_DisplayedAreaSelectionSequence, other);
            annotate(ds, {img[2]}); // goes with image 2
            annotate(ds, {});       // applies to every image: stays
        });
        // Images 1 and 0 in one old series, which the window's order splits into two.
        const ViewerImagePtr twoSeries = makeState([&](DcmDataset *ds) {
            referenceOneSeries(ds, study.seriesUIDs[0], {img[1], img[0]});
        });

        frmStudy *other = newStudyWindow();
        load(other, study, {2}, false);
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 3, 1}, false);
        for (const ViewerImagePtr &pr : {onFirst, split, twoSeries})
            form->dcmPRs->Images().Add(pr);
        fill(form);
        const QString oldTwoSeries = twoSeries->InstanceUID().toString();

        form->cmdSend->click();
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);

        // Old image i -> the window's image now (new UIDs).
        const ImageCollection &images = form->dcmViewer->Images();
        QHash<QString, ViewerImagePtr> now{{img[0], images.Item(1)}, {img[3], images.Item(2)}, {img[1], images.Item(3)}};
        const QString studyUID = images.Item(1)->StudyUID().toString();
        QSet<QString> newImages;
        for (const ViewerImagePtr &image : now)
            newImages << image->InstanceUID().toString();
        QVERIFY(twoSeries->InstanceUID().toString() != oldTwoSeries);

        std::vector<std::unique_ptr<DcmFileFormat>> stored;
        for (const ViewerImagePtr &pr : {onFirst, split, twoSeries}) {
            QCOMPARE(pr->StudyUID().toString(), studyUID);
            stored.push_back(archivedObject(session->archive, pr->InstanceUID().toString()));
            QVERIFY(stored.back());
            const QStringList refs = referencedInstances(stored.back()->getDataset());
            QVERIFY(!refs.isEmpty());
            for (const QString &ref : refs)
                QVERIFY2(newImages.contains(ref), qPrintable(ref));
            // The window's own object says the same as the stored one.
            QCOMPARE(referencedInstances(pr->fileFormat().getDataset()), refs);
        }
        const QString first = now.value(img[0])->InstanceUID().toString();
        const QString third = now.value(img[3])->InstanceUID().toString();
        QCOMPARE(referencedInstances(stored[0]->getDataset()), QStringList(4, first));

        DcmDataset *ds = stored[1]->getDataset();
        QCOMPARE(referencedInstances(ds), QStringList(3, third)); // series, VOI LUT, one area; none in the notes
        DcmSequenceOfItems *seq = nullptr;
        QVERIFY(ds->findAndGetSequence(DCM_DisplayedAreaSelectionSequence, seq).good());
        QCOMPARE(seq->card(), 1ul);
        QVERIFY(ds->findAndGetSequence(DCM_GraphicAnnotationSequence, seq).good());
        QCOMPARE(seq->card(), 1ul);
        QVERIFY(!seq->getItem(0)->tagExists(DCM_ReferencedImageSequence));
        QVERIFY(ds->findAndGetSequence(DCM_ReferencedSeriesSequence, seq).good());
        QCOMPARE(seq->card(), 1ul);
        OFString series;
        seq->getItem(0)->findAndGetOFString(DCM_SeriesInstanceUID, series);
        QCOMPARE(QString::fromLatin1(series.c_str()), now.value(img[3])->SeriesUID().toString());

        // Image 1 first, then image 0: each under the new series of its own image.
        ds = stored[2]->getDataset();
        QVERIFY(ds->findAndGetSequence(DCM_ReferencedSeriesSequence, seq).good());
        QCOMPARE(seq->card(), 2ul);
        for (unsigned long k = 0; k < 2; ++k) {
            const ViewerImagePtr image = now.value(k == 0 ? img[1] : img[0]);
            seq->getItem(k)->findAndGetOFString(DCM_SeriesInstanceUID, series);
            QCOMPARE(QString::fromLatin1(series.c_str()), image->SeriesUID().toString());
            QCOMPARE(referencedInstances(seq->getItem(k)), QStringList{image->InstanceUID().toString()});
        }
        QVERIFY(images.Item(1)->SeriesUID() != images.Item(3)->SeriesUID());
    }

    // ---- a retry after an edit --------------------------------------------------------------

    // A send fails part-way; one image is then edited in the single-element dialog. The next
    // press makes new UIDs throughout, the node gets the complete study with the edit, and
    // the operator is told which partial study the failed send left.
    void retryAfterAnImageEditMakesNewUIDs() {
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1, 2, 5, 3, 4});
        fill(form);
        const QHash<QString, QString> firstRun = sendToNodeFailingAt(form, 4);
        QCOMPARE(firstRun.size(), 3);
        QCOMPARE(session->boxes.calls.size(), 1);
        const QString partStudy = firstRun.values().first();

        // The operator clicks image 2 and changes its institution.
        form->subWindow()->resize(1000, 800);
        QCoreApplication::processEvents();
        mnuMain::Sort(form->dcmViewer, 1);
        QVERIFY(!form->dcmViewer->TileRect(2).isEmpty());
        QTest::mouseClick(form->dcmViewer, Qt::LeftButton, {}, form->dcmViewer->TileRect(2).center());
        QVERIFY(session->main->mnuChange->isEnabled());
        auto done = std::make_shared<bool>(false);
        whenModal<frmChange>([done](frmChange *dialog) {
            dialog->txtEntry[1]->setText(QStringLiteral("8"));
            dialog->txtEntry[2]->setText(QStringLiteral("80"));
            dialog->txtEntry[3]->setText(QStringLiteral("Edited Clinic"));
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            *done = !dialog->isVisible();
            if (!*done)
                QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        });
        session->main->mnuChange->trigger();
        QVERIFY2(*done, qPrintable(session->boxes.calls.isEmpty() ? QString() : session->boxes.calls.last().prompt));
        QCOMPARE(form->dcmViewer->Images().Item(2)->Attributes().Item(8, 0x80).ValueText(), QStringLiteral("Edited Clinic"));

        session->boxes.calls.clear();
        StoreNode all(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(all.ready);
        sendThroughMenu(form);

        QCOMPARE(session->boxes.calls.size(), 2);
        const MsgBoxCall leftover = session->boxes.calls.first();
        QVERIFY2(leftover.prompt.contains(partStudy) && leftover.prompt.contains(QStringLiteral(" 3 objects")),
                 qPrintable(leftover.prompt));
        QCOMPARE(session->boxes.calls.last().prompt, state().MsgText[4]);
        const QHash<QString, QString> secondRun = all.received();
        QCOMPARE(secondRun.size(), 7);
        const QString finalStudy = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        QVERIFY(finalStudy != partStudy);
        for (auto it = secondRun.begin(); it != secondRun.end(); ++it) {
            QVERIFY(!firstRun.contains(it.key()));
            QCOMPARE(it.value(), finalStudy);
        }
        const std::unique_ptr<DcmFileFormat> edited =
            readDicom(all.files().value(form->dcmViewer->Images().Item(2)->InstanceUID().toString()));
        QVERIFY(edited);
        OFString institution;
        edited->getDataset()->findAndGetOFString(DCM_InstitutionName, institution);
        QCOMPARE(QString::fromLatin1(institution.c_str()), QStringLiteral("Edited Clinic"));
    }

    // Drawing a compressed image between the tries changes nothing that is sent: the retry
    // of the unchanged window completes the partial study under its UIDs.
    void retryOfAnUnchangedDrawnWindowReusesItsUIDs() {
        frmStudy *form = newStudyWindow();
        form->dcmViewer->Images().Add(ViewerImage::FromFile(mixed.files.at(3))); // JPEG lossless
        form->dcmViewer->Images().Add(ViewerImage::FromFile(mixed.files.at(0)));
        form->dcmViewer->Images().Add(ViewerImage::FromFile(study.files.at(5))); // colour SC
        fill(form);
        form->subWindow()->resize(1000, 800);
        mnuMain::Sort(form->dcmViewer, 1);
        form->dcmViewer->Refresh();
        const QHash<QString, QString> firstRun = sendToNodeFailingAt(form, 3);
        QCOMPARE(firstRun.size(), 2);
        form->dcmViewer->Refresh();
        session->boxes.calls.clear();
        StoreNode all(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(all.ready);
        sendThroughMenu(form);
        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        QCOMPARE(form->dcmViewer->Images().Item(1)->StudyUID().toString(), firstRun.values().first());
        QCOMPARE(all.received().size(), 3);
    }

    // ---- stores answered with a warning ---------------------------------------------------

    // Objects stored under a warning status are counted and their status named, besides the
    // message that the study was sent.
    void storesWithAWarningAreReported() {
        StorePeer peer([](int n) -> unsigned short { return n == 2 || n == 3 ? 0xB000 : n == 5 ? 0xB007 : 0x0000; });
        session->main->mnuAlias[1]->setData(QStringLiteral("PEER|127.0.0.1|%1").arg(peer.port()));
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1, 2, 3, 4});
        fill(form);
        state().ActiveForm = form;
        session->main->mnuAlias[1]->setEnabled(true);
        session->main->mnuAlias[1]->trigger();

        QCOMPARE(peer.stored().size(), 6);
        QCOMPARE(session->boxes.calls.size(), 2);
        const MsgBoxCall warning = session->boxes.calls.first();
        QCOMPARE(warning.style, MsgBoxStyle::vbExclamation);
        for (const QString &part : {QStringLiteral("3 of 6 objects"), QStringLiteral("0xB000 (2)"), QStringLiteral("0xB007 (1)")})
            QVERIFY2(warning.prompt.contains(part), qPrintable(warning.prompt + " lacks " + part));
        QCOMPARE(session->boxes.calls.last().prompt, state().MsgText[4]);
        session->main->MenuSendTo();
    }

    // ---- the demonstration studies ---------------------------------------------------------

    // Each sample study of the demonstration archive, split into two new studies in reverse
    // order with its presentation state beside its image, arrives whole: every object in its
    // new study, every reference of the state one of its images.
    void sampleStudiesSplitInTwoArriveWhole_data() {
        QTest::addColumn<QString>("id");
        for (const char *id : {"VT-1001", "VT-1002", "VT-1003", "VT-1004"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }
    void sampleStudiesSplitInTwoArriveWhole() {
        QFETCH(QString, id);
        const QString folder = tmp.filePath(QStringLiteral("samples"));
        if (!QDir(folder).exists()) {
            QProcess maker;
            maker.start(qEnvironmentVariable("VANTREL_BINARY_DIR") + QStringLiteral("/tests/vantrel_sample_studies"), {folder});
            QVERIFY(maker.waitForFinished(60000));
            QCOMPARE(maker.exitCode(), 0);
        }
        const QDir dir(QDir(folder).filePath(id));
        QStringList files = dir.entryList({QStringLiteral("obj*.dcm")}, QDir::Files, QDir::Name);
        QVERIFY(files.size() > 2);
        const ViewerImagePtr pr = ViewerImage::FromFile(dir.filePath(QStringLiteral("pr.dcm")));
        frmStudy *windows[2] = {newStudyWindow(), newStudyWindow()};
        for (int k = int(files.size()) - 1; k >= 0; --k) {
            const ViewerImagePtr image = ViewerImage::FromFile(dir.filePath(files.at(k)));
            frmStudy *into = windows[k % 2];
            into->dcmViewer->Images().Add(image);
            if (prReference(*pr).first == image->InstanceUID().toString())
                into->dcmPRs->Images().Add(pr);
        }
        QCOMPARE(windows[0]->dcmPRs->Images().Count() + windows[1]->dcmPRs->Images().Count(), 1);
        for (frmStudy *form : windows) {
            fill(form);
            form->cmdSend->click();
        }
        QCOMPARE(session->boxes.calls.size(), 2);
        for (const MsgBoxCall &box : session->boxes.calls)
            QCOMPARE(box.prompt, state().MsgText[4]);
        for (frmStudy *form : windows) {
            QStringList expected = instanceUIDs(form->dcmViewer);
            const QSet<QString> images(expected.begin(), expected.end());
            for (const ViewerImagePtr &state : form->dcmPRs->Images()) {
                expected << state->InstanceUID().toString();
                const std::unique_ptr<DcmFileFormat> stored = archivedObject(session->archive, state->InstanceUID().toString());
                QVERIFY(stored);
                for (const QString &ref : referencedInstances(stored->getDataset()))
                    QVERIFY(images.contains(ref));
            }
            expected.sort();
            QCOMPARE(session->archive.instanceUIDsOfStudy(form->dcmViewer->Images().Item(1)->StudyUID().toString()), expected);
        }
    }

    // ---- a window that was sent ---------------------------------------------------------------

    // A second Send Study of a sent window, unchanged since, asks first (No the default),
    // naming the study the archive holds; No sends nothing, Yes sends it again under new
    // UIDs. A send to another node asks nothing.
    void sendingASentUnchangedWindowAgainAsksFirst() {
        StoreNode node(session->archive.secondAET, session->archive.secondPort);
        QVERIFY(node.ready);
        frmStudy *form = newStudyWindow();
        load(form, study, {0, 1});
        fill(form);
        form->cmdSend->click();
        QCOMPARE(session->boxes.calls.size(), 1);
        const QString studyUID = form->dcmViewer->Images().Item(1)->StudyUID().toString();
        const QStringList sentUIDs = instanceUIDs(form->dcmViewer);
        const int stored = session->archiveInstanceCount();

        for (const int answer : {MsgBoxResult::vbNo, MsgBoxResult::vbYes}) {
            session->boxes.calls.clear();
            session->boxes.answers = {answer};
            form->cmdSend->click();
            QVERIFY(!session->boxes.calls.isEmpty());
            const MsgBoxCall question = session->boxes.calls.first();
            QCOMPARE(question.style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2);
            for (const QString &part : {studyUID, QStringLiteral("VT-9001"), QStringLiteral("3 objects")})
                QVERIFY2(question.prompt.contains(part), qPrintable(question.prompt));
            if (answer == MsgBoxResult::vbNo) {
                QCOMPARE(session->boxes.calls.size(), 1);
                QCOMPARE(session->archiveInstanceCount(), stored);
                QCOMPARE(instanceUIDs(form->dcmViewer), sentUIDs);
            } else {
                QCOMPARE(session->boxes.calls.size(), 2);
                QCOMPARE(session->boxes.calls.at(1).prompt, state().MsgText[4]);
                QCOMPARE(session->archiveInstanceCount(), stored + 3);
                QVERIFY(form->dcmViewer->Images().Item(1)->StudyUID().toString() != studyUID);
            }
            QCOMPARE(form->Tag(), QStringLiteral("Send"));
        }
        session->boxes.calls.clear();
        sendThroughMenu(form);
        QCOMPARE(prompts(), QStringList{state().MsgText[4]});
        QCOMPARE(node.received().size(), 3);
    }

    // Images of a sent window cut, dragged or removed out of it: asked first (No the
    // default), naming the study in the archive that keeps them. No leaves the window as it
    // was, tagged sent. Yes takes them out; the window is then not tagged sent (its close
    // question comes back), and its next send is that of a changed window: new UIDs, with
    // the earlier study named.
    void takingImagesOutOfASentWindowAsksFirst_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        for (const char *how : {"cut", "drag", "remove", "cut before the send"}) {
            QTest::addRow("%s, No", how) << QString::fromLatin1(how) << int(MsgBoxResult::vbNo);
            QTest::addRow("%s, Yes", how) << QString::fromLatin1(how) << int(MsgBoxResult::vbYes);
        }
    }
    void takingImagesOutOfASentWindowAsksFirst() {
        QFETCH(QString, how);
        QFETCH(int, answer);
        frmStudy *sent = newStudyWindow();
        load(sent, study, {0, 1, 2});
        fill(sent);
        frmStudy *other = newStudyWindow();
        load(other, study, {3}, false);
        FieldValues patientB;
        patientB.surname = QStringLiteral("Berger");
        patientB.patientID = QStringLiteral("VT-7002");
        fill(other, patientB);
        for (frmStudy *form : {sent, other}) // numbered as the New Study command numbers them
            form->txtNum->setText(QString::number(++state().StudyNumber));
        session->main->mnuAlign_Click();
        DicomViewer *viewer = sent->dcmViewer;
        const auto selectLast = [&] {
            mnuMain::Sort(viewer, 1);
            QTest::mousePress(viewer, Qt::LeftButton, {}, viewer->TileRect(3).center()); // selects image 3, starts a drag
        };
        const bool cutFirst = how == QLatin1String("cut before the send");
        if (cutFirst) { // the cut waits for its paste while the window is sent
            selectLast();
            viewer->EndDragAt(nullptr, 0, 0);
            emit session->main->mnuImage2->aboutToShow();
            session->main->mnuCut2->trigger();
        }
        sent->cmdSend->click();
        const QString studyUID = sent->dcmViewer->Images().Item(1)->StudyUID().toString();
        const QList<ViewerImagePtr> before(sent->dcmViewer->Images().begin(), sent->dcmViewer->Images().end());
        session->boxes.calls.clear();
        session->boxes.answers = {answer};

        if (!cutFirst)
            selectLast();
        if (how == QLatin1String("drag")) {
            viewer->EndDragAt(other->dcmViewer, other->dcmViewer->rect().center().x(),
                              other->dcmViewer->rect().center().y());
        } else {
            if (!cutFirst)
                viewer->EndDragAt(nullptr, 0, 0);
            emit session->main->mnuImage2->aboutToShow();
            if (how.startsWith(QLatin1String("cut"))) {
                if (!cutFirst)
                    session->main->mnuCut2->trigger();
                const QPoint onOther = other->dcmViewer->TileRect(1).center();
                QTest::mousePress(other->dcmViewer, Qt::LeftButton, {}, onOther);
                other->dcmViewer->EndDragAt(nullptr, 0, 0);
                emit session->main->mnuImage2->aboutToShow();
                session->main->mnuPaste2->trigger();
            } else {
                session->boxes.answers.push_front(MsgBoxResult::vbYes); // MSG_5
                session->main->mnuRemove2->trigger();
            }
        }

        const MsgBoxCall question = session->boxes.calls.at(how == QLatin1String("remove") ? 1 : 0);
        QCOMPARE(question.style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2);
        for (const QString &part : {studyUID, QStringLiteral("VT-9001"), QString::fromUtf8("Müller Jürgen Maria"),
                                    session->archive.aet})
            QVERIFY2(question.prompt.contains(part), qPrintable(question.prompt));
        const int count = session->archiveInstanceCount();
        if (answer == MsgBoxResult::vbNo) {
            QCOMPARE(sent->ViewerImageCount(), 3);
            QCOMPARE(other->ViewerImageCount(), 1);
            QCOMPARE(sent->Tag(), QStringLiteral("Send"));
            return;
        }
        QCOMPARE(sent->ViewerImageCount(), 2);
        QCOMPARE(other->ViewerImageCount(), how == QLatin1String("remove") ? 1 : 2);
        QCOMPARE(sent->Tag(), QString());
        // The close question is back.
        session->boxes.calls.clear();
        session->boxes.answers = {MsgBoxResult::vbYes}; // keep it open
        sent->subWindow()->close();
        QCOMPARE(prompts(), QStringList{state().MsgText[9]});
        // Sent again: a new study of the two images, the earlier study named.
        session->boxes.calls.clear();
        sent->cmdSend->click();
        QCOMPARE(session->boxes.calls.size(), 2);
        const QString note = session->boxes.calls.first().prompt;
        QVERIFY2(note.contains(studyUID) && note.contains(QStringLiteral("4 objects")), qPrintable(note));
        QCOMPARE(session->boxes.calls.at(1).prompt, state().MsgText[4]);
        QVERIFY(sent->dcmViewer->Images().Item(1)->StudyUID().toString() != studyUID);
        // The two images left (the state went with the image taken out, which it is drawn on).
        QStringList expected = instanceUIDs(sent->dcmViewer);
        for (const ViewerImagePtr &state : sent->dcmPRs->Images())
            expected << state->InstanceUID().toString();
        expected.sort();
        QCOMPARE(session->archive.instanceUIDsOfStudy(sent->dcmViewer->Images().Item(1)->StudyUID().toString()), expected);
        QCOMPARE(session->archiveInstanceCount(), count + int(expected.size()));
        QCOMPARE(before.indexOf(sent->dcmViewer->Images().Item(1)) >= 0, true);
    }

    // ---- a split into three studies -------------------------------------------------------

    // The original is split by drags into three new-study windows of three patients; one
    // presentation state is drawn on an image of each ("Befund 5", "Befund 25", "Befund 6").
    // The windows are sent; after the first send an image is cut back out of the sent window
    // and the question answered No. Read back from the archive: every image is under one
    // patient only, in its own window's study, and every annotation is on the image it was
    // drawn on, in that image's study, in a state with only that study's references.
    void splitIntoThreeKeepsEachImageAndAnnotationWithItsPatient_data() {
        QTest::addColumn<QString>("order"); // windows in the order they are sent
        QTest::newRow("the state's own window first") << "ABC";
        QTest::newRow("the state's own window last") << "CBA";
    }
    void splitIntoThreeKeepsEachImageAndAnnotationWithItsPatient() {
        QFETCH(QString, order);
        const QStringList img = study.imageUIDs;
        const std::unique_ptr<DcmFileFormat> ff = readDicom(study.prFile);
        DcmDataset *ds = ff->getDataset();
        ds->putAndInsertString(DCM_SOPInstanceUID, TestImages_newUid().toLatin1().constData());
        ds->findAndDeleteElement(DCM_ReferencedSeriesSequence);
        addReferencingItem(ds, DCM_ReferencedSeriesSequence, {img[0]})
            ->putAndInsertString(DCM_SeriesInstanceUID, study.seriesUIDs[0].toLatin1().constData());
        addReferencingItem(ds, DCM_ReferencedSeriesSequence, {img[2], img[3]})
            ->putAndInsertString(DCM_SeriesInstanceUID, study.seriesUIDs[2].toLatin1().constData());
        DcmItem *item = nullptr;
        if (ds->findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, item, 0).good())
            setImageReferences(item, {img[0], img[2], img[3]});
        if (ds->findAndGetSequenceItem(DCM_DisplayedAreaSelectionSequence, item, 0).good())
            setImageReferences(item, {img[0], img[2], img[3]});
        DcmItem *layer = nullptr;
        ds->findOrCreateSequenceItem(DCM_GraphicLayerSequence, layer, -2);
        layer->putAndInsertString(DCM_GraphicLayer, "NOTES");
        layer->putAndInsertUint16(DCM_GraphicLayerOrder, 1);
        const QHash<QString, QString> drawnOn{{QStringLiteral("Befund 5"), img[0]}, {QStringLiteral("Befund 25"), img[2]},
                                              {QStringLiteral("Befund 6"), img[3]}};
        for (const QString &text : {QStringLiteral("Befund 5"), QStringLiteral("Befund 25"), QStringLiteral("Befund 6")}) {
            DcmItem *note = addReferencingItem(ds, DCM_GraphicAnnotationSequence, {drawnOn.value(text)});
            note->putAndInsertString(DCM_GraphicLayer, "NOTES");
            DcmItem *object = nullptr;
            note->findOrCreateSequenceItem(DCM_TextObjectSequence, object, -2);
            object->putAndInsertString(DCM_UnformattedTextValue, text.toLatin1().constData());
        }
        const QString statePath = tmp.filePath(QStringLiteral("spanning-%1.dcm").arg(order));
        QVERIFY(ff->saveFile(OFFilename(statePath.toLocal8Bit().constData()), EXS_LittleEndianExplicit).good());

        frmOriginal *original = frmOriginal::Load();
        original->Show();
        load(original, study, {0, 1, 2, 3, 4}, false);
        original->dcmPRs->Images().Add(ViewerImage::FromFile(statePath));
        original->FixRetrievedStudy();
        QHash<QChar, frmStudy *> window;
        QHash<QChar, FieldValues> patient;
        QHash<QChar, QList<int>> files{{'A', {0, 1}}, {'B', {2}}, {'C', {3}}};
        for (const QChar w : QStringLiteral("ABC")) {
            window[w] = newStudyWindow();
            window[w]->txtNum->setText(QString::number(++state().StudyNumber));
            patient[w].surname = QStringLiteral("Patient") + w;
            patient[w].patientID = QStringLiteral("VT-SPLIT-") + w;
        }
        session->main->mnuAlign_Click();
        // Drags from the original, image by image.
        const auto dragImage = [&](StudyForm *from, const QString &uid, StudyForm *to) {
            DicomViewer *viewer = from->dcmViewer;
            mnuMain::Sort(viewer, 1);
            const int index = int(instanceUIDs(viewer).indexOf(uid)) + 1;
            QVERIFY(index > 0);
            QTest::mousePress(viewer, Qt::LeftButton, {}, viewer->TileRect(index).center());
            QVERIFY(viewer->IsDragging());
            viewer->EndDragAt(to->dcmViewer, to->dcmViewer->rect().center().x(), to->dcmViewer->rect().center().y());
        };
        for (const QChar w : QStringLiteral("ABC"))
            for (int f : files[w])
                dragImage(original, img[f], window[w]);
        QCOMPARE(window['A']->dcmPRs->Images().Count(), 1); // with its first image
        for (const QChar w : QStringLiteral("ABC")) {
            QCOMPARE(window[w]->ViewerImageCount(), int(files[w].size()));
            fill(window[w], patient[w]);
        }
        // Each window's images by their file number, before the sends rename them.
        QHash<QString, ViewerImagePtr> imageOf;
        for (const QChar w : QStringLiteral("ABC"))
            for (const ViewerImagePtr &image : window[w]->dcmViewer->Images())
                imageOf.insert(image->InstanceUID().toString(), image);
        const int before = session->archiveInstanceCount();
        session->boxes.calls.clear();

        for (int k = 0; k < order.size(); ++k) {
            frmStudy *form = window[order.at(k)];
            form->cmdSend->click();
            QCOMPARE(form->Tag(), QStringLiteral("Send"));
            if (k == 0) {
                // An image cut back out of the sent window: asked, and answered No.
                session->boxes.answers = {MsgBoxResult::vbNo};
                form->subWindow()->showMaximized();
                mnuMain::Sort(form->dcmViewer, 1);
                QVERIFY(!form->dcmViewer->TileRect(1).isEmpty());
                QTest::mousePress(form->dcmViewer, Qt::LeftButton, {}, form->dcmViewer->TileRect(1).center());
                form->dcmViewer->EndDragAt(nullptr, 0, 0);
                emit session->main->mnuImage2->aboutToShow();
                session->main->mnuCut2->trigger();
                QVERIFY(session->boxes.calls.last().prompt.contains(form->dcmViewer->Images().Item(1)->StudyUID().toString()));
                QCOMPARE(form->Tag(), QStringLiteral("Send"));
                QCOMPARE(StudyFixtureMarks(form->dcmViewer), QStringLiteral("R").leftJustified(form->ViewerImageCount(), '.'));
            }
        }
        for (const MsgBoxCall &box : session->boxes.calls)
            QVERIFY2(box.style != MsgBoxStyle::vbCritical && box.style != MsgBoxStyle::vbExclamation, qPrintable(box.prompt));

        // The four images once each and one state in each of the three studies.
        QCOMPARE(session->archiveInstanceCount(), before + 4 + 3);
        for (const QChar w : QStringLiteral("ABC")) {
            frmStudy *form = window[w];
            const QString studyUID = form->dcmViewer->Images().Item(1)->StudyUID().toString();
            QStringList images = instanceUIDs(form->dcmViewer);
            const QSet<QString> own(images.begin(), images.end());
            QStringList stored = session->archive.instanceUIDsOfStudy(studyUID);
            QCOMPARE(int(stored.size()), int(images.size()) + 1);
            QStringList states;
            for (const QString &uid : stored) {
                QCOMPARE(session->archive.tagsOfInstance(uid).value("PatientID").toString(), patient[w].patientID);
                if (!own.contains(uid))
                    states << uid;
            }
            QCOMPARE(states.size(), 1);
            const std::unique_ptr<DcmFileFormat> state = archivedObject(session->archive, states.first());
            QVERIFY(state);
            for (const QString &ref : referencedInstances(state->getDataset()))
                QVERIFY2(own.contains(ref), qPrintable(ref));
            // Its annotations: each on the image it was drawn on, which this study holds.
            DcmSequenceOfItems *notes = nullptr;
            QVERIFY(state->getDataset()->findAndGetSequence(DCM_GraphicAnnotationSequence, notes).good());
            QCOMPARE(notes->card(), 1ul);
            const char *text = nullptr;
            DcmItem *object = nullptr;
            QVERIFY(notes->getItem(0)->findAndGetSequenceItem(DCM_TextObjectSequence, object, 0).good());
            object->findAndGetString(DCM_UnformattedTextValue, text);
            const QString drawn = QString::fromLatin1(text);
            const ViewerImagePtr on = imageOf.value(drawnOn.value(drawn));
            QVERIFY2(on && form->dcmViewer->Images().IndexOf(on) != 0, qPrintable(drawn));
            QCOMPARE(referencedInstances(notes->getItem(0)), QStringList{on->InstanceUID().toString()});
        }
    }

    // ---- a larger study ---------------------------------------------------------------------

    // After the stores, the window's objects are renamed with the viewer drawn once at the
    // end; the objects are copied one at a time as they go out, never all at once.
    void largeSendDrawsOnceAndCopiesOneObjectAtATime() {
        StudySpec plan;
        plan.seriesSizes = {60};
        plan.rows = plan.columns = 512;
        plan.colour = plan.jpeg = plan.presentationState = false;
        const MadeStudy big = makeStudy(tmp.filePath(QStringLiteral("big")), plan);
        frmStudy *form = newStudyWindow();
        QList<int> order;
        for (int i = 0; i < 60; ++i)
            order << i;
        load(form, big, order, false);
        // Painted only where it is on screen: the test must not rely on where earlier tests
        // left the main window and the window arrangement.
        frmMain::Instance()->resize(1100, 1000);
        frmMain::Instance()->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain::Instance()));
        form->subWindow()->setGeometry(0, 0, 1000, 800);
        form->subWindow()->raise();
        QCoreApplication::processEvents();
        QVERIFY(!form->dcmViewer->visibleRegion().isEmpty());
        mnuMain::Sort(form->dcmViewer, 1);
        QVERIFY(!form->dcmViewer->TileRect(60).isEmpty());
        fill(form);
        QTest::qWait(50);
        QCoreApplication::processEvents();

        PaintCounter counter;
        form->dcmViewer->installEventFilter(&counter);
        form->dcmViewer->Refresh();
        QVERIFY(counter.paints > 0); // the viewer is drawn
        counter.paints = 0;
        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(2);
        form->cmdSend->click();
        sampler.stop();
        form->dcmViewer->removeEventFilter(&counter);

        QCOMPARE(session->boxes.calls.size(), 1);
        QCOMPARE(session->boxes.calls.first().prompt, state().MsgText[4]);
        QCOMPARE(session->archive.instanceUIDsOfStudy(form->dcmViewer->Images().Item(1)->StudyUID().toString()).size(), 60);
        QVERIFY2(counter.paints >= 1 && counter.paints <= 6, qPrintable(QStringLiteral("%1 paints").arg(counter.paints)));
#ifdef VANTREL_ADDRESS_SANITIZER
        QSKIP("resident memory is not measurable under AddressSanitizer: freed blocks stay in its quarantine");
#endif
        // The study is 60 x 512 KB = 30 MB: a copy of all of it would show.
        const qint64 grown = peak - before;
        QVERIFY2(grown < 12 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 MB").arg(grown / 1024 / 1024)));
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

    // The operator sends the window to the Send-to menu's first node through its button.
    QStringList prompts() const {
        QStringList list;
        for (const MsgBoxCall &call : session->boxes.calls)
            list << call.prompt;
        return list;
    }
    void sendThroughMenu(frmStudy *form) {
        MenuAnswer answer;
        answer.arm(session->main, session->main->mnuAlias[1]);
        form->cmdTo->click();
    }
    // A node on the second node's port that stores everything but fails the n-th store
    // (0xA700, out of resources).
    StorePeer failingAt(int n) {
        StorePeer::Options options;
        options.port = session->archive.secondPort;
        return StorePeer([n](int k) -> unsigned short { return k == n ? 0xA700 : 0x0000; }, options);
    }
    // SOP Instance UID -> Study Instance UID of every object the peer stored.
    static QHash<QString, QString> storedStudies(const StorePeer &peer) {
        QHash<QString, QString> objects;
        const QStringList sops = peer.stored();
        const QStringList studies = peer.studies();
        for (int k = 0; k < sops.size(); ++k)
            objects.insert(sops.at(k), studies.at(k));
        return objects;
    }
    // Sends the window to the second node, which fails the n-th store; what it stored.
    QHash<QString, QString> sendToNodeFailingAt(frmStudy *form, int n) {
        StorePeer failing = failingAt(n);
        sendThroughMenu(form);
        return storedStudies(failing);
    }
};

QTEST_MAIN(TestSend)
#include "tst_send.moc"
