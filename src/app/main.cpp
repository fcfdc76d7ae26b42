#include "dicom/ObjectDisposal.h"
#include "frame/ProgramLanguage.h"
#include "frame/mnuMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    Dicom::GiveLargeBlocksBack();
    QApplication app(argc, argv);
    // Without the toolkit's translation the program still runs, with English buttons.
    ProgramLanguage::Apply(ProgramLanguage::FromSettings());
    if (!mnuMain::Main())
        return 0;
    return app.exec();
}
