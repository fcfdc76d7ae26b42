#pragma once
// The search window: a child of the main window, loaded once and never unloaded; closing
// it only hides it and keeps its size for the next start. The criteria, the query and the
// result grid are built on this window by the search itself.
#include <QWidget>

class QCloseEvent;
class QMdiSubWindow;

class frmSearch : public QWidget {
    Q_OBJECT
public:
    // The loaded search window, or nullptr.
    static frmSearch *Instance();
    // Loads the window without showing it (a child of the main window's workspace when
    // the main window is loaded).
    static frmSearch *Load();

    // Shows the window in the main window's workspace, not modal.
    void Show();
    // The window in the workspace (its frame), or nullptr outside a main window.
    QMdiSubWindow *subWindow() const;

    // Any close request: hides the window instead of closing it (Cancel 1), gives Search
    // Study back when no original study is open, and keeps the height as SearchHeight.
    void Form_QueryUnload(int &Cancel, int UnloadMode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    frmSearch();
};
