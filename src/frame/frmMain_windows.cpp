// The main window's study-window procedures: the Send-to menu, opening a new-study window
// and arranging the study windows in the workspace.
#include "frame/frmMain.h"

#include "frame/frmSettings.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/Twips.h"
#include "workspace/StudyForm.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"

#include <QMdiSubWindow>

#include <cmath>
#include <limits>

namespace {
// Unloads the settings dialog when this call loaded it, also when the call fails.
class SettingsLoadedHere {
public:
    SettingsLoadedHere() : loaded_(frmSettings::Instance() == nullptr) { dialog_ = frmSettings::Load(); }
    ~SettingsLoadedHere() {
        if (loaded_)
            frmSettings::Unload();
    }
    frmSettings *dialog() const { return dialog_; }

private:
    bool loaded_;
    frmSettings *dialog_ = nullptr;
};

// Position and size of a study window in twips, relative to the workspace.
void setWindowRect(StudyForm *form, float left, float top, float width, float height) {
    const QRect r(Twips::toPixels(left), Twips::toPixels(top), std::max(0, Twips::toPixels(width)),
                  std::max(0, Twips::toPixels(height)));
    QWidget *outer = form->subWindow() ? static_cast<QWidget *>(form->subWindow()) : form;
    if (outer->isMaximized() || outer->isMinimized())
        outer->showNormal();
    outer->setGeometry(r);
}

bool isNumberedNewStudy(const StudyForm *form) {
    return form->FormName() == QLatin1String("frmStudy") && !form->txtNum->text().isEmpty();
}
} // namespace

void frmMain::MenuSendTo() {
    SettingsLoadedHere settings;
    const GridControl *grid = settings.dialog()->gridNodes;
    const QString &archiveAlias = mnuMain::State().ArchiveAlias;
    for (int k = 1; k <= 10; ++k) {
        QAction *item = mnuAlias[static_cast<size_t>(k)];
        item->setVisible(false);
        const QString alias = grid->CellTextAt(k, 2);
        if (alias.isEmpty())
            continue;
        item->setText(alias);
        item->setData(QStringList{grid->CellTextAt(k, 3), grid->CellTextAt(k, 4), grid->CellTextAt(k, 5)}.join(QLatin1Char('|')));
        item->setVisible(alias != archiveAlias);
    }
}

void frmMain::NewStudyForm() {
    mnuMain::AppState &s = mnuMain::State();
    // The window numbers are 16-bit; a number past the last one would collide with the
    // original's "-1" once it wrapped, so no window is opened then.
    if (s.StudyNumber == std::numeric_limits<qint16>::max() || s.WindowCount == std::numeric_limits<qint16>::max())
        throw AppError(6, QStringLiteral("Overflow"));
    auto *form = new frmStudy();
    StudyForm::addToWorkspace(form);
    form->Show();
    s.StudyNumber = static_cast<qint16>(s.StudyNumber + 1);
    form->txtNum->setText(QString::number(s.StudyNumber));
    s.WindowCount = static_cast<qint16>(s.WindowCount + 1);
    mnuAlign_Click();
}

void frmMain::mnuAlign_Click() {
    const mnuMain::AppState &s = mnuMain::State();
    if (s.OriginalOpen) {
        // Giving the focus to a disabled window (a retrieve still running) is skipped.
        if (frmOriginal *original = frmOriginal::Instance(); original && original->isEnabled()) {
            if (QMdiSubWindow *frame = original->subWindow(); frame && !frame->isHidden())
                mdiArea->setActiveSubWindow(frame);
            original->setFocus();
        }
    }

    if (s.WindowCount != 3) {
        // Vertical tiling: the shown, not minimised windows in columns of equal width;
        // floor(sqrt(n)) rows per column, the last column takes the remaining windows.
        QList<QMdiSubWindow *> windows;
        for (QMdiSubWindow *w : mdiArea->subWindowList(QMdiArea::CreationOrder))
            if (!w->isHidden() && !w->isMinimized())
                windows.append(w);
        const int n = int(windows.size());
        if (n == 0)
            return;
        const QRect area = mdiArea->viewport()->rect();
        int rows = std::max(1, int(std::sqrt(double(n))));
        const int columns = n / rows;
        const int width = area.width() / columns;
        int height = area.height() / rows;
        int i = 0;
        for (int c = 1, x = 0; c <= columns && i < n; ++c, x += width) {
            if (c == columns) {
                rows = n - i;
                height = area.height() / rows;
            }
            for (int r = 1, y = 0; r <= rows && i < n; ++r, y += height, ++i) {
                QMdiSubWindow *w = windows.at(i);
                if (w->isMaximized())
                    w->showNormal();
                w->setGeometry(x, y, width, height);
            }
        }
        return;
    }

    // Three study windows: a left column and two stacked panes on the right. W and H are
    // the main window's outer size in twips.
    const auto W = [this] { return static_cast<float>(Twips::fromPixels(frameGeometry().width())); };
    const auto H = [this] { return static_cast<float>(Twips::fromPixels(frameGeometry().height())); };
    const auto leftColumn = [&](StudyForm *f) { setWindowRect(f, 0, 0, W() / 2 - 110, H() - 2000); };
    const auto upperRight = [&](StudyForm *f) { setWindowRect(f, W() / 2 - 110, 0, W() / 2 - 110, H() / 2 - 1005); };
    const auto lowerRight = [&](StudyForm *f) {
        setWindowRect(f, W() / 2 - 110, H() / 2 - 1005, W() / 2 - 110, H() / 2 - 1005);
    };

    if (s.OriginalOpen) {
        if (frmOriginal *original = frmOriginal::Instance())
            leftColumn(original);
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (!isNumberedNewStudy(form))
                continue;
            if (txtNumbers->text().isEmpty()) {
                txtNumbers->setText(QStringLiteral("1"));
                upperRight(form);
            } else {
                txtNumbers->setText(QString());
                lowerRight(form);
            }
        }
    } else {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (!isNumberedNewStudy(form))
                continue;
            if (txtNumbers->text().isEmpty()) {
                txtNumbers->setText(QStringLiteral("1"));
                leftColumn(form);
            } else if (!RightLowerNext) {
                upperRight(form);
                RightLowerNext = true;
            } else {
                lowerRight(form);
                RightLowerNext = false;
                txtNumbers->setText(QString());
            }
        }
    }
}
