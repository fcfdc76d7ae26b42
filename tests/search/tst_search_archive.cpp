// The search window against the real archive, loaded with a few generated studies.
#include "TestSupport.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "peers/ArchiveFixture.h"
#include "peers/StudyMaker.h"
#include "search/frmSearch.h"

#include <QtTest>

using namespace TestSupport;

// Each test function starts from a freshly loaded main and search window over the same four
// one-image studies, which initTestCase uploads to the archive once.
class TestSearchArchive : public QObject {
    Q_OBJECT

    ArchiveFixture archive;
    QTemporaryDir studies;
    // Filled in initTestCase; findsStudies checks the hidden column 1 only for rows whose ID is a
    // key here, so other studies in the archive are skipped.
    QMap<QString, QString> uidById; // patient ID -> Study Instance UID

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MessageBoxes> boxes;
    frmSearch *w = nullptr;

    // The patient IDs listed in the grid.
    QStringList listedIDs() const
    {
        QStringList ids;
        // Grid rows are numbered from 1, and column 3 holds the patient ID.
        for (int r = 1; r <= w->grid1->Rows(); ++r)
            ids << w->grid1->CellTextAt(r, 3);
        return ids;
    }

private slots:
    void initTestCase()
    {
        archive = ArchiveFixture::load();
        // A failed check in initTestCase makes QtTest skip every test function, so no search runs
        // without the archive.
        QVERIFY2(archive.valid, "the archive fixture is not running");
        struct Patient {
            const char *id, *name, *sex;
            QDate birth, study;
            const char *charset;
        };
        // The values are chosen for findsStudies_data: both Meier surnames, SRCH-1 and SRCH-3
        // sharing study date 2021-05-06, and F for SRCH-1 and SRCH-4. SRCH-3 uses ISO_IR 192
        // (UTF-8) for its umlauts, and SRCH-4 has no character set.
        const Patient patients[] = {
            {"SRCH-1", "Meier^Anna", "F", {1970, 1, 2}, {2021, 5, 6}, "ISO_IR 100"},
            {"SRCH-2", "Meier^Bernd", "M", {1965, 3, 4}, {2022, 7, 8}, "ISO_IR 100"},
            {"SRCH-3", "Müller^Jürgen", "M", {1961, 4, 12}, {2021, 5, 6}, "ISO_IR 192"},
            {"SRCH-4", "Schulz^Clara", "F", {1990, 9, 10}, {2020, 1, 31}, ""},
        };
        for (const Patient &p : patients) {
            StudySpec plan;
            plan.patientID = QString::fromLatin1(p.id);
            plan.patientName = QString::fromUtf8(p.name);
            plan.sex = QString::fromLatin1(p.sex);
            plan.birthDate = p.birth;
            plan.studyDate = p.study;
            plan.charset = QString::fromLatin1(p.charset);
            plan.seriesSizes = {1};
            plan.colour = plan.jpeg = plan.presentationState = false;
            const MadeStudy made = makeStudy(studies.filePath(plan.patientID), plan);
            archive.uploadAll(made.files);
            uidById.insert(plan.patientID, made.studyUID);
        }
    }

    void init()
    {
        // The state is reset and Settings.ini is rewritten from the fixture before each test, so
        // settings changed by one test don't reach the next.
        mnuMain::ResetState();
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->installLanguageDb());
        folder->writeFile("Settings.ini", archive.settingsIni());
        boxes = std::make_unique<MessageBoxes>();
        frmMain::Load();
        w = frmSearch::Load();
        w->Show();
    }
    void cleanup()
    {
        // Unloading the main window ends the search window too; w is only cleared, never deleted
        // here.
        frmMain::Unload();
        w = nullptr;
        boxes.reset();
        folder.reset();
    }

    void findsStudies_data()
    {
        QTest::addColumn<QString>("patientID");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QDate>("studyDate");
        QTest::addColumn<QStringList>("expected");
        // With exactly false, other patients' studies may also be listed; each expected ID must
        // only be among them.
        QTest::addColumn<bool>("exactly");
        QTest::newRow("patient ID") << "SRCH-2" << "" << "" << "" << QDate() << QStringList{"SRCH-2"} << true;
        QTest::newRow("ID wildcard") << "SRCH-*" << "" << "" << "" << QDate()
                                     << QStringList{"SRCH-1", "SRCH-2", "SRCH-3", "SRCH-4"} << true;
        QTest::newRow("surname wildcard") << "" << "" << "Mei*" << "" << QDate() << QStringList{"SRCH-1", "SRCH-2"} << true;
        QTest::newRow("given name alone") << "" << "Bernd" << "" << "" << QDate() << QStringList{"SRCH-2"} << true;
        QTest::newRow("umlauts") << "" << QString::fromUtf8("Jürgen") << QString::fromUtf8("Müller") << "" << QDate()
                                 << QStringList{"SRCH-3"} << false;
        QTest::newRow("study date") << "SRCH-*" << "" << "" << "" << QDate(2021, 5, 6) << QStringList{"SRCH-1", "SRCH-3"} << true;
        QTest::newRow("sex") << "SRCH-*" << "" << "" << "F" << QDate() << QStringList{"SRCH-1", "SRCH-4"} << true;
    }
    void findsStudies()
    {
        QFETCH(QString, patientID);
        QFETCH(QString, given);
        QFETCH(QString, surname);
        QFETCH(QString, sex);
        QFETCH(QDate, studyDate);
        QFETCH(QStringList, expected);
        QFETCH(bool, exactly);
        w->txtPatID->setText(patientID);
        w->txtName1->setText(given);
        w->txtName2->setText(surname);
        w->cboSex->setEditText(sex);
        // An invalid QDate becomes an empty QVariant, so no study date narrows the search.
        w->dtpStudyDate->setValue(studyDate.isValid() ? QVariant(studyDate) : QVariant());
        w->cmdSearch_Click();
        QVERIFY2(boxes->calls.isEmpty(), boxes->calls.isEmpty() ? "" : qPrintable(boxes->calls[0].prompt));
        // Sorting makes the comparison independent of the grid's row order; the expected lists are
        // written sorted.
        QStringList ids = listedIDs();
        ids.sort();
        if (exactly)
            QCOMPARE(ids, expected);
        else
            for (const QString &id : expected)
                QVERIFY2(ids.contains(id), qPrintable(ids.join(',')));
        // Each row carries the study's UID (hidden) and readable values.
        for (int r = 1; r <= w->grid1->Rows(); ++r) {
            const QString id = w->grid1->CellTextAt(r, 3);
            if (uidById.contains(id))
                QCOMPARE(w->grid1->CellTextAt(r, 1), uidById.value(id));
        }
        // After the search the status bar must be back to StatebarText[7], the text tst_retrieve's
        // idle() treats as idle.
        QCOMPARE(frmMain::Instance()->StatusText(), mnuMain::State().StatebarText[7]);
    }

    void namesAndDatesAreReadable()
    {
        w->txtPatID->setText(QStringLiteral("SRCH-3"));
        w->cmdSearch_Click();
        QCOMPARE(w->grid1->Rows(), 1);
        // The caret between surname and given name is shown as a space, and the ISO_IR 192 name is
        // decoded to "Müller Jürgen".
        QCOMPARE(w->grid1->CellTextAt(1, 4), QString::fromUtf8("Müller Jürgen"));
        // Only the year is checked in the study date (column 2) and birth date (column 6), so the
        // display format may vary.
        QVERIFY(w->grid1->CellTextAt(1, 2).contains(QStringLiteral("2021")));
        QVERIFY(w->grid1->CellTextAt(1, 6).contains(QStringLiteral("1961")));
    }

    void noMatchShowsNoData()
    {
        w->txtPatID->setText(QStringLiteral("SRCH-NOBODY"));
        w->cmdSearch_Click();
        // A search without matches still leaves one row, a placeholder with "No data" in column 2,
        // not an empty grid.
        QCOMPARE(w->grid1->Rows(), 1);
        QCOMPARE(w->grid1->CellTextAt(1, 2), QStringLiteral("No data"));
    }
};

QTEST_MAIN(TestSearchArchive)
#include "tst_search_archive.moc"
