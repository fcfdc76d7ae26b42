// The date picker with check box: a value or Null, and one Change per change of the value.
#include "platform/DatePicker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QtTest>

// Each test builds its own DatePicker. Tests that need a locale set the default locale only around
// the constructor and restore C right after, because the picker fixes its display format when it
// is created.
class tst_datepicker : public QObject {
    Q_OBJECT
private slots:
    void startsNull() {
        DatePicker d;
        QVERIFY(d.isNull());
        QVERIFY(!d.Value().isValid());
        // Null shows as an unticked box with the date field disabled.
        QVERIFY(!d.dateEdit()->isEnabled());
    }

    void setValue_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("date") << QVariant(QDate(1970, 5, 17)) << QVariant(QDate(1970, 5, 17));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2001, 2, 3), QTime(4, 5)))
                                       << QVariant(QDate(2001, 2, 3));
        QTest::newRow("null") << QVariant() << QVariant();
        QTest::newRow("invalid date") << QVariant(QDate()) << QVariant();
        QTest::newRow("text is no date") << QVariant(QString("19700517")) << QVariant();
        // Non-date variants, digit-only text and dates before the field's earliest date all end as
        // Null rather than raising.
        QTest::newRow("before the first date shown") << QVariant(QDate(1200, 1, 1)) << QVariant();
    }
    void setValue() {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        DatePicker d;
        // Starting from a value makes each Null row check that setValue clears the tick, not
        // merely that nothing changed.
        d.setValue(QDate(1999, 9, 9)); // start ticked, so Null must untick
        d.setValue(value);
        QCOMPARE(d.Value(), expected);
        // Null, an unticked box and a disabled date field always go together.
        QCOMPARE(d.isNull(), !expected.isValid());
        QCOMPARE(d.dateEdit()->isEnabled(), expected.isValid());
    }

    void changeOncePerValueChange() {
        DatePicker d;
        QSignalSpy changes(&d, &DatePicker::Change);
        d.setValue(QDate(2020, 1, 2));
        QCOMPARE(changes.count(), 1); // ticking and the new date are one change
        // Setting the same date again raises no Change.
        d.setValue(QDate(2020, 1, 2));
        QCOMPARE(changes.count(), 1);
        // Editing the date field directly counts as a change of the value, just like setValue.
        d.dateEdit()->setDate(QDate(2020, 1, 3));
        QCOMPARE(changes.count(), 2);
        d.setValue(QVariant());
        QCOMPARE(changes.count(), 3);
        d.setValue(QVariant());
        QCOMPARE(changes.count(), 3);
        // Unticked, the date part keeps its date and ticking brings it back.
        QCOMPARE(d.date(), QDate(2020, 1, 3));
        d.dateEdit()->setDate(QDate(2020, 1, 4)); // while unticked the value stays Null
        QCOMPARE(changes.count(), 3);
        // Ticking again makes the kept date the value, with one Change. Change therefore counts
        // changes of the value, not edits of the date behind an unticked box.
        d.setChecked(true);
        QCOMPARE(changes.count(), 4);
        QCOMPARE(d.Value(), QVariant(QDate(2020, 1, 4)));
    }

    void operatorTicksTheBox() {
        DatePicker d;
        // The picker must be shown and exposed for the mouse event to reach the check box.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QSignalSpy changes(&d, &DatePicker::Change);
        QTest::mouseClick(d.checkBox(), Qt::LeftButton, {}, d.checkBox()->rect().center());
        QVERIFY(!d.isNull());
        // A tick by mouse takes whatever date the date part holds, so the value equals date().
        QCOMPARE(d.Value(), QVariant(d.date()));
        QCOMPARE(changes.count(), 1);
        QTest::mouseClick(d.checkBox(), Qt::LeftButton, {}, d.checkBox()->rect().center());
        QVERIFY(d.isNull());
        QCOMPARE(changes.count(), 2);
    }

    // Dates typed by the operator into the field that has the focus give exactly the typed
    // date, in the numeric format of the locale.
    void typedDates_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        QTest::addColumn<QString>("shown");
        // start is the date shown before typing. The check at the end accepts only its day and
        // month, or the typed ones.
        const QDate today(2026, 12, 12);
        QTest::newRow("German with dots") << "de_DE" << today << "03.11.1962" << QDate(1962, 11, 3) << "03.11.1962";
        QTest::newRow("German digits only") << "de_DE" << today << "03111962" << QDate(1962, 11, 3) << "03.11.1962";
        QTest::newRow("German short day") << "de_DE" << today << "3.11.1962" << QDate(1962, 11, 3) << "03.11.1962";
        QTest::newRow("German single digits") << "de_DE" << today << "3.4.1962" << QDate(1962, 4, 3) << "03.04.1962";
        // The start month is shorter than the typed day. The day is typed first, so the field must
        // not clamp it to the start month's length.
        QTest::newRow("German day beyond the shown month") << "de_DE" << QDate(2021, 2, 10) << "31.01.1980"
                                                           << QDate(1980, 1, 31) << "31.01.1980";
        // The start year is no leap year, so the typed day 29 must survive until the year is
        // typed.
        QTest::newRow("German leap day") << "de_DE" << QDate(2021, 2, 10) << "29.02.1980" << QDate(1980, 2, 29)
                                         << "29.02.1980";
        // A two-digit year is taken when the operator leaves the field.
        QTest::newRow("German two-digit year") << "de_DE" << today << "03.11.62\t" << QDate(1962, 11, 3) << "03.11.1962";
        // In the C locale, dots are accepted as separators while the field shows slashes.
        QTest::newRow("C locale with dots") << "C" << today << "14.03.1980" << QDate(1980, 3, 14) << "14/03/1980";
        QTest::newRow("C locale digits only") << "C" << today << "14031980" << QDate(1980, 3, 14) << "14/03/1980";
        QTest::newRow("US order") << "en_US" << today << "03/14/1980" << QDate(1980, 3, 14) << "03/14/1980";
        QTest::newRow("US digits only") << "en_US" << today << "03141980" << QDate(1980, 3, 14) << "03/14/1980";
        QTest::newRow("British") << "en_GB" << today << "14.03.1980" << QDate(1980, 3, 14) << "14/03/1980";
    }
    void typedDates() {
        QFETCH(QString, locale);
        QFETCH(QDate, start);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        QFETCH(QString, shown);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto &before = *new QLineEdit(&window); // the field the operator comes from
        // The default locale is set only around construction; the rest of the test runs in C.
        QLocale::setDefault(QLocale(locale));
        auto &d = *new DatePicker(&window);
        QLocale::setDefault(QLocale::c());
        layout->addWidget(&before);
        layout->addWidget(&d);
        window.show();
        // The window must be active for keyboard focus to follow the Tab key.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        d.setValue(start);
        QList<QDate> seen;
        // Records every date the field passes through while typing, for the check at the end.
        connect(d.dateEdit(), &QDateEdit::dateChanged, this, [&seen](QDate date) { seen << date; });
        before.setFocus();
        // Enters by Tab from the line edit, as an operator would, rather than by calling setFocus
        // on the picker.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), d.dateEdit());
        // A trailing tab in the data means the date is only taken on leaving the field. The tab is
        // stripped before typing; remove changes the fetched copy in place.
        const bool leaves = typed.endsWith(QLatin1Char('\t'));
        QTest::keyClicks(QApplication::focusWidget(), typed.remove(QLatin1Char('\t')));
        QCOMPARE(QApplication::focusWidget(), d.dateEdit()); // no typed digit moves the focus
        // For a two-digit year the intermediate text is not checked, since the year is only
        // completed on leaving the field.
        if (!leaves) {
            QCOMPARE(d.Value(), QVariant(expected));
            QCOMPARE(d.dateEdit()->text(), shown);
        }
        // Tab leaves the date as typed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(d.Value(), QVariant(expected));
        QCOMPARE(d.dateEdit()->text(), shown);
        // On the way, only a day, month and year that were typed were ever shown.
        for (const QDate &date : seen) {
            // Day and month must each come from the start date or the typed date. A day rolled
            // over into a following month, for example, fails here.
            const bool typedDay = date.day() == expected.day() || date.day() == start.day();
            const bool typedMonth = date.month() == expected.month() || date.month() == start.month();
            QVERIFY2(typedDay && typedMonth, qPrintable(date.toString(Qt::ISODate)));
        }
    }

    // A typed date that does not exist, or one after today where the field refuses such
    // dates, is never taken as another date: the date before comes back, marked, and the
    // owner is told what was typed. The mark goes with the next date taken.
    void refusedTypedDates_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("noFuture");
        QTest::addColumn<QString>("shown"); // what EntryRefused names
        QTest::addColumn<int>("why");
        // Computed from the current date, so the after-today row stays in the future whenever the
        // tests run.
        const int nextYear = QDate::currentDate().year() + 1;
        QTest::newRow("31 February") << "31.02.1962" << false << "31.02.1962" << int(DatePicker::Refusal::NoSuchDate);
        // Only the day is typed before Tab leaves the field. The month and year come from the
        // start date, and the named text combines them.
        QTest::newRow("day only, 31 into February") << "31\t" << false << "31.02.2023" << int(DatePicker::Refusal::NoSuchDate);
        // With digits only, EntryRefused still names the month 13 in the dotted form.
        QTest::newRow("month 13, digits only") << "15131970" << false << "15.13.1970" << int(DatePicker::Refusal::NoSuchDate);
        QTest::newRow("after today") << QStringLiteral("01.06.%1").arg(nextYear) << true
                                     << QStringLiteral("01.06.%1").arg(nextYear) << int(DatePicker::Refusal::AfterToday);
    }
    void refusedTypedDates() {
        QFETCH(QString, typed);
        QFETCH(bool, noFuture);
        QFETCH(QString, shown);
        QFETCH(int, why);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        DatePicker d;
        QLocale::setDefault(QLocale::c());
        // The after-today refusal is switched on only for the row that tests it.
        d.setRefusesDatesAfterToday(noFuture);
        const QDate start(2023, 2, 14);
        d.setValue(start);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QSignalSpy refused(&d, &DatePicker::EntryRefused);
        auto *text = d.dateEdit()->findChild<QLineEdit *>();
        // Clicking a few pixels into the text lands on the day section, so typing starts with the
        // day.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->contentsRect().left() + 4, text->height() / 2));
        QCOMPARE(QApplication::focusWidget(), d.dateEdit());
        const bool leaves = typed.endsWith(QLatin1Char('\t'));
        // QString(typed) strips the tab from a copy, leaving the fetched value as it was.
        QTest::keyClicks(QApplication::focusWidget(), QString(typed).remove(QLatin1Char('\t')));
        if (leaves)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The refused entry leaves the value at the start date, and HoldsRefusedEntry marks it.
        QCOMPARE(d.Value(), QVariant(start));
        QVERIFY(d.HoldsRefusedEntry());
        QCOMPARE(refused.count(), 1);
        // The signal carries the text as typed and the Refusal reason, read from its QVariant with
        // value<>().
        QCOMPARE(refused.first().at(0).toString(), shown);
        QCOMPARE(int(refused.first().at(1).value<DatePicker::Refusal>()), why);
        // The next date taken ends the mark.
        d.setValue(QDate(1970, 1, 2));
        QVERIFY(!d.HoldsRefusedEntry());
        // Taking a new date clears the mark without another EntryRefused.
        QCOMPARE(refused.count(), 1);
    }

    // A click on the year places the typing there.
    void typingStartsAtTheClickedSection() {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        DatePicker d;
        QLocale::setDefault(QLocale::c());
        d.setValue(QDate(2026, 12, 12));
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QDateEdit *edit = d.dateEdit();
        auto *text = edit->findChild<QLineEdit *>();
        QVERIFY(text);
        // Offsets past the day, the month and the first two year digits in the field's own font,
        // landing inside the year section.
        const int x = text->contentsRect().left() + 2 + text->fontMetrics().horizontalAdvance(QStringLiteral("12.12.20"));
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
        QCOMPARE(QApplication::focusWidget(), edit);
        // The section must be the year before typing, or the four digits would go into the day.
        QCOMPARE(edit->currentSection(), QDateTimeEdit::YearSection);
        QTest::keyClicks(QApplication::focusWidget(), "1962");
        // The four digits replace only the year; day and month stay.
        QCOMPARE(d.Value(), QVariant(QDate(1962, 12, 12)));
    }

    void numericFormatOfTheLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("format");
        QTest::newRow("German") << "de_DE" << "dd.MM.yyyy";
        QTest::newRow("US") << "en_US" << "MM/dd/yyyy";
        QTest::newRow("British") << "en_GB" << "dd/MM/yyyy";
        QTest::newRow("C") << "C" << "dd/MM/yyyy";
        // The picker follows each locale's own numeric order, with four-digit years and two-digit
        // day and month in every case.
        QTest::newRow("ISO order") << "sv_SE" << "yyyy-MM-dd";
    }
    void numericFormatOfTheLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, format);
        QLocale::setDefault(QLocale(locale));
        DatePicker d;
        QLocale::setDefault(QLocale::c());
        QCOMPARE(d.dateEdit()->displayFormat(), format);
    }
};

QTEST_MAIN(tst_datepicker)
#include "tst_datepicker.moc"
