// A tool, not a test: opens the main window with an original-study window holding six
// generated images and two new-study windows, arranged by Auto Align, so the windows can
// be looked at (screenshots under Xvfb). With "marks", marks are set through the mouse
// logic: two images of the original cut (blue), two of the first new study selected (red).
// With "many", the second new study holds 400 images, a range of them selected and the
// first new study's images cut; "many max" shows that window maximized.
//   show_study_windows <language.mdb> [English|Deutsch] [seconds] [marks|many [max]]
#include "TestImages.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "platform/AppInfo.h"
#include "workspace/StudyEdit.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyOps.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"
#include "workspace/mnuLabels.h"

#include <QApplication>
#include <QScreen>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: show_study_windows <language.mdb> [English|Deutsch] [seconds] [marks|many [max]]\n");
        return 2;
    }
    const QString language = args.value(2, QStringLiteral("English"));
    const int seconds = args.value(3, QStringLiteral("20")).toInt();
    const bool marks = args.value(4) == QLatin1String("marks");
    const bool many = args.value(4) == QLatin1String("many");

    QTemporaryDir folder;
    AppInfo::SetProgramFolder(folder.path());
    QFile::copy(args[1], QDir(folder.path()).filePath(QStringLiteral("language.mdb")));
    QFile ini(QDir(folder.path()).filePath(QStringLiteral("Settings.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\r\ntxtAlias=ARCHIVE\r\ncboLanguage=" + language.toLatin1() +
              "\r\n[GridNodes]\r\n1=ARCHIVE|ARCH|127.0.0.1|104\r\n2=CT Workstation|CTWS|10.0.0.2|104\r\n");
    ini.close();

    frmMain *main = frmMain::Load();
    main->move(0, 0);
    main->resize(QSize(1390, 990).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size()));
    main->show();
    auto &s = mnuMain::State();
    s.Language = language;
    // The search window's column header that labels the study description.
    mnuMain::Relabel([&s] { s.GridLabels[8] = mnuMain::GetLabel(QStringLiteral("grid1_8"), QStringLiteral("Study Description")); },
                     [] { return QString(); }, QStringLiteral("show_study_windows"));

    // The original study, as it stands after a retrieve of six images.
    frmOriginal *original = frmOriginal::Load();
    original->Show();
    s.OriginalOpen = true;
    s.WindowCount = 1;
    const QStringList times{"083015", "083102", "083140", "083305", "083411", "083520"};
    for (int i = 0; i < 6; ++i) {
        auto image = TestImages::make({{DCM_PatientName, "MUSTERMANN^ERIKA^ANNA"},
                                       {DCM_PatientID, "PID-004711"},
                                       {DCM_PatientSex, "F"},
                                       {DCM_PatientBirthDate, "19640812"},
                                       {DCM_StudyDate, "20240117"},
                                       {DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.1"},
                                       {DCM_StudyDescription, "THORAX 2 EBENEN / HAND LINKS"},
                                       {DCM_AccessionNumber, "A240117-33"},
                                       {DcmTagKey(0x0032, 0x4000), "Two examinations in one study"},
                                       {DCM_ContentTime, times[i]},
                                       {DCM_KVP, i < 3 ? "125" : "52"},
                                       {DCM_Exposure, i < 3 ? "2" : "4"},
                                       {DCM_ImageAndFluoroscopyAreaDoseProduct, i < 3 ? "0.0123" : "0.0021"}},
                                      i, 256);
        original->dcmViewer->Images().Add(image);
        mnuLabels::SetLabels(image);
        original->txtCount->setText(QString::number(i + 1));
    }
    mnuMain::FillFields(original, original->dcmViewer->Images().Item(1));
    original->dcmViewer->setTileRows(2);
    original->dcmViewer->setTileColumns(2);
    original->txtRecState->hide();
    original->ScrBar->setRange(1, 6);
    original->ScrBar->setValue(1);

    // The retrieve hides the search window.
    for (QMdiSubWindow *w : main->mdiArea->subWindowList())
        if (!qobject_cast<StudyForm *>(w->widget()))
            w->hide();
    main->NewStudyForm();
    main->NewStudyForm();

    // The first new study gets the hand images, as a paste would leave it.
    StudyForm *first = nullptr;
    for (StudyForm *form : StudyForm::LoadedForms())
        if (form->txtNum->text() == QLatin1String("1"))
            first = form;
    if (first) {
        for (int i = 0; i < 2; ++i) {
            ViewerImagePtr image = original->dcmViewer->Images().Item(4);
            first->dcmViewer->Images().Add(image);
            original->dcmViewer->Images().Remove(4);
        }
        first->dcmViewer->setTileRows(1);
        first->dcmViewer->setTileColumns(2);
        mnuMain::FillFields(first, first->dcmViewer->Images().Item(1));
        first->txtStuDesc->setText(QStringLiteral("HAND LINKS"));
        if (!marks) {
            original->dcmViewer->Images().Item(2)->setBorderColour(0x0000FF);
            original->dcmViewer->Images().Item(2)->setBorderWidth(2);
        }
    }
    original->txtCount->setText(QString::number(original->dcmViewer->Images().Count()));
    main->mnuAlign_Click();
    if (marks) {
        QCoreApplication::processEvents();
        // Clicks as the operator makes them: Ctrl clicks on images 1 and 3 of the original
        // and Cut; then a click on image 1 and a Ctrl click on image 2 of the first new study.
        const auto click = [](StudyForm *form, int index, int shift) {
            const QPoint p = form->dcmViewer->TileRect(index).center();
            form->dcmViewer_MouseDown(1, qint16(shift), p.x(), p.y());
            if (form->dcmViewer->IsDragging())
                form->dcmViewer->EndDragAt(form->dcmViewer, p.x(), p.y());
        };
        click(original, 1, 2);
        click(original, 3, 2);
        main->mnuCut_Click();
        if (first) {
            for (int i = 0; i < 2; ++i)
                first->dcmViewer->Images().Add(TestImages::make({{DCM_PatientName, "MUSTERMANN^ERIKA^ANNA"}}, i + 3, 256));
            mnuMain::Sort(first->dcmViewer, 1);
            first->txtCount->setText(QString::number(first->dcmViewer->Images().Count()));
            QCoreApplication::processEvents();
            click(first, 1, 0);
            click(first, 2, 2);
        }
    }

    if (many) {
        StudyForm *second = nullptr;
        for (StudyForm *form : StudyForm::LoadedForms())
            if (form->txtNum->text() == QLatin1String("2"))
                second = form;
        QCoreApplication::processEvents();
        {
            RedrawPause pause(second->dcmViewer);
            for (int i = 0; i < 400; ++i) {
                auto image = TestImages::make({{DCM_PatientName, "MÜLLER-LÜDENSCHEIDT^JÖRG^ÄNNE"},
                                               {DCM_PatientID, "PID-0815"},
                                               {DCM_ContentTime, QStringLiteral("09%1.%2").arg(1000 + i).arg(i % 10)},
                                               {DCM_KVP, "120"},
                                               {DCM_Exposure, "250"}},
                                              i, 256);
                mnuLabels::SetLabels(image);
                second->dcmViewer->Images().Add(image);
            }
        }
        mnuMain::Sort(second->dcmViewer, 1);
        mnuMain::FillFields(second, second->dcmViewer->Images().Item(1));
        // The first new study's images cut; a Shift range of the large study selected.
        const auto click = [](StudyForm *form, int index, int shift) {
            const QPoint p = form->dcmViewer->TileRect(index).center();
            form->dcmViewer_MouseDown(1, qint16(shift), p.x(), p.y());
            if (form->dcmViewer->IsDragging())
                form->dcmViewer->EndDragAt(form->dcmViewer, p.x(), p.y());
        };
        if (first) {
            click(first, 1, 0);
            click(first, 2, 2);
            main->mnuCut_Click();
        }
        if (args.value(5) == QLatin1String("max"))
            second->subWindow()->showMaximized();
        // The windows take their sizes before the clicks.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        click(second, 2, 0);
        click(second, 5, 1);
        click(second, 8, 2);
    }

    // Ends without the closing question (quit() would ask it).
    QTimer::singleShot(seconds * 1000, [] { std::exit(0); });
    return app.exec();
}
