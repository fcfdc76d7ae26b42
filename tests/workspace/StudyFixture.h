#pragma once
// A workspace for the mouse and editing tests: the main window with the original-study
// window and two new-study windows, each holding generated images, and a small language
// for writing marks and clicks down.
//
// Marks of a viewer as text, one letter per image: R selected (width 2, red), B cut
// (width 2, blue), "." unmarked red, "b" unmarked but still blue.
//
// Clicks as text, blank separated: <window>:<kind><image>, window a, b (new studies 1, 2)
// or o (original); kind L plain left click, C Ctrl click, S Shift click, R right click,
// A Ctrl+A, K<shift> the A key with that shift state. Image 0 is a point beside the images.
#include "TestImages.h"
#include "TestSupport.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "workspace/StudyForm.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyMouse.h"
#include "workspace/StudyOps.h"
#include "workspace/frmOriginal.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QtTest>

#include <memory>

namespace StudyFixture {

inline QString marks(const DicomViewer *viewer) {
    QString text;
    for (const ViewerImagePtr &image : viewer->Images()) {
        const bool blue = image->BorderColour() == Dicom::Blue;
        if (image->BorderWidth() == 2)
            text += blue ? QLatin1Char('B') : image->BorderColour() == Dicom::Red ? QLatin1Char('R') : QLatin1Char('?');
        else if (image->BorderWidth() == 0)
            text += blue ? QLatin1Char('b') : QLatin1Char('.');
        else
            text += QLatin1Char('?');
    }
    return text;
}

inline void setMarks(DicomViewer *viewer, const QString &text) {
    ImageCollection &images = viewer->Images();
    QCOMPARE_EQ(int(text.size()), images.Count());
    for (int i = 1; i <= images.Count(); ++i) {
        const QChar c = text.at(i - 1);
        images.Item(i)->setBorderColour(c == QLatin1Char('B') || c == QLatin1Char('b') ? Dicom::Blue : Dicom::Red);
        images.Item(i)->setBorderWidth(c == QLatin1Char('B') || c == QLatin1Char('R') ? 2 : 0);
    }
}

// A presentation state that refers to the image with that SOP Instance UID.
inline ViewerImagePtr makeState(const QString &referencedUid) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset *ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, TestImages::newUid().toLatin1().constData());
    ds->putAndInsertString(DCM_Modality, "PR");
    DcmItem *series = nullptr;
    ds->findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, series, -2);
    DcmItem *image = nullptr;
    series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, image, -2);
    image->putAndInsertString(DCM_ReferencedSOPClassUID, UID_SecondaryCaptureImageStorage);
    image->putAndInsertString(DCM_ReferencedSOPInstanceUID, referencedUid.toLatin1().constData());
    return std::make_shared<ViewerImage>(std::move(file));
}

inline ViewerImagePtr makeImage(const QString &patient, int variant, const QString &comment = QString()) {
    TestImages::Elements elements{{DCM_PatientName, patient},
                                  {DCM_PatientID, QStringLiteral("ID-") + patient.section(QLatin1Char('^'), 0, 0)},
                                  {DCM_PatientSex, QStringLiteral("F")},
                                  {DCM_StudyDate, QStringLiteral("20240117")},
                                  {DCM_StudyInstanceUID, QStringLiteral("1.2.826.0.1.3680043.2.1143.7")}};
    if (!comment.isNull())
        elements.append({DcmTagKey(0x0032, 0x4000), comment});
    return TestImages::make(elements, variant, 64);
}

class Workspace {
public:
    Workspace() {
        ok = folder.installLanguageDb();
        folder.writeFile(QStringLiteral("Settings.ini"), "[Settings]\r\ntxtAlias=ARCHIVE\r\n");
        main = frmMain::Load();
        main->resize(1300, 950);
        main->show();
        ok = ok && QTest::qWaitForWindowExposed(main);
        for (QMdiSubWindow *w : main->mdiArea->subWindowList())
            w->hide(); // the search window
    }
    ~Workspace() {
        closeWindows();
        mnuMain::SetPopupMenuHandler({});
        frmMain::Unload();
    }

    // Fresh windows: the original with `originalImages`, new studies a and b with the given
    // counts; the application state as at start, the Image items as designed.
    void open(int originalImages, int aImages, int bImages) {
        closeWindows();
        mnuMain::ResetState();
        auto &s = mnuMain::State();
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        s.MsgText[5] = QStringLiteral("Remove the selected images from this study?");
        for (QAction *item : {main->mnuCut, main->mnuPaste, main->mnuRemove, main->mnuCut2, main->mnuPaste2,
                              main->mnuRemove2, main->mnuChange2})
            item->setEnabled(false);
        main->mnuChange->setEnabled(true);
        popups = 0;
        choice = nullptr;
        mnuMain::SetPopupMenuHandler([this](QMenu *menu) {
            QCOMPARE_EQ(menu, main->mnuEdit);
            ++popups;
            if (QAction *chosen = std::exchange(choice, nullptr))
                chosen->trigger();
        });
        boxes.calls.clear();
        boxes.answers.clear();

        original = frmOriginal::Load();
        original->Show();
        s.OriginalOpen = true;
        s.WindowCount = 1;
        main->NewStudyForm();
        main->NewStudyForm();
        a = b = nullptr;
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (form->txtNum->text() == QLatin1String("1"))
                a = form;
            if (form->txtNum->text() == QLatin1String("2"))
                b = form;
        }
        fill(original, originalImages, QStringLiteral("ORIGINAL^ERIKA"));
        fill(a, aImages, QStringLiteral("ALPHA^ANNA"));
        fill(b, bImages, QStringLiteral("BETA^BERTA"));
        main->mnuAlign_Click();
        QCoreApplication::processEvents();
    }

    void fill(StudyForm *form, int count, const QString &patient) {
        for (int i = 0; i < count; ++i)
            form->dcmViewer->Images().Add(makeImage(patient, i));
        mnuMain::Sort(form->dcmViewer, 1);
    }

    void closeWindows() {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (form->subWindow())
                delete form->subWindow();
            else
                delete form;
        }
    }

    StudyForm *window(QChar letter) const {
        return letter == QLatin1Char('a') ? a : letter == QLatin1Char('b') ? b : static_cast<StudyForm *>(original);
    }

    // Turns the mouse wheel over the viewer by that many notches (positive: down).
    static void wheel(DicomViewer *viewer, int notches) {
        const QPointF at = QRectF(viewer->rect()).center();
        QWheelEvent e(at, viewer->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer, &e);
    }

    // Scrolls the viewer with the wheel, as the operator does, until the centre of image
    // `index` is in sight; false when the wheel does not get it there.
    static bool scrollTo(DicomViewer *viewer, int index) {
        for (int turn = 0; turn < 2000; ++turn) {
            const QPoint centre = viewer->TileRect(index).center();
            if (viewer->rect().contains(centre) && viewer->childAt(centre) == nullptr)
                return true;
            const int before = viewer->ScrollOffset();
            wheel(viewer, centre.y() < 0 ? -1 : 1);
            if (viewer->ScrollOffset() == before)
                return false;
        }
        return false;
    }

    // A point of the viewer on image `index` (scrolled into sight), or beside the images for 0.
    static QPoint pointOn(DicomViewer *viewer, int index) {
        if (index > 0) {
            scrollTo(viewer, index);
            return viewer->TileRect(index).center();
        }
        const QPoint corner(viewer->width() - 3, viewer->height() - 3);
        return corner;
    }

    // Runs clicks written as described above, each released where it was pressed.
    void run(const QString &steps) {
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            StudyForm *form = window(step.at(0));
            const QChar kind = step.at(2);
            const int number = step.mid(3).toInt();
            if (kind == QLatin1Char('A')) {
                form->dcmViewer_KeyDown(65, Dicom::CtrlMask);
                continue;
            }
            if (kind == QLatin1Char('K')) {
                form->dcmViewer_KeyDown(65, qint16(number));
                continue;
            }
            const QPoint p = pointOn(form->dcmViewer, number);
            QVERIFY2(form->dcmViewer->ImageIndexAt(p.x(), p.y()) == number, qPrintable(step));
            const qint16 button = kind == QLatin1Char('R') ? Dicom::RightButton : Dicom::LeftButton;
            const qint16 shift = kind == QLatin1Char('C') ? Dicom::CtrlMask : kind == QLatin1Char('S') ? Dicom::ShiftMask : 0;
            form->dcmViewer_MouseDown(button, shift, p.x(), p.y());
            if (form->dcmViewer->IsDragging())
                form->dcmViewer->EndDragAt(form->dcmViewer, p.x(), p.y());
        }
    }

    TestSupport::ProgramFolder folder;
    TestSupport::MessageBoxes boxes;
    bool ok = false;
    frmMain *main = nullptr;
    frmOriginal *original = nullptr;
    StudyForm *a = nullptr;
    StudyForm *b = nullptr;
    int popups = 0;
    QAction *choice = nullptr; // the command chosen from the next context pop-up
};

} // namespace StudyFixture
