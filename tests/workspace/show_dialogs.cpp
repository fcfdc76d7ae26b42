// A tool, not a test: shows one of the dialogs (not modal) so it can be looked at
// (screenshots under Xvfb). The further-attributes dialog gets three generated images whose
// station differs, the single-element dialog a few typed fields and one red field.
//   show_dialogs <language.mdb> more|change|info|infosite [English|Deutsch] [seconds]
#include "TestImages.h"

#include "dicom/DicomViewer.h"
#include "frame/frmInfo.h"
#include "frame/mnuMain.h"
#include "platform/AppInfo.h"
#include "workspace/frmChange.h"
#include "workspace/frmMore.h"
#include "workspace/frmOriginal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: show_dialogs <language.mdb> more|change|info|infosite [English|Deutsch] [seconds]\n");
        return 2;
    }
    const QString which = args[2];
    const int seconds = args.value(4, QStringLiteral("10")).toInt();
    QTemporaryDir folder;
    AppInfo::SetProgramFolder(folder.path());
    QFile::copy(args[1], QDir(folder.path()).filePath(QStringLiteral("language.mdb")));
    auto &s = mnuMain::State();
    s.Language = args.value(3, QStringLiteral("English"));
    s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());

    QDialog *dialog = nullptr;
    if (which == QLatin1String("more")) {
        frmOriginal *original = frmOriginal::Load();
        const TestImages::Elements base = {{DCM_Modality, "CT"},
                                           {DCM_ReferringPhysicianName, "Doe^Jane"},
                                           {DCM_InstitutionName, "St. Mary Hospital"},
                                           {DCM_StudyTime, "103000"}};
        for (const char *station : {"CT01", "CT02", "CT01"}) {
            TestImages::Elements e = base;
            e.append({DCM_StationName, QString::fromLatin1(station)});
            original->dcmViewer->Images().Add(TestImages::make(e, 0, 16));
        }
        dialog = new frmMore(original);
    } else if (which == QLatin1String("change")) {
        auto *change = new frmChange(nullptr, nullptr, 0, 0);
        change->txtEntry[1]->setText(QStringLiteral("0008"));
        change->txtEntry[2]->setText(QStringLiteral("1080"));
        change->chkType->setChecked(true);
        change->txtEntry[3]->setText(QStringLiteral("Suspected fracture"));
        change->cmdOK_Click(); // the VR is empty: it turns red
        dialog = change;
    } else {
        s.VEZMode = which == QLatin1String("infosite") ? 1 : 0;
        dialog = new frmInfo();
    }
    dialog->move(40, 40);
    dialog->show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
