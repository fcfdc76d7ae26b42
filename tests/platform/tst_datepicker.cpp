// The date picker with check box: a value or Null, and one Change per change of the value.
#include "platform/DatePicker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QSignalSpy>
#include <QtTest>

class tst_datepicker : public QObject {
    Q_OBJECT
private slots:
    void startsNull() {
        DatePicker d;
        QVERIFY(d.isNull());
        QVERIFY(!d.Value().isValid());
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
        QTest::newRow("before the first date shown") << QVariant(QDate(1200, 1, 1)) << QVariant();
    }
    void setValue() {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        DatePicker d;
        d.setValue(QDate(1999, 9, 9)); // start ticked, so Null must untick
        d.setValue(value);
        QCOMPARE(d.Value(), expected);
        QCOMPARE(d.isNull(), !expected.isValid());
        QCOMPARE(d.dateEdit()->isEnabled(), expected.isValid());
    }

    void changeOncePerValueChange() {
        DatePicker d;
        QSignalSpy changes(&d, &DatePicker::Change);
        d.setValue(QDate(2020, 1, 2));
        QCOMPARE(changes.count(), 1); // ticking and the new date are one change
        d.setValue(QDate(2020, 1, 2));
        QCOMPARE(changes.count(), 1);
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
        d.setChecked(true);
        QCOMPARE(changes.count(), 4);
        QCOMPARE(d.Value(), QVariant(QDate(2020, 1, 4)));
    }

    void operatorTicksTheBox() {
        DatePicker d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QSignalSpy changes(&d, &DatePicker::Change);
        QTest::mouseClick(d.checkBox(), Qt::LeftButton, {}, d.checkBox()->rect().center());
        QVERIFY(!d.isNull());
        QCOMPARE(d.Value(), QVariant(d.date()));
        QCOMPARE(changes.count(), 1);
        QTest::mouseClick(d.checkBox(), Qt::LeftButton, {}, d.checkBox()->rect().center());
        QVERIFY(d.isNull());
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_MAIN(tst_datepicker)
#include "tst_datepicker.moc"
