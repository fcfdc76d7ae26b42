/*
 * Exercises the AdoConnection and AdoRecordset wrappers in two ways: against a SQLite file built
 * by the sqlite3 tool, and against an Access file read through MDB Tools. initTestCase must run
 * first. It writes an ODBC driver list into the temporary folder, points the driver manager there,
 * and builds the label table. The later tests read that table, and executeReportsAffectedRows
 * changes it. The tests cover opening, filtering, Null fields and counts of affected rows. They
 * also cover the AppError raised for a bad column, an absent file, a closed connection and a
 * missing table.
 */
#include "platform/Ado.h"
#include "platform/AppError.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The ODBC driver manager reads its driver list from ODBCSYSINI; the tests write their own.
class TestAdo : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The .mdb name only matters to the connection string. sqlite3 writes the file, and
    // DriverConnectionString turns the Access string into one that names this file after
    // Database=.
    QString dbPath() const { return dir.filePath(QStringLiteral("language.mdb")); }

    void makeLabelDb()
    {
        // Needs sqlite3 on PATH. The SQL goes in through standard input, and closing the write
        // channel gives sqlite3 its end of input so it exits.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {dbPath()});
        QVERIFY(sqlite.waitForStarted());
        // The two MSG_3 rows, the first with a NULL German value, back the duplicate-key and Null
        // checks below.
        sqlite.write("CREATE TABLE tblComponents (ComponentName TEXT, EnglishValue TEXT, DeutschValue TEXT);\n"
                     "INSERT INTO tblComponents VALUES ('mnuFile', 'File', 'Datei');\n"
                     "INSERT INTO tblComponents VALUES ('mnuChange', 'Change', '\xC3\x84ndern');\n"
                     "INSERT INTO tblComponents VALUES ('MSG_3', 'first', NULL);\n"
                     "INSERT INTO tblComponents VALUES ('MSG_3', 'second', 'zweite');\n");
        sqlite.closeWriteChannel();
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.exitCode(), 0);
    }

    QString accessString(const QString &file) const
    {
        // This is the exact text the program writes; accessFileThroughAccessDriver relies on it.
        return QStringLiteral("driver=microsoft access driver (*.mdb);DBQ=") + file;
    }

private slots:
    void initTestCase()
    {
        QFile ini(dir.filePath(QStringLiteral("odbcinst.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Microsoft Access Driver (*.mdb)]\nDescription=Access files through MDB Tools\n"
                  "Driver=libmdbodbc.so\n");
        ini.close();
        // ODBCSYSINI names the folder and ODBCINSTINI the file within it, so the unixODBC driver
        // manager reads this driver list.
        qputenv("ODBCSYSINI", dir.path().toLocal8Bit());
        qputenv("ODBCINSTINI", "odbcinst.ini");
        makeLabelDb();
    }

    void sqliteFileBehindAccessString()
    {
        QVERIFY(AdoConnection::DriverConnectionString(accessString(dbPath())).contains(QStringLiteral("Database=") + dbPath()));
        AdoConnection conn;
        conn.ConnectionString = accessString(dbPath());
        QCOMPARE(conn.State(), AdoState::adStateClosed);
        conn.Open();
        QCOMPARE(conn.State(), AdoState::adStateOpen);

        AdoRecordset rs;
        rs.Open(QStringLiteral("SELECT ComponentName, DeutschValue FROM tblComponents"), conn);
        // Four rows were inserted, and before any filter RecordCount counts them all.
        QCOMPARE(rs.RecordCount(), 4);
        rs.SetFilter(QStringLiteral("ComponentName='mnuChange'"));
        QVERIFY(!rs.IsEOF());
        QCOMPARE(rs.Field(QStringLiteral("DeutschValue")).toString(), QString::fromUtf8("Ändern"));

        // Several rows for one key: the first one wins, and an empty column is Null.
        rs.SetFilter(QStringLiteral("ComponentName='MSG_3'"));
        // After a filter, RecordCount counts only the matching rows. Field reads the first of
        // them, whose German value is NULL.
        QCOMPARE(rs.RecordCount(), 2);
        QVERIFY(rs.Field(QStringLiteral("DeutschValue")).isNull());

        rs.SetFilter(QStringLiteral("ComponentName='nothing'"));
        QVERIFY(rs.IsEOF());
        // With no current record, Field raises AppError instead of returning an empty value.
        QVERIFY_THROWS_EXCEPTION(AppError, rs.Field(QStringLiteral("DeutschValue")));
        rs.Close();
        rs.Close(); // closing twice does nothing
        conn.Close();
        conn.Close();
        QCOMPARE(conn.State(), AdoState::adStateClosed);
    }

    void failuresRaiseErrors()
    {
        AdoConnection conn;
        conn.ConnectionString = accessString(dbPath());
        conn.Open();
        AdoRecordset rs;
        try {
            rs.Open(QStringLiteral("SELECT ComponentName, KlingonValue FROM tblComponents"), conn);
            QFAIL("a missing column must fail");
        } catch (const AppError &e) {
            QVERIFY(e.description().contains(QStringLiteral("KlingonValue")));
        }
        // A failed Open leaves the recordset closed.
        QCOMPARE(rs.State(), AdoState::adStateClosed);

        AdoConnection missing;
        missing.ConnectionString = accessString(dir.filePath(QStringLiteral("absent.mdb")));
        QVERIFY_THROWS_EXCEPTION(AppError, missing.Open());
        QCOMPARE(missing.State(), AdoState::adStateClosed);

        AdoRecordset closed;
        AdoConnection notOpen;
        QVERIFY_THROWS_EXCEPTION(AppError, closed.Open(QStringLiteral("SELECT 1"), notOpen));
    }

    void executeReportsAffectedRows()
    {
        AdoConnection conn;
        // A bare DBQ string with no driver part also opens the file.
        conn.ConnectionString = QStringLiteral("DBQ=") + dbPath();
        conn.Open();
        // Both MSG_3 rows match, so Execute returns 2 as a long.
        QCOMPARE(conn.Execute(QStringLiteral("UPDATE tblComponents SET EnglishValue = 'x' WHERE ComponentName = 'MSG_3'")), 2L);
        QVERIFY_THROWS_EXCEPTION(AppError, conn.Execute(QStringLiteral("UPDATE noTable SET a = 1")));
    }

    // A real Access file through the driver registered under the Access driver's name,
    // with the connection string exactly as the program writes it.
    void accessFileThroughAccessDriver()
    {
        // A missing file fails the test instead of skipping it.
        const QString mdb = QStringLiteral("/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb");
        if (!QFile::exists(mdb))
            QFAIL("the sample Access file of mrtg-contrib is missing: run scripts/setup.sh");
        AdoConnection conn;
        conn.ConnectionString = accessString(mdb);
        // For a real Access file, DriverConnectionString returns the string unchanged, unlike the
        // SQLite file above.
        QCOMPARE(AdoConnection::DriverConnectionString(conn.ConnectionString), conn.ConnectionString);
        conn.Open();
        AdoRecordset rs;
        rs.Open(QStringLiteral("SELECT LineNumber, EMail_Address FROM Monitor_Authenticate"), conn);
        QVERIFY(rs.RecordCount() >= 1);
        rs.SetFilter(QStringLiteral("EMail_Address='nobody@sunnyline.co.za'"));
        QVERIFY(!rs.IsEOF());
        QCOMPARE(rs.Field(QStringLiteral("LineNumber")).toString(), QStringLiteral("1234567890"));
        rs.Close();
        conn.Close();
    }
};

QTEST_GUILESS_MAIN(TestAdo)
#include "tst_ado.moc"
