// The further-attributes dialog (rows read from the first image, what Save writes into every
// image of the original study and what Cancel leaves alone, images that differ) and the
// single-element dialog (required fields, hexadecimal group and element, the image under the
// recorded point, failures that keep the dialog open).
#include "TestImages.h"
#include "TestSupport.h"

#include "dicom/DicomViewer.h"
#include "frame/mnuMain.h"
#include "workspace/frmChange.h"
#include "workspace/frmMore.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <dcmtk/dcmdata/dctk.h>

#include <QTimer>
#include <QtTest>

#include <memory>
#include <sstream>

using namespace TestSupport;
using TestImages::Elements;
// Registers the element lists as a metatype so that QTest::addColumn<Elements> and QFETCH can
// carry them as a column of the data-driven rows.
Q_DECLARE_METATYPE(Elements)

namespace {
// Text that element() returns for a missing element, so a test can tell an absent element from one
// that is present with an empty value: "ticked empty row" expects "" where an untouched absent row
// expects this.
const QString kAbsent = QStringLiteral("<absent>");

// A program folder with the label database, and the state pointed at it.
struct Fixture {
    // Resets the shared mnuMain state first, so that settings an earlier test left behind
    // (VEZMode, ActiveViewer, the mouse point) cannot leak in; then points the label connection at
    // the freshly installed database, whose success lands in ok for the tests that check it.
    explicit Fixture(const QString &language = QStringLiteral("English")) {
        mnuMain::ResetState();
        ok = folder.installLanguageDb();
        mnuMain::State().Language = language;
        mnuMain::State().LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
    }
    // Reads Log/Error.txt as Latin-1 and splits it on CRLF with empty pieces dropped, so a missing
    // or empty log gives an empty list and each reported failure counts as one line.
    QStringList logLines() const {
        return QString::fromLatin1(folder.readFile(QStringLiteral("Log/Error.txt"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    ProgramFolder folder;
    // Records every message box raised while the fixture lives; tests read calls for its count,
    // style, title and prompt.
    MessageBoxes boxes;
    bool ok = false;
};

// An element's value as text, or <absent>.
QString element(const ViewerImagePtr &image, long group, long elem) {
    // The group and element are plain numbers, so 8 and 0x1010 name 0008,1010, the station name.
    const AttributeItem item = image->Attributes().Item(group, elem);
    return item.Exists() ? item.ValueText(true) : kAbsent;
}

// Every element of the image's data set as text, to tell "unchanged".
QByteArray dataSetBytes(const ViewerImagePtr &image) {
    // Prints the whole DCMTK data set into a string, so two prints compare equal only when no
    // element was added, removed or changed.
    std::ostringstream out;
    image->fileFormat().getDataset()->print(out);
    return QByteArray::fromStdString(out.str());
}

// Loads the original-study form and adds one made image per list, numbered from 1 in Images(); the
// variant counts 0, 1, 2, so each image is made with its own variant.
frmOriginal *originalWith(const QList<Elements> &images) {
    frmOriginal *original = frmOriginal::Load();
    int variant = 0;
    for (const Elements &e : images)
        original->dcmViewer->Images().Add(TestImages::make(e, variant++, 16));
    return original;
}

// The six rows of the further-attributes dialog in row order 0 to 5, all filled; the study time
// "103000" is shown as "10:30:00", and index 3 (station) and index 2 (institution) are the ones
// moreImagesThatDiffer alters.
const Elements kFull = {{DCM_Modality, "CT"},
                        {DCM_ReferringPhysicianName, "Doe^Jane"},
                        {DCM_InstitutionName, "St. Mary"},
                        {DCM_StationName, "CT01"},
                        {DCM_AdmittingDiagnosesDescription, "Fracture\\Pain"},
                        {DCM_StudyTime, "103000"}};

// One character per row in chkMore order, '1' for ticked, so "110011" means only rows 2 and 3 are
// unticked.
QString ticks(const frmMore &dialog) {
    QString t;
    for (QCheckBox *box : dialog.chkMore)
        t += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return t;
}

// Runs `step` on the modal dialog about to open, at the first turn of its event loop.
void whenModal(std::function<void(QWidget *)> step) {
    // The call that opens a modal dialog blocks in its own event loop, so this must be called
    // before that call; the zero timer fires inside that loop, when the dialog is the active modal
    // widget. A step must cope with a null or foreign widget, which is why each caller uses
    // qobject_cast.
    QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

// The viewer laid out as 2 x 2 tiles of 200 x 200 pixels.
void layOut(DicomViewer *viewer) {
    // 400 by 400 pixels split into 2 by 2 tiles gives 200 by 200 tiles, and image 1 is shown in
    // the first tile. So the point (10,10) or (50,50) hits image 1, and with one image the point
    // (300,300) falls on an empty tile 4.
    viewer->resize(400, 400);
    viewer->setTileRows(2);
    viewer->setTileColumns(2);
    viewer->setFirstShownIndex(1);
}

// Stores the viewer and point in the shared state that frmChange::ShowModal uses to find its
// target image, as changeTargetsImageUnderPoint checks.
void recordPoint(DicomViewer *viewer, const QPoint &p) {
    mnuMain::State().ActiveViewer = viewer;
    mnuMain::State().LastMouseX = p.x();
    mnuMain::State().LastMouseY = p.y();
}

// The Base role is the field's background; tests compare it with QColor(255, 0, 0) to see which
// fields were marked as required.
QColor baseColour(const QLineEdit *field) { return field->palette().color(QPalette::Base); }
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name, which is then run once per row.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row; it deletes every form still listed as loaded,
    // such as the frmOriginal that frmOriginal::Load creates and no test deletes, so the next test
    // starts without them.
    void cleanup() {
        for (StudyForm *form : StudyForm::LoadedForms())
            delete form;
    }

    // ---- further-attributes dialog: load ------------------------------------------------

    void moreRowsFromFirstImage_data() {
        QTest::addColumn<Elements>("first");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("ticked");
        // A row is ticked only where the first image has a non-empty value, so all six filled
        // gives "111111".
        QTest::newRow("all six present") << kFull
                                         << QStringList{"CT", "Doe^Jane", "St. Mary", "CT01", "Fracture\\Pain", "10:30:00"}
                                         << "111111";
        // An empty list still shows CR as the modality, so the made image carries a modality of
        // its own; the other five rows are empty and stay unticked.
        QTest::newRow("only the modality") << Elements{} << QStringList{"CR", "", "", "", "", ""} << "100000";
        // A modality that is present but empty is left unticked, like an absent one.
        QTest::newRow("empty modality, station present")
            << Elements{{DCM_Modality, ""}, {DCM_StationName, "US2"}} << QStringList{"", "", "", "US2", "", ""} << "000100";
    }
    void moreRowsFromFirstImage() {
        QFETCH(Elements, first);
        QFETCH(QStringList, texts);
        QFETCH(QString, ticked);
        Fixture f;
        QVERIFY(f.ok);
        // The second image holds other values: only the first image's are shown.
        frmOriginal *original = originalWith({first});
        frmMore dialog(original);
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(dialog.txtMore[k]->text(), texts[k]);
            // A text field is enabled exactly when its row is ticked.
            QCOMPARE(dialog.txtMore[k]->isEnabled(), dialog.chkMore[k]->isChecked());
            QVERIFY(dialog.lblDiffers[k]->isHidden());
        }
        QCOMPARE(ticks(dialog), ticked);
        QVERIFY(f.boxes.calls.isEmpty());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("More"));
        // After the dialog has read its labels, the label connection reports state 0 again.
        QCOMPARE(mnuMain::State().LangConnection.State(), 0);
    }

    void moreCheckBoxEnablesItsText() {
        Fixture f;
        frmMore dialog(originalWith({kFull}));
        // Unticking in code disables the field; a real mouse click re-ticks it and enables it
        // again, so enabling follows the box however it is toggled.
        dialog.chkMore[2]->setChecked(false);
        QVERIFY(!dialog.txtMore[2]->isEnabled());
        QTest::mouseClick(dialog.chkMore[2], Qt::LeftButton);
        QVERIFY(dialog.chkMore[2]->isChecked());
        QVERIFY(dialog.txtMore[2]->isEnabled());
    }

    void moreSiteOptionUnticksEveryRow() {
        Fixture f;
        // With VEZMode at 1, every row starts unticked and disabled, while the texts are still
        // filled from the first image.
        mnuMain::State().VEZMode = 1;
        frmMore dialog(originalWith({kFull}));
        QCOMPARE(ticks(dialog), QStringLiteral("000000"));
        QCOMPARE(dialog.txtMore[1]->text(), QStringLiteral("Doe^Jane"));
        for (QLineEdit *text : dialog.txtMore)
            QVERIFY(!text->isEnabled());
    }

    void moreLabelsInGerman() {
        // The Fixture language chooses which label set the dialog's title, buttons and row
        // captions are read from.
        Fixture f(QStringLiteral("Deutsch"));
        QVERIFY(f.ok);
        frmMore dialog(originalWith({kFull}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Weitere"));
        QCOMPARE(dialog.cmdSave->text(), QStringLiteral("Speichern"));
        QCOMPARE(dialog.cmdCancel->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(dialog.chkMore[0]->text(), QStringLiteral("Modalität"));
        QCOMPARE(dialog.chkMore[5]->text(), QStringLiteral("Studienzeit"));
        QVERIFY(f.boxes.calls.isEmpty());
    }

    void moreWithoutImagesReportsEachRow() {
        Fixture f;
        // With no images, the fetch of the first image fails once and each of the six rows fails
        // once, giving seven critical boxes and seven log lines; the load still finishes, with all
        // rows empty and unticked.
        frmOriginal *original = frmOriginal::Load();
        frmMore dialog(original);
        // The fetch of the first image and the six rows: each reported, the load goes on.
        QCOMPARE(f.boxes.calls.size(), 7);
        for (const MsgBoxCall &call : f.boxes.calls) {
            QCOMPARE(call.style, MsgBoxStyle::vbCritical);
            QCOMPARE(call.title, QStringLiteral("Vantrel"));
        }
        const QStringList log = f.logLines();
        QCOMPARE(log.size(), 7);
        for (const QString &line : log)
            QVERIFY2(line.endsWith(QStringLiteral(" - fmrMore_Load - Ready")), qPrintable(line));
        QCOMPARE(ticks(dialog), QStringLiteral("000000"));
        for (QLineEdit *text : dialog.txtMore)
            QVERIFY(text->text().isEmpty());
        // Cleared so that only a box raised by Save would be counted; Save with no images accepts
        // quietly.
        f.boxes.calls.clear();
        dialog.show();
        QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
        QVERIFY(f.boxes.calls.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // ---- further-attributes dialog: save and cancel -------------------------------------

    // Operator actions: "k=text" ticks row k and types the text, "k-" unticks row k,
    // "k+" ticks row k. Expected: the six elements in every image afterwards.
    void moreSaveWritesTickedRowsIntoEveryImage_data() {
        QTest::addColumn<Elements>("images");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("expected");
        // Three of the six elements; the four-digit study time "0815" reads back as "08:15". In
        // the expected lists, kAbsent marks rows that are unticked because they are absent, and
        // they stay absent after Save.
        const Elements partial = {{DCM_Modality, "MR"}, {DCM_InstitutionName, "North"}, {DCM_StudyTime, "0815"}};
        QTest::newRow("edited row, others rewritten unchanged")
            << partial << QStringList{"2=South Clinic"}
            << QStringList{"MR", kAbsent, "South Clinic", kAbsent, kAbsent, "08:15"};
        // Modality is ticked and typed over with XX, then unticked; Save skips it, so MR remains.
        QTest::newRow("unticked row keeps its value although edited")
            << partial << QStringList{"0=XX", "0-"} << QStringList{"MR", kAbsent, "North", kAbsent, kAbsent, "08:15"};
        // Ticking the absent, empty station row makes Save create the element with empty text, so
        // "" is expected where the untouched row reads kAbsent.
        QTest::newRow("ticked empty row writes the empty text")
            << partial << QStringList{"3+"} << QStringList{"MR", kAbsent, "North", "", kAbsent, "08:15"};
        QTest::newRow("emptied row writes the empty text")
            << partial << QStringList{"2="} << QStringList{"MR", kAbsent, "", kAbsent, kAbsent, "08:15"};
        QTest::newRow("study time typed with colons")
            << partial << QStringList{"5=12:34:56"} << QStringList{"MR", kAbsent, "North", kAbsent, kAbsent, "12:34:56"};
        QTest::newRow("symptom with several values")
            << partial << QStringList{"4=Fever\\Cough\\Pain"}
            << QStringList{"MR", kAbsent, "North", kAbsent, "Fever\\Cough\\Pain", "08:15"};
    }
    void moreSaveWritesTickedRowsIntoEveryImage() {
        QFETCH(Elements, images);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, expected);
        Fixture f;
        // Three identical images, so no row is unticked for differing; every ticked row must reach
        // all three.
        frmOriginal *original = originalWith({images, images, images});
        frmMore dialog(original);
        dialog.show();
        // The first character is the row index k, the second the operation. For "2=South Clinic",
        // row 2 is ticked, its text is selected and deleted, and then "South Clinic" is typed key
        // by key; "2=" leaves the field empty.
        for (const QString &action : actions) {
            const int k = action.left(1).toInt();
            if (action.mid(1, 1) == QLatin1String("-")) {
                dialog.chkMore[k]->setChecked(false);
            } else {
                dialog.chkMore[k]->setChecked(true);
                if (action.mid(1, 1) == QLatin1String("=")) {
                    dialog.txtMore[k]->selectAll();
                    QTest::keyClick(dialog.txtMore[k], Qt::Key_Delete);
                    QTest::keyClicks(dialog.txtMore[k], action.mid(2));
                }
            }
        }
        QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(f.boxes.calls.isEmpty());
        // Images are numbered from 1; kElements[k] is the group-8 element number of row k.
        for (int n = 1; n <= 3; ++n) {
            const ViewerImagePtr image = original->dcmViewer->Images().Item(n);
            for (int k = 0; k < 6; ++k)
                QCOMPARE(element(image, 8, frmMore::kElements[k]), expected[k]);
        }
        // The symptom element holds several values separated by backslashes; when it exists, the
        // last image must carry it with the VR LO.
        const AttributeItem symptom = original->dcmViewer->Images().Item(3)->Attributes().Item(8, 0x1080);
        if (symptom.Exists())
            QCOMPARE(symptom.VR(), QStringLiteral("LO"));
    }

    void moreCancelWritesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("close box") << "close";
        QTest::newRow("Esc") << "esc";
    }
    void moreCancelWritesNothing() {
        QFETCH(QString, how);
        Fixture f;
        frmOriginal *original = originalWith({kFull, kFull});
        const QByteArray before1 = dataSetBytes(original->dcmViewer->Images().Item(1));
        const QByteArray before2 = dataSetBytes(original->dcmViewer->Images().Item(2));
        frmMore dialog(original);
        dialog.show();
        // Each dismissal follows a real edit and an unticking, so any write would show in the
        // comparison of the printed data sets.
        QTest::keyClicks(dialog.txtMore[2], "changed");
        dialog.chkMore[3]->setChecked(false);
        if (how == QLatin1String("esc")) {
            // The key goes where the operator's typing goes: the field that has the focus.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.txtMore[2]->setFocus();
            QCOMPARE(QApplication::focusWidget(), dialog.txtMore[2]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (how == QLatin1String("cancel"))
            QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Byte-equal prints of both images show that nothing was written, not even the unchanged
        // rows.
        QCOMPARE(dataSetBytes(original->dcmViewer->Images().Item(1)), before1);
        QCOMPARE(dataSetBytes(original->dcmViewer->Images().Item(2)), before2);
    }

    void moreEnterPressesSave() {
        Fixture f;
        frmOriginal *original = originalWith({kFull, kFull});
        frmMore dialog(original);
        dialog.show();
        // Return in a text field presses the default button, Save; the new station then appears in
        // image 2 as well, not only in the first image.
        QApplication::setActiveWindow(&dialog);
        dialog.txtMore[3]->setFocus();
        dialog.txtMore[3]->setText(QStringLiteral("CT09"));
        QTest::keyClick(dialog.txtMore[3], Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(element(original->dcmViewer->Images().Item(2), 8, 0x1010), QStringLiteral("CT09"));
    }

    // A row whose images differ starts unticked and marked, so an untouched Save does not
    // replace what the other images hold; ticking it writes the shown text into all.
    void moreImagesThatDiffer() {
        Fixture f;
        Elements second = kFull;
        // Image 2 differs in the station row (index 3), and image 3 lacks the institution row
        // (index 2); a missing element counts as differing.
        second[3].second = QStringLiteral("CT02"); // station
        Elements third = kFull;
        third.removeAt(2); // no institution
        frmOriginal *original = originalWith({kFull, second, third});
        {
            // Each dialog lives in its own braces, so it is destroyed before the images are read
            // and before the next dialog is opened.
            frmMore dialog(original);
            // Rows 2 and 3 start unticked and show their differs marker and the shared note; the
            // unchanged modality row shows no marker.
            QCOMPARE(ticks(dialog), QStringLiteral("110011"));
            QVERIFY(dialog.RowDiffers(2) && dialog.RowDiffers(3));
            QVERIFY(!dialog.lblDiffers[2]->isHidden() && !dialog.lblDiffers[3]->isHidden());
            QVERIFY(dialog.lblDiffers[0]->isHidden());
            QVERIFY(!dialog.lblDiffersNote->isHidden());
            QCOMPARE(dialog.txtMore[3]->text(), QStringLiteral("CT01")); // the first image's
            dialog.show();
            QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
        }
        const ImageCollection &images = original->dcmViewer->Images();
        // The untouched Save kept image 2's own station and left image 3 without an institution.
        QCOMPARE(element(images.Item(2), 8, 0x1010), QStringLiteral("CT02"));
        QCOMPARE(element(images.Item(3), 8, 0x0080), kAbsent);
        {
            frmMore dialog(original);
            dialog.show();
            // Ticking the differing station row writes the first image's CT01 into all three
            // images; the institution row stays unticked, so image 3 still lacks it.
            dialog.chkMore[3]->setChecked(true);
            QTest::mouseClick(dialog.cmdSave, Qt::LeftButton);
        }
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(element(images.Item(n), 8, 0x1010), QStringLiteral("CT01"));
        QCOMPARE(element(images.Item(3), 8, 0x0080), kAbsent);
        QVERIFY(f.boxes.calls.isEmpty());
    }

    void moreButtonOpensDialogWithoutOwner() {
        Fixture f;
        frmOriginal *original = originalWith({kFull});
        original->show();
        // Shared, so that the copy held by the timer's lambda and the test read the same result
        // after the modal loop ends.
        auto seen = std::make_shared<QString>();
        whenModal([seen](QWidget *w) {
            auto *dialog = qobject_cast<frmMore *>(w);
            *seen = dialog ? (dialog->parentWidget() ? QStringLiteral("owned") : dialog->txtMore[0]->text()) : QStringLiteral("none");
            if (dialog)
                QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        });
        // The click opens the dialog modally and returns only after the step has pressed Cancel;
        // afterwards no modal widget may remain.
        QTest::mouseClick(original->cmdMore, Qt::LeftButton);
        QCOMPARE(*seen, QStringLiteral("CT"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // ---- single-element dialog ----------------------------------------------------------

    void changeRequiredFields_data() {
        QTest::addColumn<QStringList>("texts"); // group, element, value, VR
        QTest::addColumn<bool>("typeTicked");
        // Digits of the txtEntry indices, counted from 1, expected to turn red after OK.
        QTest::addColumn<QString>("red");       // fields coloured red, by index
        // With chkType clear, the VR (field 4) is not required, so only fields 1 to 3 turn red.
        QTest::newRow("all empty") << QStringList{"", "", "", ""} << false << "123";
        QTest::newRow("all empty, type ticked") << QStringList{"", "", "", ""} << true << "1234";
        QTest::newRow("type ticked without VR") << QStringList{"10", "10", "X", ""} << true << "4";
        QTest::newRow("only the value missing") << QStringList{"10", "10", "", "LO"} << false << "3";
        QTest::newRow("VR not needed") << QStringList{"10", "10", "Doe^John", ""} << false << "";
        // A value made only of blanks passes the check.
        QTest::newRow("value of blanks counts as filled") << QStringList{"10", "10", "   ", ""} << false << "";
    }
    void changeRequiredFields() {
        QFETCH(QStringList, texts);
        QFETCH(bool, typeTicked);
        QFETCH(QString, red);
        Fixture f;
        frmStudy study;
        study.dcmViewer->Images().Add(TestImages::make({{DCM_PatientName, "Old^Name"}}, 0, 16));
        layOut(study.dcmViewer);
        // The point (10,10) lies in tile 1 under image 1, so the dialog has a target whenever the
        // fields pass.
        frmChange dialog(nullptr, study.dcmViewer, 10, 10);
        dialog.show();
        for (int i = 1; i <= 4; ++i)
            dialog.txtEntry[i]->setText(texts[i - 1]);
        dialog.chkType->setChecked(typeTicked);
        // The colour before OK, used as the colour of fields that are not marked.
        const QColor normal = baseColour(dialog.txtEntry[1]);
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(baseColour(dialog.txtEntry[i]), red.contains(QString::number(i)) ? QColor(255, 0, 0) : normal);
        QVERIFY(f.boxes.calls.isEmpty());
        QVERIFY(f.logLines().isEmpty());
        // Missing fields raise no box and no log line; the dialog simply stays open while any
        // field is red.
        QCOMPARE(dialog.isVisible(), !red.isEmpty());
        const ViewerImagePtr image = study.dcmViewer->Images().Item(1);
        if (red.isEmpty()) {
            // Written as typed; a name of blanks is a present, empty name (blanks pad a name).
            QCOMPARE(element(image, 0x10, 0x10), texts[2].trimmed());
        } else {
            // When a check fails, nothing is written and every typed text is kept.
            QCOMPARE(element(image, 0x10, 0x10), QStringLiteral("Old^Name"));
            for (int i = 1; i <= 4; ++i)
                QCOMPARE(dialog.txtEntry[i]->text(), texts[i - 1]);
        }
    }

    void changeRedFieldRecoversAtNextOk() {
        Fixture f;
        // No viewer and no point: only the field checks run, which stop OK here before any target
        // is needed.
        frmChange dialog(nullptr, nullptr, 0, 0);
        dialog.show();
        const QColor normal = baseColour(dialog.txtEntry[1]);
        dialog.chkType->setChecked(true);
        // The first OK, with everything empty and chkType ticked, turns field 4 red along with the
        // others.
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        QCOMPARE(baseColour(dialog.txtEntry[4]), QColor(255, 0, 0));
        dialog.txtEntry[1]->setText(QStringLiteral("8"));
        dialog.chkType->setChecked(false);
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        // The second OK recolours the required fields only: the group is now filled and turns back
        // to the normal colour, while the still-empty element stays red.
        QCOMPARE(baseColour(dialog.txtEntry[1]), normal);
        QCOMPARE(baseColour(dialog.txtEntry[2]), QColor(255, 0, 0));
        QCOMPARE(baseColour(dialog.txtEntry[4]), QColor(255, 0, 0)); // not required now: keeps its colour
        QVERIFY(f.boxes.calls.isEmpty());
    }

    void changeHexadecimalElement_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("elem");
        QTest::addColumn<QString>("vr");      // empty: chkType clear
        // When the conversion fails, exactly one error is expected and nothing is written.
        QTest::addColumn<int>("tagGroup");    // -1: the conversion or the check fails
        QTest::addColumn<int>("tagElement");
        // With chkType clear, the VR follows from the tag: PN for 0010,0010 and LO for 0008,0080.
        QTest::addColumn<QString>("expectedVR");
        QTest::newRow("10 10 is the patient name") << "10" << "10" << "" << 0x10 << 0x10 << "PN";
        // Leading zeros do not matter: "0008" and "8" give the same group.
        QTest::newRow("0008 and 8 are the same group") << "0008" << "80" << "" << 0x8 << 0x80 << "LO";
        QTest::newRow("lower-case digits") << "8" << "103e" << "" << 0x8 << 0x103E << "LO";
        QTest::newRow("VR used when ticked") << "0008" << "1080" << "LO" << 0x8 << 0x1080 << "LO";
        QTest::newRow("other VR when ticked") << "0008" << "1080" << "SH" << 0x8 << 0x1080 << "SH";
        // Only bare hexadecimal digits are accepted; a 0x prefix, a letter beyond F, a sign or a
        // leading blank each fail.
        QTest::newRow("prefix 0x") << "0x8" << "80" << "" << -1 << 0 << "";
        QTest::newRow("letter beyond F") << "G8" << "80" << "" << -1 << 0 << "";
        QTest::newRow("minus sign") << "-8" << "80" << "" << -1 << 0 << "";
        QTest::newRow("blank before digits") << " 8" << "80" << "" << -1 << 0 << "";
        QTest::newRow("too large for 32 bits") << "100000000" << "80" << "" << -1 << 0 << "";
        // Values that fit 32 bits but exceed FFFF fail too, as do the pixel-data element and the
        // file-meta group.
        QTest::newRow("group above FFFF") << "10010" << "10" << "" << -1 << 0 << "";
        QTest::newRow("pixel data") << "7FE0" << "0010" << "" << -1 << 0 << "";
        QTest::newRow("file meta group") << "0002" << "0010" << "" << -1 << 0 << "";
    }
    void changeHexadecimalElement() {
        QFETCH(QString, group);
        QFETCH(QString, elem);
        QFETCH(QString, vr);
        QFETCH(int, tagGroup);
        QFETCH(int, tagElement);
        QFETCH(QString, expectedVR);
        Fixture f;
        frmStudy study;
        study.dcmViewer->Images().Add(TestImages::make({}, 0, 16));
        layOut(study.dcmViewer);
        const ViewerImagePtr image = study.dcmViewer->Images().Item(1);
        const QByteArray before = dataSetBytes(image);
        // The point (50,50) lies in tile 1 under image 1.
        frmChange dialog(nullptr, study.dcmViewer, 50, 50);
        dialog.show();
        dialog.txtEntry[1]->setText(group);
        dialog.txtEntry[2]->setText(elem);
        dialog.txtEntry[3]->setText(QStringLiteral("Value 1"));
        // The VR field is filled even while chkType is clear, so the unticked rows prove it is
        // ignored: 0008,0080 must still get LO, not SH.
        dialog.txtEntry[4]->setText(vr.isEmpty() ? QStringLiteral("SH") : vr); // ignored while clear
        dialog.chkType->setChecked(!vr.isEmpty());
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        // A failure raises one critical box and one log line naming cmdOK_Click, keeps the dialog
        // open with its texts, leaves the data set byte-identical and keeps the image renderable.
        if (tagGroup < 0) {
            QCOMPARE(f.boxes.calls.size(), 1);
            QCOMPARE(f.boxes.calls[0].style, MsgBoxStyle::vbCritical);
            QCOMPARE(f.boxes.calls[0].title, QStringLiteral("Vantrel"));
            const QStringList log = f.logLines();
            QCOMPARE(log.size(), 1);
            QVERIFY(log[0].endsWith(QStringLiteral(" - Vantrel: Change Image Information - cmdOK_Click")));
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.txtEntry[1]->text(), group);
            QCOMPARE(dataSetBytes(image), before);
            QVERIFY(image->CanRender());
        } else {
            QVERIFY(f.boxes.calls.isEmpty());
            QVERIFY(!dialog.isVisible());
            // On success the dialog closes, and the element holds the typed value with the
            // expected VR.
            const AttributeItem item = image->Attributes().Item(tagGroup, tagElement);
            QCOMPARE(item.ValueText(true), QStringLiteral("Value 1"));
            QCOMPARE(item.VR(), expectedVR);
        }
    }

    // The image under the recorded point is changed, in whichever study window the point
    // was recorded; the others keep their element.
    void changeTargetsImageUnderPoint_data() {
        QTest::addColumn<bool>("inOriginal");
        QTest::newRow("original-study window") << true;
        QTest::newRow("new-study window") << false;
    }
    void changeTargetsImageUnderPoint() {
        QFETCH(bool, inOriginal);
        Fixture f;
        // Both viewers hold four images with the institution St. Mary, so every tile of the 2 by 2
        // layout is filled.
        frmOriginal *original = originalWith({kFull, kFull, kFull, kFull});
        frmStudy study;
        for (int i = 0; i < 4; ++i)
            study.dcmViewer->Images().Add(TestImages::make(kFull, i, 16));
        layOut(original->dcmViewer);
        layOut(study.dcmViewer);
        DicomViewer *clicked = inOriginal ? original->dcmViewer : study.dcmViewer;
        // The middle of tile 3, which, with image 1 shown first, holds image 3 of the chosen
        // viewer.
        recordPoint(clicked, clicked->TileRect(3).center());
        // Set to true only when OK closed the dialog, meaning the write succeeded.
        auto done = std::make_shared<bool>(false);
        whenModal([done](QWidget *w) {
            auto *dialog = qobject_cast<frmChange *>(w);
            if (!dialog)
                return;
            dialog->txtEntry[1]->setText(QStringLiteral("8"));
            dialog->txtEntry[2]->setText(QStringLiteral("80"));
            dialog->txtEntry[3]->setText(QStringLiteral("Changed"));
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            *done = !dialog->isVisible();
        });
        // Blocks until the step has pressed OK; the dialog finds its viewer and point in the state
        // stored by recordPoint.
        frmChange::ShowModal(nullptr);
        QVERIFY(*done);
        // Only image 3 of the clicked viewer changes; image 3 of the other viewer and every other
        // image keep St. Mary.
        for (DicomViewer *viewer : {original->dcmViewer, study.dcmViewer})
            for (int n = 1; n <= 4; ++n)
                QCOMPARE(element(viewer->Images().Item(n), 8, 0x80),
                         viewer == clicked && n == 3 ? QStringLiteral("Changed") : QStringLiteral("St. Mary"));
    }

    void changeWithoutImageUnderPoint_data() {
        QTest::addColumn<bool>("withViewer");
        QTest::newRow("point beside the images") << true;
        QTest::newRow("no viewer clicked yet") << false;
    }
    void changeWithoutImageUnderPoint() {
        QFETCH(bool, withViewer);
        Fixture f;
        frmStudy study;
        study.dcmViewer->Images().Add(TestImages::make({}, 0, 16));
        layOut(study.dcmViewer);
        // With the viewer, the point lands on empty tile 4; without it, there is nothing to look
        // in. Either way TargetImage is null.
        frmChange dialog(nullptr, withViewer ? study.dcmViewer : nullptr, 300, 300); // tile 4 is empty
        dialog.show();
        QVERIFY(!dialog.TargetImage());
        // Fields 1 to 3 filled with chkType clear pass the required check, so OK goes on and fails
        // for the lack of an image: one box whose prompt starts with "9 - ", one log line, the
        // dialog still open and the patient name still absent.
        for (int i = 1; i <= 3; ++i)
            dialog.txtEntry[i]->setText(QStringLiteral("10"));
        QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
        QCOMPARE(f.boxes.calls.size(), 1);
        QVERIFY(f.boxes.calls[0].prompt.startsWith(QStringLiteral("9 - ")));
        QCOMPARE(f.logLines().size(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(element(study.dcmViewer->Images().Item(1), 0x10, 0x10), kAbsent);
    }

    void changeCancelChangesNothing() {
        Fixture f;
        frmStudy study;
        study.dcmViewer->Images().Add(TestImages::make({}, 0, 16));
        layOut(study.dcmViewer);
        const QByteArray before = dataSetBytes(study.dcmViewer->Images().Item(1));
        frmChange dialog(nullptr, study.dcmViewer, 10, 10);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vantrel: Change Image Information"));
        // The point (10,10) picks image 1 as the target, compared as the same image pointer the
        // viewer returns.
        QCOMPARE(dialog.TargetImage(), study.dcmViewer->Images().Item(1));
        for (int i = 1; i <= 3; ++i)
            dialog.txtEntry[i]->setText(QStringLiteral("10"));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // As in moreCancelWritesNothing, Esc is sent to the focused field of the active window.
        dialog.txtEntry[2]->setFocus();
        QCOMPARE(QApplication::focusWidget(), dialog.txtEntry[2]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // closes like Cancel
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dataSetBytes(study.dcmViewer->Images().Item(1)), before);
    }

    void changeTabOrder() {
        frmChange dialog(nullptr, nullptr, 0, 0);
        // Tab runs from group to element, then to the VR before the value, then OK, Cancel and the
        // type box; no Fixture is needed because only widget order is checked.
        QList<QWidget *> expected{dialog.txtEntry[1], dialog.txtEntry[2], dialog.txtEntry[4], dialog.txtEntry[3],
                                  dialog.cmdOK,       dialog.cmdCancel,   dialog.chkType};
        // The next control that Tab reaches (labels take no focus).
        const auto nextTabStop = [](QWidget *w) {
            // Steps along the focus chain past widgets whose focus policy lacks TabFocus, such as
            // labels.
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        for (int i = 0; i + 1 < expected.size(); ++i)
            QCOMPARE(nextTabStop(expected[i]), expected[i + 1]);
        // OK is the default button, so Return in a field presses it.
        QVERIFY(dialog.cmdOK->isDefault());
    }
};

// Creates the application object and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
