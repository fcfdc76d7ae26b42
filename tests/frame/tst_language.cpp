// The program's language: every label in both languages, the toolkit's own texts and the
// date format following the language of Settings.ini.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/ProgramLanguage.h"
#include "platform/DatePicker.h"

#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace TestSupport;

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ProgramLanguage::Apply(QStringLiteral("English")); }

    // Every key of the label table has an English and a German text, and a text with
    // placeholders has the same ones in both.
    void everyLabelInBothLanguages() {
        QFile table(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/data/labels.tsv"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(rows.first().trimmed(), QStringLiteral("ComponentName\tEnglishValue\tDeutschValue"));
        QSet<QString> keys;
        static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QString row = rows[i].trimmed();
            if (row.isEmpty() || row.startsWith(QLatin1Char('#')))
                continue;
            const QStringList cells = rows[i].split(QLatin1Char('\t'));
            QVERIFY2(cells.size() == 3, qPrintable(row));
            QVERIFY2(!cells[1].trimmed().isEmpty() && !cells[2].trimmed().isEmpty(), qPrintable(row));
            QVERIFY2(!keys.contains(cells[0]), qPrintable(cells[0]));
            keys.insert(cells[0]);
            QStringList english, german;
            for (auto m = placeholder.globalMatch(cells[1]); m.hasNext();)
                english << m.next().captured();
            for (auto m = placeholder.globalMatch(cells[2]); m.hasNext();)
                german << m.next().captured();
            english.sort();
            german.sort();
            QCOMPARE(german, english);
        }
        // Every key that the program's sources look up by name is in the table.
        static const QRegularExpression lookup(QStringLiteral(
            R"re((?:LabelText|GetLabel|Label)\(\s*(?:QStringLiteral|QLatin1String)\("([A-Za-z][A-Za-z0-9_]*)"|\blabel\("([A-Za-z][A-Za-z0-9_]*)")re"));
        QDirIterator sources(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/src"), {QStringLiteral("*.cpp")},
                             QDir::Files, QDirIterator::Subdirectories);
        int looked = 0;
        while (sources.hasNext()) {
            QFile source(sources.next());
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString code = QString::fromUtf8(source.readAll());
            for (auto m = lookup.globalMatch(code); m.hasNext();) {
                const QRegularExpressionMatch hit = m.next();
                const QString key = hit.captured(1).isEmpty() ? hit.captured(2) : hit.captured(1);
                QVERIFY2(keys.contains(key), qPrintable(source.fileName() + QStringLiteral(": ") + key));
                ++looked;
            }
        }
        QVERIFY(looked > 20);
    }

    // The buttons of message boxes and the dates speak the program's language.
    void toolkitTextsFollowTheProgram_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("dateFormat");
        QTest::newRow("Deutsch") << "Deutsch" << "Ja" << "Nein" << "Abbrechen" << "dd.MM.yyyy";
        QTest::newRow("English") << "English" << "Yes" << "No" << "Cancel" << "";
    }
    void toolkitTextsFollowTheProgram() {
        QFETCH(QString, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, cancel);
        QFETCH(QString, dateFormat);
        ProgramFolder folder;
        folder.writeFile("Settings.ini", QStringLiteral("[Settings]\r\ncboLanguage=%1\r\n").arg(language).toLatin1());
        QCOMPARE(ProgramLanguage::FromSettings(), language);
        QVERIFY(ProgramLanguage::Apply(ProgramLanguage::FromSettings()));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), yes);
        QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), no);
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
        DatePicker picker;
        if (!dateFormat.isEmpty())
            QCOMPARE(picker.dateEdit()->displayFormat(), dateFormat);
        QVERIFY(!picker.dateEdit()->displayFormat().contains(QLatin1String("MMM")));
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
