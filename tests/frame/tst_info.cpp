// The info dialog: its two faces (ordinary, and the site face with logo, fixed version text
// and site icon), its labels in both languages and without their keys, a site icon that
// cannot be read, and its two links.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/frmInfo.h"
#include "frame/mnuMain.h"
#include "platform/ShellOpen.h"
#include "platform/Twips.h"

#include <QImage>
#include <QtTest>

using namespace TestSupport;
using namespace FrameFixture;

namespace {
// A program folder with a label database and the state pointed at it.
struct Fixture {
    // Resets the shared state first so that nothing from an earlier test leaks in. It then
    // installs the label database and points the label connection at this folder. ok records
    // whether the install worked. vez 0 gives the ordinary face and 1 the site face, as the tests
    // below use them.
    explicit Fixture(const QString &language = QStringLiteral("English"), qint16 vez = 0) {
        mnuMain::ResetState();
        ok = folder.installLanguageDb();
        auto &s = mnuMain::State();
        s.Language = language;
        s.VEZMode = vez;
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
    }
    // Reads Log/Error.txt in the program folder as lines, for tests that count log entries.
    QStringList logLines() const { return lines(folder.readFile(QStringLiteral("Log/Error.txt"))); }
    ProgramFolder folder;
    // Collects the message boxes raised while the fixture lives; the tests expect no calls unless
    // they provoke an error.
    MessageBoxes boxes;
    bool ok = false;
};

// Both faces share this caption, built from the program's own version text.
const QString kCaption = QStringLiteral("Vantrel: Version ") + AppInfo::VersionText();

// Turns an outer size in twips into the expected client size in pixels by first taking 90 twips
// off the width and 345 off the height. For the ordinary face, 4665 x 6375 becomes 4575 x 6030
// twips before conversion.
QSize clientPixels(int outerWidthTwips, int outerHeightTwips) {
    return {Twips::toPixels(outerWidthTwips - 90), Twips::toPixels(outerHeightTwips - 345)};
}

// Samples the centre pixel of the window icon drawn at 32 x 32. A uniformly filled icon gives its
// fill colour there whatever scaling the pixmap applies.
QColor iconColour(const QWidget &w) { return w.windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16); }
} // namespace

class TestInfo : public QObject {
    Q_OBJECT

private slots:
    void ordinaryFace() {
        Fixture f;
        QVERIFY(f.ok);
        frmInfo dialog;
        dialog.show();
        QCOMPARE(dialog.objectName(), QStringLiteral("frmInfo"));
        QCOMPARE(dialog.size(), clientPixels(4665, 6375));
        // The ordinary face hides the logo and shows the program's own version text.
        QVERIFY(!dialog.picVEZ->isVisible());
        QCOMPARE(dialog.lblVersion[0]->text(), AppInfo::VersionText());
        QCOMPARE(dialog.windowTitle(), kCaption);
        QCOMPARE(dialog.lblInfo[0]->text(), QStringLiteral("Vantrel"));
        // Everything lies inside the dialog.
        for (QWidget *w : dialog.findChildren<QWidget *>())
            if (w->isVisible() && w != dialog.picVEZ)
                QVERIFY2(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())), qPrintable(w->objectName()));
        // A normal load raises no box.
        QVERIFY(f.boxes.calls.isEmpty());
    }

    void siteFace_data() {
        QTest::addColumn<bool>("withIcon");
        // The site face must load without a box whether or not the icon file exists.
        QTest::newRow("VEZ.ico present") << true;
        QTest::newRow("no VEZ.ico") << false;
    }
    void siteFace() {
        QFETCH(bool, withIcon);
        Fixture f(QStringLiteral("English"), 1);
        if (withIcon) {
            // A solid green icon saved as ICO in the program folder. The centre-pixel check at the
            // end tells whether it became the window icon.
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(QColor(0, 200, 0));
            QVERIFY(icon.save(f.folder.file(QStringLiteral("VEZ.ico")), "ICO"));
        }
        frmInfo dialog;
        dialog.show();
        QCOMPARE(dialog.size(), clientPixels(7605, 5400));
        QVERIFY(dialog.picVEZ->isVisible());
        // The logo's rectangle covers the whole client area of the dialog.
        QVERIFY(QRect(dialog.picVEZ->pos(), dialog.picVEZ->size()).contains(dialog.rect()));
        QCOMPARE(dialog.childAt(dialog.rect().center()), dialog.picVEZ); // the logo lies over everything
        // The site face shows fixed version text instead of AppInfo::VersionText, while the
        // caption still uses the program version.
        QCOMPARE(dialog.lblVersion[0]->text(), QStringLiteral("1.0.25"));
        QCOMPARE(dialog.windowTitle(), kCaption);
        // The centre pixel must be this green exactly when the icon file was written.
        QCOMPARE(iconColour(dialog) == QColor(0, 200, 0), withIcon);
        QVERIFY(f.boxes.calls.isEmpty());
    }

    // A site icon that is no picture ends the load before the label database is opened:
    // one log line and one box; the closing step neither fails nor repeats the box.
    void unreadableSiteIcon() {
        Fixture f(QStringLiteral("Deutsch"), 1);
        // Plain text bytes under the icon's name, so reading the picture fails.
        f.folder.writeFile(QStringLiteral("VEZ.ico"), "not a picture");
        frmInfo dialog;
        dialog.show();
        // Exactly one box, although both the load and the closing step run.
        QCOMPARE(f.boxes.calls.size(), 1);
        QCOMPARE(f.boxes.calls[0].prompt, QStringLiteral("481 - Invalid picture"));
        QCOMPARE(f.boxes.calls[0].style, MsgBoxStyle::vbCritical);
        QCOMPARE(f.boxes.calls[0].title, QStringLiteral("Vantrel"));
        const QStringList log = f.logLines();
        QCOMPARE(log.size(), 1);
        // The single log entry ends with the name of the step that failed.
        QVERIFY(log[0].endsWith(QStringLiteral(" - FormLoad")));
        QCOMPARE(dialog.lblVersion[0]->text(), QStringLiteral("Version")); // nothing after the failure
        // The label keeps its English designer text although Deutsch is chosen, because loading
        // stopped before the labels were read.
        QCOMPARE(dialog.lblInfo[6]->text(), QStringLiteral("Phone:"));
        QVERIFY(!dialog.picVEZ->isVisible());
        // After the failure the label connection is at state 0, the same state the labels test
        // expects after a normal load.
        QCOMPARE(mnuMain::State().LangConnection.State(), 0);
    }

    void labels_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<QStringList>("texts"); // lblInfo 1, 6 to 10
        QTest::newRow("English") << "English" << true
                                 << QStringList{"Version:", "Phone:", "Mobile:", "Fax:", "E-Mail:", "Internet:"};
        QTest::newRow("Deutsch after a language change")
            << "Deutsch" << true << QStringList{"Version:", "Telefon:", "Mobil:", "Fax:", "E-Mail:", "Internet:"};
        // This row's table holds only two keys. With Deutsch chosen, lblInfo_1 takes its German
        // cell and the other labels keep their English defaults, with no box.
        QTest::newRow("table without the keys") << "Deutsch" << false
                                                << QStringList{"Versión", "Phone:", "Mobile:", "Fax:", "E-Mail:", "Internet:"};
    }
    void labels() {
        QFETCH(QString, language);
        QFETCH(bool, withKeys);
        QFETCH(QStringList, texts);
        Fixture f(language);
        if (!withKeys) {
            // The installed database is deleted and replaced by a smaller one under the same file
            // name.
            QVERIFY(QFile::remove(f.folder.file(QStringLiteral("language.mdb"))));
            QVERIFY(writeLabelDb(f.folder, {{"lblInfo_1", "Version", "Versión"}, {"cmdMore", "More", "Weitere"}}));
        }
        // The dialog is not shown, so the labels must already be set by construction alone.
        frmInfo dialog;
        const int indices[] = {1, 6, 7, 8, 9, 10};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(dialog.lblInfo[static_cast<size_t>(indices[i])]->text(), texts[i]);
        QVERIFY(f.boxes.calls.isEmpty());
        QCOMPARE(mnuMain::State().LangConnection.State(), 0);
    }

    void links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("url");
        QTest::newRow("mail") << "LblShell1_0" << true << QStringLiteral("mailto: ") + frmInfo::MakerMail
                              << QStringLiteral("mailto:") + frmInfo::MakerMail;
        QTest::newRow("web page") << "LblShell2" << true << frmInfo::MakerWeb << frmInfo::MakerWeb;
        QTest::newRow("no mail program: not reported")
            << "LblShell1_0" << false << QStringLiteral("mailto: ") + frmInfo::MakerMail
            << QStringLiteral("mailto:") + frmInfo::MakerMail;
    }
    void links() {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QFETCH(QString, target);
        QFETCH(QString, url);
        Fixture f;
        QStringList targets;
        // Replaces opening through the shell with a recorder. Returning false stands for a system
        // with no handler for the target; the dialog must then stay open and raise no box.
        SetShellOpenHandler([&](const QString &t) {
            targets << t;
            return accepted;
        });
        frmInfo dialog;
        dialog.show();
        auto *label = dialog.findChild<QLabel *>(link);
        QVERIFY(label);
        QVERIFY(label->font().underline());
        QTest::mouseClick(label, Qt::LeftButton);
        // Removed before the comparisons, because a failing QCOMPARE returns early and would
        // otherwise leave the recorder in place for later tests.
        SetShellOpenHandler({});
        // The raw target keeps the blank after "mailto:"; ShellUrl must drop it when building the
        // URL.
        QCOMPARE(targets, QStringList{target});
        QCOMPARE(ShellUrl(targets[0]).toString(), url);
        QVERIFY(f.boxes.calls.isEmpty());
        QVERIFY(dialog.isVisible());
    }

    void shellAddresses_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("url");
        QTest::newRow("mail with a blank after the colon") << "mailto: a@b.example" << "mailto:a@b.example";
        QTest::newRow("web page") << "https://www.b.example/x" << "https://www.b.example/x";
        // A bare host without a scheme gains https.
        QTest::newRow("web host") << "www.b.example" << "https://www.b.example";
        // An absolute path becomes a file URL; toString keeps the blanks and the & unescaped.
        QTest::newRow("file with blanks and &") << "/opt/Vantrel & Co/Manual.pdf" << "file:///opt/Vantrel & Co/Manual.pdf";
        QTest::newRow("Windows drive is a path") << "C:/Vantrel/Manual.pdf" << "file:///C:/Vantrel/Manual.pdf";
    }
    void shellAddresses() {
        QFETCH(QString, target);
        QFETCH(QString, url);
        QCOMPARE(ShellUrl(target).toString(), url);
    }
};

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
