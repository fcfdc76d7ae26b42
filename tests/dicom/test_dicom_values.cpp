// Data sets: value forms, Add/AddWithVR/ValueText, character sets, UIDs, files.
#include "dicom/AttributeCollection.h"
#include "dicom/ToolkitGlobal.h"
#include "dicom/ViewerImage.h"
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

// Qt Test fixture for reading and writing data set values. initTestCase builds one study in a
// temporary directory, and each test opens study files through image. Edits are made in memory on
// ViewerImage objects and reach disk only where a test calls WriteFile.
class TestDicomValues : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Made once in initTestCase. Its file list, UIDs and presentation state file are the expected
    // values that later tests compare against.
    MadeStudy study;

    // Opens the i-th file of the study; at() asserts on an index outside the file list.
    ViewerImagePtr image(int i) { return ViewerImage::FromFile(study.files.at(i)); }
    // Returns the element's bytes as the toolkit stores them, not decoded by AttributeCollection,
    // so tests can check encodings and stored formats directly.
    static QByteArray rawString(const ViewerImage &img, const DcmTagKey &k)
    {
        const char *s = nullptr;
        img.fileFormat().getDataset()->findAndGetString(k, s);
        // A missing element leaves s null and maps to an empty array, so absent and empty look the
        // same to callers.
        return QByteArray(s ? s : "");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // The study goes into subfolder "s"; characterSets later makes its own studies beside it.
        study = makeStudy(tmp.filePath(QStringLiteral("s")));
    }

    // What Value gives for each VR of a received object.
    void valueForms_data()
    {
        // Group and element are ints from which each row builds the tag. A null expected value
        // marks an element that must be absent.
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("element");
        QTest::addColumn<QVariant>("expected");
        // DA comes back as a QDate. TM comes back as text with colons, for example stored 101530
        // shown as 10:15:30.
        QTest::newRow("DA valid -> QDate") << 0x0008 << 0x0020 << QVariant(QDate(2023, 11, 3));
        QTest::newRow("TM -> HH:MM:SS") << 0x0008 << 0x0030 << QVariant(QStringLiteral("10:15:30"));
        // The stored name is Latin-1 and must arrive decoded as the same Unicode text.
        QTest::newRow("PN Latin-1 -> text") << 0x0010 << 0x0010 << QVariant(QString::fromUtf8("Müller^Jürgen"));
        QTest::newRow("CS") << 0x0010 << 0x0040 << QVariant(QStringLiteral("M"));
        // Numeric VRs: DS as double, IS and US as qlonglong. The typeId check in valueForms
        // rejects an int or string form even when the value compares equal.
        QTest::newRow("DS -> double") << 0x0018 << 0x0060 << QVariant(70.0);
        QTest::newRow("IS -> integer") << 0x0020 << 0x0013 << QVariant(qlonglong(1));
        QTest::newRow("US -> integer") << 0x0028 << 0x0010 << QVariant(qlonglong(64));
        // Only null-ness is compared for this row, because a default QVariant has no type to
        // check.
        QTest::newRow("absent -> Null") << 0x0032 << 0x4000 << QVariant();
        // Under Qt 6 a QVariant holding an empty QString is not null. This row therefore goes
        // through the type and value checks, which tell a present empty element apart from an
        // absent one.
        QTest::newRow("present empty -> empty text") << 0x0008 << 0x0090 << QVariant(QString());
    }
    void valueForms()
    {
        QFETCH(int, group);
        QFETCH(int, element);
        QFETCH(QVariant, expected);
        // Item on an absent tag still yields an item; its Value is a null QVariant, as the absent
        // row shows.
        const QVariant v = image(0)->Attributes().Item(group, element).Value();
        // Null-ness is compared first so that absent rows skip the typeId comparison.
        QCOMPARE(v.isNull(), expected.isNull());
        if (!expected.isNull()) {
            // QVariant equality converts numeric types, so only the type check pins down the exact
            // form Value chose.
            QCOMPARE(v.typeId(), expected.typeId());
            QCOMPARE(v, expected);
        }
    }

    // A study date read as text and written back as "YYYYMMDD"; a birth date into a date
    // picker and back; a time through a text field.
    void dateAndTimeRoundTrip()
    {
        auto img = image(0);
        // The QDate value converts to ISO text, "2023-11-03".
        const QString shown = img->Attributes().Item(8, 0x20).Value().toString();
        QCOMPARE(shown, QStringLiteral("2023-11-03"));
        const QDate parsed = QDate::fromString(shown, Qt::ISODate);
        // Written back in DA form; rawString confirms the stored bytes.
        img->Attributes().Add(8, 0x20, parsed.toString(QStringLiteral("yyyyMMdd")));
        QCOMPARE(rawString(*img, DCM_StudyDate), QByteArray("20231103"));
        // Add also converts the ISO text itself into the stored DA form "20231103".
        img->Attributes().Add(8, 0x20, shown); // the text form itself is accepted too
        QCOMPARE(rawString(*img, DCM_StudyDate), QByteArray("20231103"));

        QCOMPARE(img->BirthDateValue(), QVariant(QDate(1961, 4, 12)));
        // DateOfBirth converts to a QDate here, and setDateOfBirth stores it as DA text.
        img->setDateOfBirth(img->DateOfBirth().toDate());
        QCOMPARE(rawString(*img, DCM_PatientBirthDate), QByteArray("19610412"));

        // A time with a fraction keeps the fraction both ways: stored "101530.250" reads as
        // "10:15:30.250", and writing that text back restores the stored form.
        img->Attributes().Add(8, 0x30, QStringLiteral("101530.250"));
        const QString t = img->Attributes().Item(8, 0x30).Value().toString();
        QCOMPARE(t, QStringLiteral("10:15:30.250"));
        img->Attributes().Add(8, 0x30, t);
        QCOMPARE(rawString(*img, DCM_StudyTime), QByteArray("101530.250"));

        // A broken birth date: kept as text, BirthDateValue Null.
        img->Attributes().Add(0x10, 0x30, QStringLiteral("19610231"));
        // February 31 is no date, so the raw text stays in DateOfBirth while BirthDateValue gives
        // Null.
        QCOMPARE(img->DateOfBirth(), QVariant(QStringLiteral("19610231")));
        QVERIFY(img->BirthDateValue().isNull());
        // Null puts an empty value (the element stays, as a universal match in a query).
        img->setDateOfBirth(QVariant());
        // Setting Null keeps the element with an empty value instead of removing it.
        QVERIFY(img->Attributes().Item(0x10, 0x30).Exists());
        QCOMPARE(img->DateOfBirth(), QVariant(QString()));
    }

    // Add takes the dictionary VR, AddWithVR the given one; both replace; ValueText joins.
    void addAndValueText()
    {
        auto img = image(0);
        // A handle on the image's own data set: writes through a show at once in img's named
        // properties, as Name below proves.
        AttributeCollection a = img->Attributes();
        a.Add(0x10, 0x10, QStringLiteral("Doe^John"));
        QCOMPARE(a.Item(0x10, 0x10).VR(), QStringLiteral("PN"));
        QCOMPARE(img->Name(), QVariant(QStringLiteral("Doe^John")));
        // Backslash separates multiple values. ValueText(true) joins all of them with backslashes,
        // ValueText(false) gives only the first, and Value gives a list of two.
        a.AddWithVR(8, 0x1080, QStringLiteral("LO"), QStringLiteral("Fracture\\Swelling"));
        QCOMPARE(a.Item(8, 0x1080).VR(), QStringLiteral("LO"));
        QCOMPARE(a.Item(8, 0x1080).ValueText(true), QStringLiteral("Fracture\\Swelling"));
        QCOMPARE(a.Item(8, 0x1080).ValueText(false), QStringLiteral("Fracture"));
        QCOMPARE(a.Item(8, 0x1080).Value().toList().size(), 2);
        // Written back as one text with LO gives the same two values.
        a.AddWithVR(8, 0x1080, QStringLiteral("LO"), a.Item(8, 0x1080).ValueText(true));
        QCOMPARE(a.Item(8, 0x1080).Value().toList().size(), 2);
        // An element typed by hand (group 10, element 10) replaces the existing one.
        a.Add(0x10, 0x10, QStringLiteral("Roe^Jane"));
        QCOMPARE(img->Name(), QVariant(QStringLiteral("Roe^Jane")));
        // AddWithVR with another VR than the dictionary's.
        a.AddWithVR(8, 0x0080, QStringLiteral("LT"), QStringLiteral(" lead"));
        QCOMPARE(a.Item(8, 0x0080).VR(), QStringLiteral("LT"));
        // Blanks only: written as typed (LT keeps leading blanks).
        QCOMPARE(a.Item(8, 0x0080).Value(), QVariant(QStringLiteral(" lead")));
        // Wrong input raises.
        QVERIFY_THROWS_EXCEPTION(AppError, a.AddWithVR(8, 0x0080, QStringLiteral("XX"), QStringLiteral("v")));
        // Text that is no number cannot go into a US element and raises AppError, as does a group
        // above 0xFFFF on the next line.
        QVERIFY_THROWS_EXCEPTION(AppError, a.Add(0x28, 0x10, QStringLiteral("many")));
        QVERIFY_THROWS_EXCEPTION(AppError, a.Add(0x10000, 0x10, QStringLiteral("v")));
        // A private element without dictionary entry is written as LO.
        AttributeSet set;
        // Group 0x19 is odd and therefore private. AttributeSet is a data set not tied to any
        // file.
        set.Attributes().Add(0x19, 0x10, QStringLiteral("ZUZUZIV"));
        set.Attributes().Add(0x19, 0x20, QStringLiteral("10.0.0.1;10.0.0.2"));
        // With no dictionary entry, the VR falls back to LO. Only backslash splits values, so the
        // semicolon-separated text stays one value.
        QCOMPARE(set.Attributes().Item(0x19, 0x20).VR(), QStringLiteral("LO"));
        QCOMPARE(set.Attributes().Item(0x19, 0x20).Value(), QVariant(QStringLiteral("10.0.0.1;10.0.0.2")));
    }

    // Character sets: umlauts received in Latin-1 come back identical; into an ASCII object
    // they switch it to a character set that holds them; UTF-8 both ways.
    void characterSets_data()
    {
        // An empty charset means the study is made without a Specific Character Set. expectedBytes
        // is the name as it must be stored after setName.
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expectedCharset");
        QTest::addColumn<QByteArray>("expectedBytes");
        // The literal is split after \xDF because a following "e" would otherwise be read as
        // another hex digit of the escape.
        QTest::newRow("Latin-1 kept") << QStringLiteral("ISO_IR 100") << QString::fromUtf8("Größe^Änne")
                                      << QByteArray("ISO_IR 100") << QByteArray("Gr\xF6\xDF" "e^\xC4nne");
        QTest::newRow("UTF-8 kept") << QStringLiteral("ISO_IR 192") << QString::fromUtf8("Größe^Änne")
                                    << QByteArray("ISO_IR 192") << QString::fromUtf8("Größe^Änne").toUtf8();
        // An ASCII object receiving umlauts switches to ISO_IR 100, which holds every letter of
        // this name.
        QTest::newRow("ASCII -> Latin-1") << QString() << QString::fromUtf8("Größe^Änne")
                                          << QByteArray("ISO_IR 100") << QByteArray("Gr\xF6\xDF" "e^\xC4nne");
        // Ł is not in Latin-1, so the object switches to ISO_IR 192 and the stored name becomes
        // UTF-8.
        QTest::newRow("Latin-1 -> UTF-8 for Polish") << QStringLiteral("ISO_IR 100") << QString::fromUtf8("Łukasz^Müller")
                                                     << QByteArray("ISO_IR 192") << QString::fromUtf8("Łukasz^Müller").toUtf8();
    }
    void characterSets()
    {
        QFETCH(QString, charset);
        QFETCH(QString, name);
        QFETCH(QByteArray, expectedCharset);
        QFETCH(QByteArray, expectedBytes);
        StudySpec plan;
        plan.charset = charset;
        plan.patientName = QStringLiteral("Plain^Name");
        // Only objects with a character set get an ä in the description, since the ASCII object
        // could not hold it.
        plan.studyDescription = QString::fromUtf8(charset.isEmpty() ? "Knie" : "Knie links ä");
        // A single image without colour, JPEG or presentation state keeps each row's study
        // minimal.
        plan.seriesSizes = {1};
        plan.colour = plan.jpeg = plan.presentationState = false;
        // Each row gets its own folder, named from the data tag with spaces replaced by
        // underscores.
        const MadeStudy s = makeStudy(tmp.filePath(QStringLiteral("cs-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))), plan);
        auto img = ViewerImage::FromFile(s.files.first());
        // Read before the name change so that the comparison below shows the re-encoding left
        // other texts unchanged in meaning.
        const QVariant descBefore = img->StudyDescription();
        img->setName(name);
        QCOMPARE(img->Name().toString(), name);
        QCOMPARE(rawString(*img, DCM_SpecificCharacterSet), expectedCharset);
        QCOMPARE(rawString(*img, DCM_PatientName), expectedBytes);
        // Other texts keep their meaning when the object changes its character set.
        QCOMPARE(img->StudyDescription(), descBefore);
        // Through a file and back: identical.
        const QString out = tmp.filePath(QStringLiteral("out.dcm"));
        // Every row overwrites the same output file; each row only reads it back straight away.
        img->WriteFile(out);
        QCOMPARE(ViewerImage::FromFile(out)->Name().toString(), name);
    }

    // A value read once is kept with the data set: every kind of write shows at once, through
    // the handle that wrote and through every other handle of the same object.
    void writesShowAfterReads()
    {
        const QString umlautName = QString::fromUtf8("Müller^Jürgen");
        // A fresh UID, so the check cannot pass on a value the file already held.
        const QString uid = ToolkitGlobal().MakeUID();
        // name is only used for the warning; write acts on the image and check then reads the
        // result back.
        struct Case {
            const char *name;
            std::function<void(ViewerImage &)> write;
            std::function<void(ViewerImage &)> check;
        };
        const QList<Case> cases = {
            {"named property", [&](ViewerImage &i) { i.setSeriesUID(uid); },
             [&](ViewerImage &i) { QCOMPARE(i.SeriesUID().toString(), uid); }},
            {"instance UID", [&](ViewerImage &i) { i.setInstanceUID(uid); },
             [&](ViewerImage &i) { QCOMPARE(i.Attributes().Item(8, 0x18).ValueText(), uid); }},
            {"Add", [](ViewerImage &i) { i.Attributes().Add(0x10, 0x10, QStringLiteral("New^Name")); },
             [](ViewerImage &i) { QCOMPARE(i.Name(), QVariant(QStringLiteral("New^Name"))); }},
            {"AddWithVR", [](ViewerImage &i) { i.Attributes().AddWithVR(8, 0x50, QStringLiteral("SH"), QStringLiteral("ACC-99")); },
             [](ViewerImage &i) { QCOMPARE(i.AccessionNumber(), QVariant(QStringLiteral("ACC-99"))); }},
            {"item setValue", [](ViewerImage &i) { i.Attributes().Item(0x20, 0x13).setValue(7); },
             [](ViewerImage &i) { QCOMPARE(i.Attributes().Item(0x20, 0x13).Value(), QVariant(qlonglong(7))); }},
            {"Remove", [](ViewerImage &i) { i.Attributes().Remove(0x10, 0x20); },
             [](ViewerImage &i) { QVERIFY(i.PatientID().isNull()); }},
            {"an absent element added", [](ViewerImage &i) { i.Attributes().Add(0x32, 0x4000, QStringLiteral("note")); },
             [](ViewerImage &i) { QCOMPARE(i.Attributes().Item(0x32, 0x4000).Value(), QVariant(QStringLiteral("note"))); }},
            {"character set changed", [](ViewerImage &i) { i.Attributes().Add(8, 5, QStringLiteral("ISO_IR 192")); },
             [&](ViewerImage &i) {
                 // Changing (0008,0005) with Add re-encodes the texts already stored: the raw name
                 // bytes become UTF-8 while the decoded name stays the same.
                 QCOMPARE(i.Attributes().Item(8, 5).Value(), QVariant(QStringLiteral("ISO_IR 192")));
                 QCOMPARE(rawString(i, DCM_PatientName), umlautName.toUtf8());
                 QCOMPARE(i.Name(), QVariant(umlautName));
                 // The next text is encoded for the new set, not the one read before.
                 i.setStudyDescription(QString::fromUtf8("Łokieć"));
                 QCOMPARE(rawString(i, DCM_StudyDescription), QString::fromUtf8("Łokieć").toUtf8());
             }},
            {"text that widens the character set", [](ViewerImage &i) { i.setName(QString::fromUtf8("Łukasz^Nowak")); },
             [&](ViewerImage &i) {
                 // setName with a letter outside Latin-1 widens the character set to ISO_IR 192,
                 // as in characterSets.
                 QCOMPARE(i.Attributes().Item(8, 5).ValueText(), QStringLiteral("ISO_IR 192"));
                 QCOMPARE(i.Name(), QVariant(QString::fromUtf8("Łukasz^Nowak")));
             }},
            {"toolkit write, then Reread",
             [](ViewerImage &i) {
                 // Writes straight into the toolkit data set, past the collection. Reread makes
                 // the collection drop the values it already read, without which SeriesUID would
                 // still show the old UID.
                 i.fileFormat().getDataset()->putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.77");
                 i.Attributes().Reread();
             },
             [](ViewerImage &i) { QCOMPARE(i.SeriesUID(), QVariant(QStringLiteral("1.2.3.77"))); }},
        };
        // Each case opens file 2 anew, so no case sees another's write.
        for (const Case &c : cases) {
            const ViewerImagePtr img = image(2);
            // A second handle on the same data set, used only to read values before the write.
            const AttributeCollection other = img->Attributes();
            // Read everything the cases look at, through the named properties and a handle.
            QCOMPARE(img->Name(), QVariant(umlautName));
            // Reads every element any case checks, so each check proves that a value already read
            // is refreshed after the write, not just read for the first time.
            for (const auto &[g, e] : {std::pair{0x20, 0x0E}, {8, 0x18}, {8, 0x50}, {0x20, 0x13}, {0x10, 0x20},
                                       {0x32, 0x4000}, {8, 5}, {8, 0x1030}})
                other.Item(g, e).Value();
            c.write(*img);
            c.check(*img);
            // A failing QCOMPARE inside a check lambda only returns from the lambda. This test of
            // the failure flag stops the loop and names the case in a warning.
            if (QTest::currentTestFailed()) {
                qWarning("case: %s", c.name);
                return;
            }
        }
        // A handle that outlives its image reads nothing of the freed object.
        ViewerImagePtr img = image(2);
        // This handle is still held after the image is released on the next lines.
        const AttributeCollection left = img->Attributes();
        QCOMPARE(left.Item(0x10, 0x10).Value(), QVariant(umlautName));
        img.reset();
        // After reset, the handle yields Null instead of reading the freed object.
        QVERIFY(left.Item(0x10, 0x10).Value().isNull());
    }

    // Named properties; a put of InstanceUID changes the meta header too.
    void namedPropertiesAndInstanceUID()
    {
        auto img = image(1);
        QCOMPARE(img->PatientID(), QVariant(QStringLiteral("VT-0001")));
        QCOMPARE(img->AccessionNumber(), QVariant(QStringLiteral("ACC-17")));
        QCOMPARE(img->StudyDescription(), QVariant(QStringLiteral("Knee left")));
        QCOMPARE(img->StudyUID().toString(), study.studyUID);
        QCOMPARE(img->SeriesUID().toString(), study.seriesUIDs.at(1));
        QCOMPARE(img->InstanceUID().toString(), study.imageUIDs.at(1));
        // The made study's images are 64 by 64 pixels.
        QCOMPARE(img->ImageWidth(), 64);
        QCOMPARE(img->ImageHeight(), 64);
        const QString uid = ToolkitGlobal().MakeUID();
        // setInstanceUID also writes MediaStorageSOPInstanceUID in the meta header, and Add of
        // (0008,0018) further down does the same.
        img->setInstanceUID(uid);
        QCOMPARE(img->InstanceUID().toString(), uid);
        const char *meta = nullptr;
        img->fileFormat().getMetaInfo()->findAndGetString(DCM_MediaStorageSOPInstanceUID, meta);
        QCOMPARE(QString::fromLatin1(meta), uid);
        img->Attributes().Add(8, 0x18, QStringLiteral("1.2.3.4"));
        img->fileFormat().getMetaInfo()->findAndGetString(DCM_MediaStorageSOPInstanceUID, meta);
        QCOMPARE(QString::fromLatin1(meta), QStringLiteral("1.2.3.4"));
    }

    // Sequences: the presentation state's reference chain read, changed and put back.
    void sequencesOfPresentationState()
    {
        auto pr = ViewerImage::FromFile(study.prFile);
        QCOMPARE(pr->Attributes().Item(8, 0x60).Value(), QVariant(QStringLiteral("PR")));
        // A presentation state has no pixel data.
        QVERIFY(!pr->HasPixelData());
        // The Referenced Series Sequence comes back from Value as an AttributeSetCollection.
        const QVariant seriesSeq = pr->Attributes().Item(8, 0x1115).Value();
        QVERIFY(seriesSeq.canConvert<AttributeSetCollection>());
        AttributeSetCollection series = seriesSeq.value<AttributeSetCollection>();
        // Items are numbered from 1; the last lines show that Item(0) and Item(2) raise AppError
        // on a collection of one item.
        QCOMPARE(series.Count(), 1);
        // The referenced image list nested inside the first series item.
        AttributeSetCollection images = series.Item(1).Attributes().Item(8, 0x1140).Value().value<AttributeSetCollection>();
        QCOMPARE(images.Item(1).Attributes().Item(8, 0x1155).Value().toString(), study.imageUIDs.first());
        // Change the copies and put them back.
        images.Item(1).Attributes().Add(8, 0x1155, QStringLiteral("1.2.3.99"));
        series.Item(1).Attributes().Add(0x20, 0x0E, QStringLiteral("1.2.3.98"));
        // The changed nested collection must be put back into its series item with Add before the
        // series is written into the object.
        series.Item(1).Attributes().Add(8, 0x1140, QVariant::fromValue(images));
        // Not yet written: the collections are copies.
        QCOMPARE(pr->Attributes().Item(8, 0x1115).Sequence().Item(1).Attributes().Item(0x20, 0x0E).Value().toString(),
                 study.seriesUIDs.first());
        // Only this Add writes the changed chain into the presentation state.
        pr->Attributes().Add(8, 0x1115, QVariant::fromValue(series));
        const AttributeSet first = pr->Attributes().Item(8, 0x1115).Sequence().Item(1);
        QCOMPARE(first.Attributes().Item(0x20, 0x0E).Value().toString(), QStringLiteral("1.2.3.98"));
        QCOMPARE(first.Attributes().Item(8, 0x1140).Sequence().Item(1).Attributes().Item(8, 0x1155).Value().toString(),
                 QStringLiteral("1.2.3.99"));
        QVERIFY_THROWS_EXCEPTION(AppError, series.Item(2));
        QVERIFY_THROWS_EXCEPTION(AppError, series.Item(0));
    }

    // Every UID must have at most 64 characters, at least two dot-separated numeric components and
    // no leading zeros except a lone 0, and no UID may repeat within 2000 calls.
    void makeUIDIsValidAndUnique()
    {
        ToolkitGlobal g;
        QSet<QString> seen;
        const QRegularExpression valid(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))+$"));
        for (int i = 0; i < 2000; ++i) {
            const QString uid = g.MakeUID();
            QVERIFY2(uid.size() <= 64, qPrintable(uid));
            QVERIFY2(valid.match(uid).hasMatch(), qPrintable(uid));
            QVERIFY(!seen.contains(uid));
            seen.insert(uid);
        }
    }

    // Set and read through separate temporary ToolkitGlobal objects, so the setting must be held
    // globally rather than per object. A name never set reads as Null.
    void globalSettingIsKept()
    {
        ToolkitGlobal().setGlobalSetting(QStringLiteral("DisableAssociationClosed"), 0);
        QCOMPARE(ToolkitGlobal().GlobalSetting(QStringLiteral("DisableAssociationClosed")), QVariant(0));
        QVERIFY(ToolkitGlobal().GlobalSetting(QStringLiteral("Unset")).isNull());
    }

    void brokenFilesRaise()
    {
        const QString junk = tmp.filePath(QStringLiteral("junk.dcm"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 300 bytes of 'x' with no DICOM preamble: reading raises AppError, as it does for a file
        // that does not exist.
        f.write(QByteArray(300, 'x'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(AppError, ViewerImage::FromFile(junk));
        QVERIFY_THROWS_EXCEPTION(AppError, ViewerImage::FromFile(tmp.filePath(QStringLiteral("missing.dcm"))));
    }
};

// QTEST_MAIN supplies main. Including the moc output is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestDicomValues)
#include "test_dicom_values.moc"
