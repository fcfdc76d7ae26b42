// What the operator types is what an object gets: a typed birth date that does not exist or
// lies after today is never taken as another date, field values keep to the rules of their
// DICOM types (typing stops at the length, a paste that breaks a rule is refused, Send Study
// and the dialogs' Save and OK refuse a value that breaks one), and the message about
// missing fields takes the operator to the first of them.
#include "StudyFixture.h"

#include "frame/ProgramLanguage.h"
#include "workspace/frmChange.h"
#include "workspace/frmMore.h"
#include "workspace/frmOriginal.h"

#include <QClipboard>
#include <QDateEdit>
#include <QGuiApplication>
#include <QtTest>

using namespace StudyFixture;

namespace {

// The date as it reads in the picker's format; without separators when `bare`.
QString dateText(const QString &format, int day, int month, int year, bool bare) {
    QString text = format;
    text.replace(QLatin1String("yyyy"), QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')));
    text.replace(QLatin1String("MM"), QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    text.replace(QLatin1String("dd"), QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')));
    if (bare)
        text.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return text;
}

QString labelOf(const StudyForm *form, int index) {
    return form->lblStudy[size_t(index)]->text().remove(QLatin1Char(':')).trimmed();
}

void clickInto(QWidget *field) {
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
}

} // namespace

class TestTypedFields : public QObject {
    Q_OBJECT
    std::unique_ptr<Workspace> ws;

    // A new-study window with one image and every required field filled, its labels in the
    // language given.
    StudyForm *studyWindow(const QString &language) {
        ProgramLanguage::Apply(language);
        ws->open(0, 0, 0);
        mnuMain::State().Language = language;
        ws->main->NewStudyForm();
        StudyForm *form = StudyForm::LoadedForms().last();
        ws->fill(form, 1, QStringLiteral("GAMMA^GINA"));
        form->txtPatSurename->setText(QStringLiteral("Gamma"));
        form->txtPatName->setText(QStringLiteral("Gina"));
        form->txtSex->setText(QStringLiteral("F"));
        form->txtPatID->setText(QStringLiteral("VT-77"));
        form->dtpBirth->setValue(QDate(1970, 1, 1));
        form->subWindow()->showMaximized();
        ws->main->mdiArea->setActiveSubWindow(form->subWindow());
        QCoreApplication::processEvents();
        ws->boxes.calls.clear();
        return form;
    }

    void pressSend(StudyForm *form) {
        QTest::mouseClick(form->cmdSend, Qt::LeftButton, {}, form->cmdSend->rect().center());
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        ws = std::make_unique<Workspace>();
        QVERIFY(ws->ok);
    }
    void cleanupTestCase() {
        ws.reset();
        ProgramLanguage::Apply(QStringLiteral("English"));
    }

    // ---- 1. typed birth dates ---------------------------------------------------------------

    void typedBirthDate_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QList<int>>("typed"); // day, month, year
        QTest::addColumn<bool>("bare");        // typed without separators
        QTest::addColumn<bool>("taken");
        const int nextYear = QDate::currentDate().year() + 1;
        const QList<QPair<QString, QDate>> starts{{"28 days", QDate(2023, 2, 14)},
                                                  {"30 days", QDate(1975, 4, 30)},
                                                  {"31 days", QDate(1982, 12, 24)}};
        const QList<std::tuple<QString, QList<int>, bool>> texts{
            {"valid", {3, 11, 1962}, true},
            {"31 February", {31, 2, 1962}, false},
            {"29 February leap year", {29, 2, 1980}, true},
            {"29 February common year", {29, 2, 1981}, false},
            {"month 00", {15, 0, 1970}, false},
            {"month 13", {15, 13, 1970}, false},
            {"after today", {1, 6, nextYear}, false},
        };
        for (const QString language : {"English", "Deutsch"})
            for (const auto &[startName, start] : starts)
                for (const auto &[textName, typed, taken] : texts)
                    for (const bool bare : {false, true})
                        QTest::addRow("%s, %s, %s%s", qPrintable(language), qPrintable(startName), qPrintable(textName),
                                      bare ? ", digits only" : "")
                            << language << start << typed << bare << taken;
    }
    void typedBirthDate() {
        QFETCH(QString, language);
        QFETCH(QDate, start);
        QFETCH(QList<int>, typed);
        QFETCH(bool, bare);
        QFETCH(bool, taken);
        StudyForm *form = studyWindow(language);
        DatePicker *picker = form->dtpBirth;
        picker->setValue(start);
        const QString format = picker->dateEdit()->displayFormat();
        if (language == QLatin1String("Deutsch"))
            QCOMPARE(format, QStringLiteral("dd.MM.yyyy"));
        const QString keys = dateText(format, typed[0], typed[1], typed[2], bare);

        // The operator clicks on the day and types the date.
        auto *text = picker->dateEdit()->findChild<QLineEdit *>();
        const int day = int(format.indexOf(QLatin1String("dd")));
        const int x = text->contentsRect().left() + 2 + text->fontMetrics().horizontalAdvance(picker->dateEdit()->text().left(day + 1));
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
        QCOMPARE(QApplication::focusWidget(), picker->dateEdit());
        QCOMPARE(picker->dateEdit()->currentSection(), QDateTimeEdit::DaySection);
        QTest::keyClicks(QApplication::focusWidget(), keys);
        QCoreApplication::processEvents();

        const QDate date(typed[2], typed[1], typed[0]);
        if (taken) {
            QCOMPARE(picker->Value(), QVariant(date));
            QVERIFY(ws->boxes.calls.isEmpty());
            // Again after Tab left the field: another valid date is taken as typed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
            QTest::keyClicks(QApplication::focusWidget(), dateText(format, 7, 8, 1959, bare));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(picker->Value(), QVariant(QDate(1959, 8, 7)));
            QVERIFY(ws->boxes.calls.isEmpty());
            return;
        }
        // Never some other date: the date before comes back, marked, with a message naming
        // the field and what was typed.
        QCOMPARE(picker->Value(), QVariant(start));
        QCOMPARE(ws->boxes.calls.size(), 1);
        const QString message = ws->boxes.calls.first().prompt;
        QVERIFY2(message.startsWith(labelOf(form, 2) + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(dateText(format, typed[0], typed[1], typed[2], false)), qPrintable(message));
        // Leaving the field does not take it either.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(picker->Value(), QVariant(start));

        // Send Study refuses while it is so, naming the field, and takes the operator there.
        ws->boxes.calls.clear();
        const QString uid = form->dcmViewer->Images().Item(1)->InstanceUID().toString();
        pressSend(form);
        QCOMPARE(ws->boxes.calls.size(), 1);
        QCOMPARE(ws->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        QVERIFY2(ws->boxes.calls.first().prompt.startsWith(labelOf(form, 2) + QStringLiteral(": ")),
                 qPrintable(ws->boxes.calls.first().prompt));
        QCOMPARE(QApplication::focusWidget(), picker->dateEdit());
        QCOMPARE(form->dcmViewer->Images().Item(1)->InstanceUID().toString(), uid);
        QVERIFY(form->Tag().isEmpty());

        // A valid date typed then is taken, and Send Study no longer refuses it.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
        QTest::keyClicks(QApplication::focusWidget(), dateText(format, 9, 10, 1961, bare));
        QCOMPARE(picker->Value(), QVariant(QDate(1961, 10, 9)));
        ws->boxes.calls.clear();
        pressSend(form);
        QVERIFY(!ws->boxes.calls.isEmpty()); // the archive of this workspace has no port
        QVERIFY2(!ws->boxes.calls.first().prompt.startsWith(labelOf(form, 2)), qPrintable(ws->boxes.calls.first().prompt));
    }

    // ---- 2. values by the rules of their DICOM types -------------------------------------------

    // Values that reach a field without the operator's typing (filled from an archive's
    // image, or set before the rules existed) are refused by Send Study, naming the field.
    void sendRefusesValuesThatBreakTheirType_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("rule"); // a word of the English rule text
        QTest::newRow("ID with backslashes") << "txtPatID" << "..\\..\\x" << 1 << "single value";
        QTest::newRow("ID with a line break") << "txtPatID" << "VT\r\n77" << 1 << "control characters";
        QTest::newRow("ID with NUL") << "txtPatID" << QStringLiteral("VT") + QChar(0) + QStringLiteral("77") << 1 << "control characters";
        QTest::newRow("ID of 65 characters") << "txtPatID" << QString(65, QLatin1Char('7')) << 1 << "64 characters";
        QTest::newRow("last name with ^") << "txtPatSurename" << "A^B" << 4 << "\"^\"";
        QTest::newRow("first name with =") << "txtPatName" << "B=C" << 3 << "\"=\"";
        QTest::newRow("middle name with backslash") << "txtMiddleName" << "C\\D" << 10 << "single value";
        QTest::newRow("last name of 70 characters") << "txtPatSurename" << QString(70, QLatin1Char('n')) << 4 << "64 characters";
        QTest::newRow("accession number of 17") << "txtAccNum" << QString(17, QLatin1Char('1')) << 7 << "16 characters";
        QTest::newRow("description with a tab") << "txtStuDesc" << "Knee\tright" << 8 << "control characters";
        QTest::newRow("sex in small letters") << "txtSex" << "f" << 5 << "capital letters";
        QTest::newRow("study date that is no date") << "txtStudyDate" << "31.02.2023" << 0 << "YYYYMMDD";
    }
    void sendRefusesValuesThatBreakTheirType() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, label);
        QFETCH(QString, rule);
        StudyForm *form = studyWindow(QStringLiteral("English"));
        auto *edit = form->findChild<QLineEdit *>(field);
        edit->setText(value);
        QCOMPARE(edit->text(), value); // a text the program sets is kept as it is
        const QString uid = form->dcmViewer->Images().Item(1)->InstanceUID().toString();
        pressSend(form);
        QCOMPARE(ws->boxes.calls.size(), 1);
        const QString message = ws->boxes.calls.first().prompt;
        QCOMPARE(ws->boxes.calls.first().style, MsgBoxStyle::vbCritical);
        QVERIFY2(message.startsWith(labelOf(form, label) + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(rule), qPrintable(message));
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(form->dcmViewer->Images().Item(1)->InstanceUID().toString(), uid);
    }

    // The three name fields together make one name of at most 64 characters.
    void composedNameTakesAtMost64Characters() {
        StudyForm *form = studyWindow(QStringLiteral("English"));
        form->txtPatSurename->setText(QString(30, QLatin1Char('a')));
        form->txtPatName->setText(QString(22, QLatin1Char('b')));
        form->txtMiddleName->setText(QString(11, QLatin1Char('c'))); // 30 + 1 + 22 + 1 + 11 = 65
        pressSend(form);
        QCOMPARE(ws->boxes.calls.size(), 1);
        QVERIFY2(ws->boxes.calls.first().prompt.contains(QStringLiteral("65")), qPrintable(ws->boxes.calls.first().prompt));
        QCOMPARE(QApplication::focusWidget(), form->txtPatSurename);
    }

    // Typing stops at the length of the element's value; a name field at the name's length.
    void typingStopsAtTheLength_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::newRow("patient ID") << "txtPatID" << 64;
        QTest::newRow("accession number") << "txtAccNum" << 16;
        QTest::newRow("description") << "txtStuDesc" << 64;
        QTest::newRow("last name") << "txtPatSurename" << 64;
        QTest::newRow("middle name") << "txtMiddleName" << 64;
    }
    void typingStopsAtTheLength() {
        QFETCH(QString, field);
        QFETCH(int, length);
        StudyForm *form = studyWindow(QStringLiteral("English"));
        auto *edit = form->findChild<QLineEdit *>(field);
        edit->clear();
        clickInto(edit);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(QApplication::focusWidget(), QString(length + 6, QLatin1Char('k')));
        QCoreApplication::processEvents();
        QCOMPARE(edit->text(), QString(length, QLatin1Char('k')));
        QVERIFY(ws->boxes.calls.isEmpty());
    }

    // A pasted value that breaks a rule is refused whole, with a message naming the field and
    // the rule; a typed separator likewise. A value that keeps the rules is taken.
    void pastedValueThatBreaksARuleIsRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("rule"); // empty: taken
        QTest::newRow("ID with backslashes") << "txtPatID" << "..\\..\\x" << 1 << "single value";
        QTest::newRow("ID of 70 characters") << "txtPatID" << QString(70, QLatin1Char('7')) << 1 << "64 characters";
        QTest::newRow("name with ^ and =") << "txtPatSurename" << "A^B=C" << 4 << "\"^\"";
        QTest::newRow("description of two lines") << "txtStuDesc" << "Knee\nright" << 8 << "control characters";
        QTest::newRow("accession number of 35") << "txtAccNum" << QString(35, QLatin1Char('9')) << 7 << "16 characters";
        QTest::newRow("comment of two lines is a text") << "txtComment" << "one\r\ntwo" << 6 << "";
        QTest::newRow("plain ID") << "txtPatID" << "VT-123" << 1 << "";
        QTest::newRow("umlauts in a name") << "txtPatName" << QString::fromUtf8("Jürgen") << 3 << "";
    }
    void pastedValueThatBreaksARuleIsRefused() {
        QFETCH(QString, field);
        QFETCH(QString, pasted);
        QFETCH(int, label);
        QFETCH(QString, rule);
        StudyForm *form = studyWindow(QStringLiteral("English"));
        auto *edit = form->findChild<QLineEdit *>(field);
        edit->setText(QStringLiteral("OLD"));
        clickInto(edit);
        QCOMPARE(QApplication::focusWidget(), edit);
        edit->selectAll();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (rule.isEmpty()) {
            QCOMPARE(edit->text(), pasted);
            QVERIFY(ws->boxes.calls.isEmpty());
            return;
        }
        QCOMPARE(edit->text(), QStringLiteral("OLD"));
        QCOMPARE(ws->boxes.calls.size(), 1);
        const QString message = ws->boxes.calls.first().prompt;
        QVERIFY2(message.startsWith(labelOf(form, label) + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(rule), qPrintable(message));

        // A separator typed into a name field is refused the same way.
        if (field == QLatin1String("txtPatSurename")) {
            ws->boxes.calls.clear();
            edit->setCursorPosition(1);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("^"));
            QCoreApplication::processEvents();
            QCOMPARE(edit->text(), QStringLiteral("OLD"));
            QVERIFY(!ws->boxes.calls.isEmpty());
        }
    }

    // A value from the archive that breaks a rule can be mended step by step.
    void aValueThatBrokeARuleCanBeMended() {
        StudyForm *form = studyWindow(QStringLiteral("English"));
        form->txtPatID->setText(QString(66, QLatin1Char('7')));
        clickInto(form->txtPatID);
        form->txtPatID->end(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QCOMPARE(form->txtPatID->text(), QString(64, QLatin1Char('7')));
        QVERIFY2(ws->boxes.calls.isEmpty(), qPrintable(ws->boxes.calls.value(0).prompt));
    }

    // ---- 3. the missing-fields message takes the operator there --------------------------------

    void missingFieldsMessageTakesTheFocusToTheFirst_data() {
        QTest::addColumn<QStringList>("empty");
        QTest::addColumn<QString>("focus");
        QTest::newRow("sex only") << QStringList{"txtSex"} << "txtSex";
        QTest::newRow("patient ID and sex") << QStringList{"txtPatID", "txtSex"} << "txtSex";
        QTest::newRow("all four") << QStringList{"txtPatID", "txtSex", "txtPatSurename", "dtpBirth"} << "txtPatSurename";
        QTest::newRow("birth date only") << QStringList{"dtpBirth"} << "check";
        QTest::newRow("ID and birth date") << QStringList{"dtpBirth", "txtPatID"} << "txtPatID";
    }
    void missingFieldsMessageTakesTheFocusToTheFirst() {
        QFETCH(QStringList, empty);
        QFETCH(QString, focus);
        StudyForm *form = studyWindow(QStringLiteral("English"));
        for (const QString &name : empty)
            if (name == QLatin1String("dtpBirth"))
                form->dtpBirth->setValue(QVariant());
            else
                form->findChild<QLineEdit *>(name)->clear();
        clickInto(form->txtComment);
        pressSend(form);
        QCOMPARE(ws->boxes.calls.size(), 1);
        QVERIFY(ws->boxes.calls.first().prompt.startsWith(mnuMain::State().MsgText[8]));
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        if (focus == QLatin1String("check"))
            QCOMPARE(QApplication::focusWidget(), form->dtpBirth->checkBox());
    }

    // ---- the dialogs ---------------------------------------------------------------------------

    // Save of the further-attributes dialog writes nothing while a ticked row breaks its
    // element's type, and names the row: a value typed there, or one that the images held.
    void moreSaveRefusesARowThatBreaksItsType_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("held"); // put into every image before the dialog opens
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("rule");
        QTest::newRow("study time of one digit") << 5 << "" << "1" << "HHMMSS";
        QTest::newRow("study time 25 o'clock") << 5 << "" << "251000" << "HHMMSS";
        QTest::newRow("institution of two values in the images") << 2 << "North\\South" << "" << "single value";
    }
    void moreSaveRefusesARowThatBreaksItsType() {
        QFETCH(int, row);
        QFETCH(QString, held);
        QFETCH(QString, typed);
        QFETCH(QString, rule);
        ws->open(2, 0, 0);
        const auto i = size_t(row);
        if (!held.isEmpty())
            for (int n = 1; n <= 2; ++n)
                ws->original->dcmViewer->Images().Item(n)->Attributes().Add(8, frmMore::kElements[i], held);
        const QString before = ws->original->dcmViewer->Images().Item(2)->Attributes().Item(8, frmMore::kElements[i]).ValueText(true);
        frmMore dialog(ws->original);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        if (!typed.isEmpty()) {
            QTest::mouseClick(dialog.chkMore[i], Qt::LeftButton, {}, QPoint(4, dialog.chkMore[i]->height() / 2));
            clickInto(dialog.txtMore[i]);
            dialog.txtMore[i]->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QCoreApplication::processEvents();
            QCOMPARE(dialog.txtMore[i]->text(), typed);
        }
        QVERIFY(dialog.chkMore[i]->isChecked());
        QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(ws->boxes.calls.size(), 1);
        const QString message = ws->boxes.calls.first().prompt;
        QVERIFY2(message.startsWith(dialog.chkMore[i]->text() + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(rule), qPrintable(message));
        QCOMPARE(QApplication::focusWidget(), dialog.txtMore[i]);
        QCOMPARE(ws->original->dcmViewer->Images().Item(2)->Attributes().Item(8, frmMore::kElements[i]).ValueText(true), before);
    }

    // OK of the single-element dialog adds nothing that breaks the element's type.
    void changeOkRefusesAValueThatBreaksItsType_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("vr"); // empty: not ticked
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("rule"); // empty: taken
        QTest::newRow("patient ID with a backslash") << "10" << "20" << "" << "a\\b" << "single value";
        QTest::newRow("date 31 February") << "8" << "20" << "" << "19620231" << "YYYYMMDD";
        QTest::newRow("UID with a letter") << "20" << "d" << "" << "1.2.x" << "UID";
        QTest::newRow("number that is none") << "28" << "1050" << "" << "abc" << "number";
        QTest::newRow("LO of 65 with the VR given") << "8" << "1080" << "LO" << QString(65, QLatin1Char('d')) << "64 characters";
        QTest::newRow("patient name") << "10" << "10" << "" << "Doe^John" << "";
        QTest::newRow("several window centres") << "28" << "1050" << "" << "40\\400" << "";
    }
    void changeOkRefusesAValueThatBreaksItsType() {
        QFETCH(QString, group);
        QFETCH(QString, element);
        QFETCH(QString, vr);
        QFETCH(QString, value);
        QFETCH(QString, rule);
        ws->open(1, 0, 0);
        const QPoint p = Workspace::pointOn(ws->original->dcmViewer, 1);
        frmChange dialog(ws->main, ws->original->dcmViewer, p.x(), p.y());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const ViewerImagePtr image = dialog.TargetImage();
        QVERIFY(image);
        const long g = group.toLong(nullptr, 16);
        const long e = element.toLong(nullptr, 16);
        const QString before = image->Attributes().Item(g, e).ValueText(true);
        // The value first: before group and element name the element, nothing is refused
        // while typing, so OK sees what was typed.
        for (const auto &[index, text] : {std::pair{3, value}, {1, group}, {2, element}, {4, vr}}) {
            clickInto(dialog.txtEntry[size_t(index)]);
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
        if (!vr.isEmpty())
            QTest::mouseClick(dialog.chkType, Qt::LeftButton, {}, QPoint(4, dialog.chkType->height() / 2));
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        if (rule.isEmpty()) {
            QVERIFY(ws->boxes.calls.isEmpty());
            QCOMPARE(image->Attributes().Item(g, e).ValueText(true), value);
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(ws->boxes.calls.size(), 1);
        const QString message = ws->boxes.calls.first().prompt;
        QVERIFY2(message.startsWith(QStringLiteral("Value: ")), qPrintable(message));
        QVERIFY2(message.contains(rule), qPrintable(message));
        QCOMPARE(image->Attributes().Item(g, e).ValueText(true), before);
    }

    // Once group and element name the element, a value pasted into the value field that
    // breaks its type is refused, naming the field.
    void changeValueFieldRefusesAPasteThatBreaksTheType() {
        ws->open(1, 0, 0);
        const QPoint p = Workspace::pointOn(ws->original->dcmViewer, 1);
        frmChange dialog(ws->main, ws->original->dcmViewer, p.x(), p.y());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        for (const auto &[index, text] : {std::pair{1, QStringLiteral("10")}, {2, QStringLiteral("20")}}) {
            clickInto(dialog.txtEntry[size_t(index)]);
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
        clickInto(dialog.txtEntry[3]);
        QGuiApplication::clipboard()->setText(QStringLiteral("ID-1\\ID-2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(dialog.txtEntry[3]->text(), QString());
        QCOMPARE(ws->boxes.calls.size(), 1);
        QVERIFY2(ws->boxes.calls.first().prompt.startsWith(QStringLiteral("Value: ")), qPrintable(ws->boxes.calls.first().prompt));
        QVERIFY(ws->boxes.calls.first().prompt.contains(QStringLiteral("single value")));
    }
};

QTEST_MAIN(TestTypedFields)
#include "tst_typedfields.moc"
