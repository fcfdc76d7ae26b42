// The password dialog: the two passwords and their near misses, the red field, and the
// way from the Settings command through the password to the settings dialog.
#include "FrameFixture.h"
#include "TestSupport.h"
#include "frame/AccessForm.h"
#include "frame/frmMain.h"
#include "frame/frmSettings.h"
#include "frame/mnuMain.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using namespace TestSupport;

namespace {
// The red and white states are read from the field's Base palette role, the colour its text area
// is painted with.
QColor fieldColour(const AccessForm &form) { return form.txtPassword->palette().color(QPalette::Base); }

// Runs `step` on the modal dialog that is about to open (nullptr when none opened) at
// the first turn of the event loop: the modal loop of the dialog, or the caller's.
void whenModal(std::function<void(QWidget *)> step) {
    // A zero-delay single shot fires at the first event-loop turn. If the code under test opens a
    // dialog with exec, that turn is inside the dialog's own loop, so activeModalWidget returns
    // it; otherwise it fires at the caller's next processEvents and sees nullptr. The step is
    // copied into the lambda, so it outlives the caller's std::function.
    QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}
} // namespace

class TestAccessForm : public QObject {
    Q_OBJECT

private slots:
    // Clears mnuMain's shared state before each test so settings, language and connection strings
    // do not carry over from one test to the next.
    void init() { mnuMain::ResetState(); }
    // Unloads the main window after each test; the tests that load it do not delete it themselves.
    void cleanup() { frmMain::Unload(); }

    // Each row types one string and says whether it must be accepted. The near misses show the
    // comparison is exact: case, surrounding blanks, one letter more or less, and both passwords
    // joined all fail.
    void passwords_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("first password") << "plovnik" << true;
        QTest::newRow("second password") << "quenmora" << true;
        QTest::newRow("capital letter") << "Plovnik" << false;
        QTest::newRow("all capitals") << "QUENMORA" << false;
        QTest::newRow("trailing blank") << "plovnik " << false;
        QTest::newRow("leading blank") << " quenmora" << false;
        QTest::newRow("one letter short") << "plovni" << false;
        QTest::newRow("one letter more") << "quenmoraa" << false;
        QTest::newRow("both joined") << "plovnikquenmora" << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwords() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        // Points the label connection at the label database in this test's own folder.
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        // MessageBoxes records boxes instead of showing them; calls must stay empty, so neither a
        // right nor a wrong password may raise one.
        MessageBoxes boxes;
        AccessForm form;
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Authentification"));
        QCOMPARE(form.txtPassword->echoMode(), QLineEdit::Password);
        // Passes when the password field has focus, or when no widget or only that field holds
        // focus, as on platforms where the test window never becomes active.
        QVERIFY(form.txtPassword->hasFocus() || !QApplication::focusWidget() ||
                QApplication::focusWidget() == form.txtPassword);
        QTest::keyClicks(form.txtPassword, typed);
        // Whatever opens modally is recorded and closed, so a wrong acceptance cannot hang.
        auto settingsShown = std::make_shared<bool>(false);
        // Registered before the click so it is pending when OK opens the settings dialog modally;
        // it records whether the dialog is frmSettings and cancels it, which ends that modal loop.
        whenModal([settingsShown](QWidget *w) {
            *settingsShown = w && w->objectName() == QLatin1String("frmSettings");
            if (auto *settings = qobject_cast<frmSettings *>(w))
                QTest::mouseClick(settings->cmdCancel, Qt::LeftButton);
        });
        QTest::mouseClick(form.cmdOK, Qt::LeftButton);
        // When no modal dialog opened, this turn runs the pending step, so it cannot fire later
        // inside another test.
        QCoreApplication::processEvents();
        QCOMPARE(*settingsShown, accepted);
        // Acceptance closes the password dialog; a rejected password leaves it open for another
        // try.
        QCOMPARE(form.isVisible(), !accepted);
        QVERIFY(boxes.calls.isEmpty());
        if (accepted) {
            QCOMPARE(form.result(), int(QDialog::Accepted));
            // Instance is null again once the cancelled settings dialog has closed.
            QVERIFY(!frmSettings::Instance()); // unloaded when it closed
        } else {
            // A rejected password paints the field pure red and leaves the typed text in place.
            QCOMPARE(fieldColour(form), QColor(255, 0, 0));
            QCOMPARE(form.txtPassword->text(), typed); // kept
        }
    }

    // No label database is installed; only the colour cycle is checked: red after a wrong entry,
    // white at the next keystroke, red again at the next wrong OK.
    void redFieldTurnsWhiteOnEdit() {
        AccessForm form;
        form.show();
        QTest::keyClicks(form.txtPassword, "wrong");
        QTest::keyClick(form.txtPassword, Qt::Key_Return); // Enter presses OK
        QCOMPARE(fieldColour(form), QColor(255, 0, 0));
        QTest::keyClicks(form.txtPassword, "x");
        QCOMPARE(fieldColour(form), QColor(255, 255, 255));
        QTest::mouseClick(form.cmdOK, Qt::LeftButton);
        QCOMPARE(fieldColour(form), QColor(255, 0, 0));
        QVERIFY(form.isVisible());
    }

    // Cancel rejects even with a correct password typed, and no settings dialog is created.
    void cancelOpensNothing() {
        ProgramFolder folder;
        MessageBoxes boxes;
        AccessForm form;
        form.show();
        QTest::keyClicks(form.txtPassword, "plovnik");
        QTest::mouseClick(form.cmdCancel, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!frmSettings::Instance());
    }

    // Settings in the menu and on the toolbar: password dialog first, then the settings.
    void settingsCommandAsksForPassword_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("toolbar button 6") << false;
        QTest::newRow("menu item") << true;
    }
    // The outer step runs inside the password dialog's modal loop and registers the inner step
    // before clicking OK, so the inner one fires inside the settings dialog's loop opened by that
    // click. Capturing by reference works because both steps run before trigger returns.
    void settingsCommandAsksForPassword() {
        QFETCH(bool, fromMenu);
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        MessageBoxes boxes;
        frmMain *main = frmMain::Load();
        main->show();
        QStringList seen;
        whenModal([&](QWidget *w) {
            seen << (w ? w->objectName() : QString());
            auto *access = qobject_cast<AccessForm *>(w);
            if (!access)
                return;
            whenModal([&](QWidget *settings) {
                seen << (settings ? settings->objectName() : QString());
                if (auto *s = qobject_cast<frmSettings *>(settings))
                    QTest::mouseClick(s->cmdCancel, Qt::LeftButton);
            });
            QTest::keyClicks(access->txtPassword, "quenmora");
            QTest::mouseClick(access->cmdOK, Qt::LeftButton);
        });
        (fromMenu ? main->mnuSettings : main->ToolbarButton(6))->trigger();
        // Exactly the password dialog, then the settings dialog; a missing dialog would add an
        // empty name, an extra one another name.
        QCOMPARE(seen, (QStringList{"AccessForm", "frmSettings"}));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!frmSettings::Instance());
    }

    // An option value that is no number is reported with the file, section, key and value,
    // and the dialog opens all the same, so the operator can repair it; Cancel changes nothing.
    void badOptionValueIsReportedAndTheDialogOpens() {
        ProgramFolder folder;
        QVERIFY(folder.installLanguageDb());
        // A valid local AET and a chkSQLcon that is no number; the bytes are kept to compare the
        // file after Cancel.
        const QByteArray original = "[Settings]\r\ntxtAETMe=ME\r\nchkSQLcon=yes\r\n";
        folder.writeFile("Settings.ini", original);
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        MessageBoxes boxes;
        AccessForm form;
        form.show();
        QTest::keyClicks(form.txtPassword, "plovnik");
        QString shownAET;
        whenModal([&shownAET](QWidget *w) {
            if (auto *settings = qobject_cast<frmSettings *>(w)) {
                shownAET = settings->txtAETMe->text();
                // The bad chkSQLcon shows as unchecked, its default, while the valid AET is still
                // filled in.
                QVERIFY(!settings->chkSQLcon->isChecked());
                QTest::mouseClick(settings->cmdCancel, Qt::LeftButton);
            }
        });
        QTest::mouseClick(form.cmdOK, Qt::LeftButton);
        QCOMPARE(shownAET, QStringLiteral("ME"));
        // One box only, although the file is read when the dialog opens.
        QCOMPARE(boxes.calls.size(), 1);
        for (const QString &part : {mnuMain::SettingsPath(), QStringLiteral("[Settings]"), QStringLiteral("chkSQLcon"),
                                    QStringLiteral("\"yes\"")})
            QVERIFY2(boxes.calls[0].prompt.contains(part), qPrintable(boxes.calls[0].prompt));
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        QVERIFY(!frmSettings::Instance());
        // Cancel leaves Settings.ini byte for byte as written.
        QCOMPARE(folder.readFile("Settings.ini"), original);
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot as a
// test, with init and cleanup around each.
QTEST_MAIN(TestAccessForm)
#include "tst_accessform.moc"
