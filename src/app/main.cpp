#include "frame/mnuMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!mnuMain::Main())
        return 0;
    return app.exec();
}
