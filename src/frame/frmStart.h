#pragma once
// The splash: shows the product name and version (or, with the site option VEZ on, only
// the site logo) for 2500 ms, then loads and shows the main window and unloads itself.
#include <QLabel>
#include <QTimer>
#include <QWidget>

class frmStart : public QWidget {
    Q_OBJECT
public:
    explicit frmStart(QWidget *parent = nullptr);

    QLabel *picVEZ = nullptr;
    QLabel *lblName_0 = nullptr;
    QLabel *lblName_1 = nullptr;
    QLabel *lblInfo_1 = nullptr;
    QLabel *lblVersion_0 = nullptr;
    QLabel *LblShell1_0 = nullptr;
    QLabel *LblShell2 = nullptr;
    QLabel *Picture1 = nullptr;
    QLabel *Picture2 = nullptr;
    QLabel *Picture3 = nullptr;
    QTimer *tmrStart = nullptr;

    // True when the load ended the program because language.mdb is missing.
    bool endedProgram() const { return ended_; }

public slots:
    void tmrStart_Timer();

private:
    void Form_Load();
    bool ended_ = false;
};
