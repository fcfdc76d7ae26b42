/*
 * Tests ProfileFile, a reader and writer of sectioned key=value settings files, against a
 * Settings.ini in a temporary folder, with the file removed before each test function. Reads are
 * checked for case-blind, blank-trimmed section and key matching, quote removal, cutting to the
 * given size, every line-end form and a UTF-8 byte order mark. Writes are checked for replacing
 * one key in place, appending new keys and sections, keeping the file's mark and text, and Latin-1
 * storage. A file that is present but unreadable, and text that could not be read back unchanged,
 * must make WriteString return false and leave the file exactly as it was.
 */
#include "platform/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// While it lives, file permissions bind this process even when it runs as root (root
// reads every file): the effective user becomes "nobody".
struct PermissionsApply {
    // Stays false when the process is not root or the switch fails, so the destructor then leaves
    // the effective user as it is.
    bool switched = false;
    PermissionsApply() { switched = geteuid() == 0 && seteuid(65534) == 0; }
    ~PermissionsApply() {
        // Aborting here keeps the later tests from running as the unprivileged user.
        if (switched && seteuid(0) != 0)
            qFatal("could not become root again");
    }
};
} // namespace

// The temporary folder lives as long as the test object, so every test function uses the same
// Settings.ini path and init() clears it.
class TestProfileFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Settings.ini")); }
    // Truncate makes each call replace the whole file rather than add to it.
    void write(const QByteArray &content)
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray read()
    {
        QFile f(path());
        // A file that cannot be opened reads as an empty array, which then fails any content
        // comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Qt Test calls init() before every test function and every data row, so no row sees a file
    // left by another.
    void init() { QFile::remove(path()); }

    void readsKeys_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // One file serves most rows: keys padded with blanks, a key with a trailing blank, a
        // quoted value, an empty value, a section name inside blanks, and txtNode in two sections.
        const QByteArray file = "[Settings]\r\ntxtNode=archive.local\r\n  TXTPORT  =  104  \r\ntxtAETMe =ME\r\n"
                                "quoted=\"a b \"\r\nempty=\r\n[ Size ]\r\nSearchHeight=4000\r\n[Other]\r\ntxtNode=wrong\r\n";
        QTest::newRow("plain") << file << "Settings" << "txtNode" << "archive.local";
        // The lowercase section and the mixed-case key still match, and "  104  " is trimmed to
        // "104".
        QTest::newRow("key case and blanks") << file << "settings" << "txtPort" << "104";
        QTest::newRow("key written with a trailing blank") << file << "Settings" << "txtAETMe" << "ME";
        QTest::newRow("asked with a trailing blank") << file << "Settings" << "txtAETMe " << "ME";
        // Only the surrounding quotes go; the blank inside them stays.
        QTest::newRow("quotes removed") << file << "Settings" << "quoted" << "a b ";
        // An existing key with nothing after "=" yields an empty string, not the default.
        QTest::newRow("empty value is no default") << file << "Settings" << "empty" << "";
        QTest::newRow("section with blanks") << file << "Size" << "SearchHeight" << "4000";
        QTest::newRow("missing key") << file << "Settings" << "txtAET" << "DEFAULT";
        QTest::newRow("missing section") << file << "GridNodes" << "1" << "DEFAULT";
        // txtNode is in Settings and Other but not Size, so the search stays inside the named
        // section; the "plain" row likewise gets archive.local, not Other's value.
        QTest::newRow("key of another section") << file << "Size" << "txtNode" << "DEFAULT";
        QTest::newRow("CR-less lines") << QByteArray("[Settings]\ntxtNode=x\n") << "Settings" << "txtNode" << "x";
        // Every line-end form and a UTF-8 byte order mark, as editors write them.
        QTest::newRow("CR-only lines") << QByteArray("[Settings]\rtxtPort=1\rtxtNode=x\r") << "Settings" << "txtPort" << "1";
        // The last key must still be read when the file has no final line end.
        QTest::newRow("CR-only, last key") << QByteArray("[Settings]\rtxtPort=1\rtxtNode=x") << "Settings" << "txtNode" << "x";
        QTest::newRow("mixed line ends") << QByteArray("[Size]\r\nA=1\rB=2\nC=3") << "Size" << "B" << "2";
        QTest::newRow("BOM, CR LF") << QByteArray("\xEF\xBB\xBF[Settings]\r\ntxtPort=1\r\n") << "Settings" << "txtPort" << "1";
        QTest::newRow("BOM, LF") << QByteArray("\xEF\xBB\xBF[Settings]\ntxtPort=1\n") << "Settings" << "txtPort" << "1";
        QTest::newRow("BOM, CR") << QByteArray("\xEF\xBB\xBF[Settings]\rtxtPort=1\r") << "Settings" << "txtPort" << "1";
        QTest::newRow("BOM, UTF-8 text") << QByteArray("\xEF\xBB\xBF[Settings]\r\ntxtAlias=M\xC3\xBCller\r\n") << "Settings"
                                         << "txtAlias" << QString::fromUtf8("Müller");
    }
    void readsKeys()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        write(content);
        // 256 is the size passed with each read; longValueIsCutTo255 shows how it limits the
        // result.
        QCOMPARE(ProfileFile::GetString(section, key, QStringLiteral("DEFAULT"), 256, path()), expected);
    }

    void missingFileGivesDefault()
    {
        // With no file at all the given default comes back.
        QCOMPARE(ProfileFile::GetString("Settings", "cboLanguage", "English", 256, path()), QString("English"));
    }

    void longValueIsCutTo255()
    {
        const QByteArray value(300, 'x');
        write("[Settings]\r\ntxtSQLIP=" + value + "\r\n");
        // A 300-character value read with size 256 comes back as 255 characters, one less than the
        // size.
        const QString read = ProfileFile::GetString("Settings", "txtSQLIP", "", 256, path());
        QCOMPARE(read.size(), 255);
        QCOMPARE(read, QString(255, QLatin1Char('x')));
    }

    void writeReplacesOnlyItsKey()
    {
        write("; a comment\r\n[Settings]\r\ntxtNode=old\r\ntxtPort=104\r\n\r\n[Size]\r\nSearchHeight=4000\r\n");
        QVERIFY(ProfileFile::WriteString("settings", "TXTNODE", "new", path()));
        QVERIFY(ProfileFile::WriteString("Settings", "txtAETMe ", "ME", path()));
        QVERIFY(ProfileFile::WriteString("Size", "StatusbarMin", "9000", path()));
        // The replaced line takes the key as passed (TXTNODE), a new key goes after its section's
        // last entry but before the blank line, a key for the last section goes at the file end,
        // and the comment line stays.
        QCOMPARE(read(), QByteArray("; a comment\r\n[Settings]\r\nTXTNODE=new\r\ntxtPort=104\r\ntxtAETMe =ME\r\n\r\n"
                                    "[Size]\r\nSearchHeight=4000\r\nStatusbarMin=9000\r\n"));
        // The key stored with a trailing blank is found when asked for without it.
        QCOMPARE(ProfileFile::GetString("Settings", "txtAETMe", "", 256, path()), QString("ME"));
        // Rewriting the key written with a blank replaces it instead of adding a twin.
        QVERIFY(ProfileFile::WriteString("Settings", "txtAETMe ", "OTHER", path()));
        QCOMPARE(read().count("txtAETMe"), 1);
        QCOMPARE(ProfileFile::GetString("Settings", "txtAETMe", "", 256, path()), QString("OTHER"));
    }

    // A write into a file with a byte order mark or CR-only line ends replaces the key in
    // the file's own section (no second section), keeps the mark and the UTF-8 text, and
    // leaves every other key readable.
    void writeKeepsTheFilesForm_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // CR-only line ends come back as CR LF throughout, with only the one value changed.
        QTest::newRow("CR only") << QByteArray("[Settings]\rtxtPort=1\rtxtNode=x\r")
                                 << QByteArray("[Settings]\r\ntxtPort=2\r\ntxtNode=x\r\n");
        // The byte order mark and the UTF-8 bytes of the other value stay as they were.
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[Settings]\r\ntxtPort=1\r\ntxtAlias=M\xC3\xBCller\r\n")
                             << QByteArray("\xEF\xBB\xBF[Settings]\r\ntxtPort=2\r\ntxtAlias=M\xC3\xBCller\r\n");
    }
    void writeKeepsTheFilesForm()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        write(content);
        QVERIFY(ProfileFile::WriteString("Settings", "txtPort", "2", path()));
        QCOMPARE(read(), expected);
        QCOMPARE(ProfileFile::GetString("Settings", "txtPort", "", 256, path()), QString("2"));
    }

    void writeCreatesFileAndSection()
    {
        QVERIFY(ProfileFile::WriteString("Size", "StatusbarMin", "10000", path()));
        QVERIFY(ProfileFile::WriteString("GridNodes", "1", "|||", path()));
        // A missing file is created, and each new section is appended after the last one in write
        // order, with CR LF line ends.
        QCOMPARE(read(), QByteArray("[Size]\r\nStatusbarMin=10000\r\n[GridNodes]\r\n1=|||\r\n"));
        QCOMPARE(ProfileFile::GetString("GridNodes", "1", "x", 256, path()), QString("|||"));
    }

    void latin1RoundTrip()
    {
        QVERIFY(ProfileFile::WriteString("Settings", "txtAlias", QString::fromUtf8("Müller-Archiv"), path()));
        // Without a byte order mark the value is stored as Latin-1, so ü is the single byte 0xFC,
        // and reading maps it back.
        QVERIFY(read().contains("M\xFCller"));
        QCOMPARE(ProfileFile::GetString("Settings", "txtAlias", "", 256, path()), QString::fromUtf8("Müller-Archiv"));
    }

    // A file that is there but cannot be read is never written over: a write that takes
    // "cannot read" for "no file" would leave only its own key in it.
    void unreadableFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("byPermissions");
        const QByteArray ini = "[Settings]\r\ntxtNode=archive\r\ntxtPort=104\r\n[GridNodes]\r\n1=A|B|C|1\r\n";
        QTest::newRow("no read permission") << ini << true;
        // Little-endian 16-bit text: the FF FE mark, then each character followed by a zero byte.
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : QString::fromLatin1(ini))
            utf16 += char(c.unicode()) + QByteArray(1, '\0');
        QTest::newRow("16-bit text") << utf16 << false;
        QTest::newRow("binary") << (QByteArray(1, '\0') + "\x01\x02[Size]\r\nStatusbarMin=1\r\n") << false;
    }
    void unreadableFileIsKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, byPermissions);
        write(content);
        if (byPermissions) {
            // Before the permission change the same file counts as readable, so the Unreadable
            // below comes from that change.
            QCOMPARE(ProfileFile::FileAccess(path()), ProfileFile::Access::Readable);
            // Write-only for everyone: the folder takes new files, the file cannot be read.
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
            QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0222) == 0);
        }
        {
            // Under root the checks below run as the unprivileged user; otherwise the object does
            // nothing and permissions already apply.
            PermissionsApply permissions;
            // Rows without a permission change reach here too, so 16-bit and binary content must
            // also count as unreadable.
            QCOMPARE(ProfileFile::FileAccess(path()), ProfileFile::Access::Unreadable);
            // An unreadable file gives the default, just as a missing one does.
            QCOMPARE(ProfileFile::GetString("Size", "StatusbarMin", "10000", 256, path()), QString("10000"));
            QVERIFY(!ProfileFile::WriteString("Size", "StatusbarMin", "9000", path()));
            // Both a new key and an existing one are refused.
            QVERIFY(!ProfileFile::WriteString("Settings", "txtNode", "other", path()));
        }
        // 0644 gives the owner read access again so the bytes can be compared.
        QVERIFY(::chmod(QFile::encodeName(path()).constData(), 0644) == 0);
        QCOMPARE(read(), content);
        // Hidden entries are listed too, so any leftover file beside Settings.ini would fail this.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});
    }

    // What would not read back as written is not written: no "?" for a character outside
    // Latin-1, no second line from a line break.
    void textThatWouldChangeIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("outside Latin-1") << "txtAlias" << QString::fromUtf8("Łódź");
        // The value carries CR LF and a section header, which written out would become lines of
        // their own.
        QTest::newRow("line break") << "txtSQLIP" << "10.0.0.1\r\n[Settings]";
        QTest::newRow("key outside Latin-1") << QString::fromUtf8("ключ") << "1";
    }
    void textThatWouldChangeIsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray original = "[Settings]\r\ntxtAlias=PACS\r\n";
        write(original);
        // At least one of key and value must be judged unstorable.
        QVERIFY(!ProfileFile::Storable(value) || !ProfileFile::Storable(key));
        QVERIFY(!ProfileFile::WriteString("Settings", key, value, path()));
        // The refused write leaves the file byte for byte unchanged.
        QCOMPARE(read(), original);
        // Latin-1 letters such as ü stay storable, so Storable does not reject all non-ASCII text.
        QVERIFY(ProfileFile::Storable(QString::fromUtf8("Müller-Archiv")));
    }

    void unwritableFileReportsFalse()
    {
        // A path under folders that do not exist cannot be written, and WriteString reports that
        // as false.
        QVERIFY(!ProfileFile::WriteString("Size", "StatusbarMin", "1", dir.filePath("no/such/folder/Settings.ini")));
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
