#pragma once
// The multiple-document main window. It lives from the end of the splash until the
// program ends.
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // The loaded main window, or nullptr before the splash has loaded it.
    static frmMain *Instance();
    // Loads the main window (running its load) unless it is loaded already.
    static frmMain *Load();
    // Unloads it (tests).
    static void Unload();

    // Busy: busy icon, the text in status panel 2, hourglass on frm. Not busy: idle icon,
    // the idle text in panel 2, arrow on frm.
    void StateBar(bool busy, const QString &text, QWidget *frm);
    // The text of status panel 2.
    QString StatusText() const;

    QMdiArea *mdiArea = nullptr;

private:
    frmMain();
    void MDIForm_Load();

    QLabel *panel1_ = nullptr;
    QLabel *panel2_ = nullptr;
    QLabel *panel3_ = nullptr;
};
