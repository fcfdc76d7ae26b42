#include <QtTest>
class TestDicomNetwork : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_MAIN(TestDicomNetwork)
#include "test_dicom_network.moc"
