#pragma once
// The search window: criteria for a study-level query of the archive, the Search button
// and the result grid. It is loaded once and never unloaded: closing only hides it, so
// criteria and results stay for the next use.
#include "dicom/AttributeCollection.h"
#include "platform/DatePicker.h"
#include "platform/Grid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <vector>

class QMdiSubWindow;
class frmOriginal;

class frmSearch : public QWidget {
    Q_OBJECT
public:
    // The loaded window, or nullptr.
    static frmSearch *Instance();
    // Loads the window (running its load) unless it is loaded; inside the main window when
    // that is loaded. The window is not shown.
    static frmSearch *Load();
    // Destroys the window (tests only; the program never unloads it).
    static void Unload();

    // Shows the window (its frame inside the main window) and activates it.
    void Show();
    // The window in the main window's workspace (its frame), or nullptr outside a main window.
    QMdiSubWindow *subWindow() const;
    // The window's frame: the sub-window inside the main window, or the window itself.
    QWidget *frame() const;
    // The frame's outer size in twips.
    double WidthTwips() const;
    double HeightTwips() const;

    // Close request (also the main window's unloading at shutdown and the retrieve's
    // call): hides the window instead of closing it and saves its height.
    void Form_QueryUnload(int &Cancel, int UnloadMode);
    // Placement at every activation.
    void Form_Activate();
    // Fits the grid to the window.
    void Form_Resize();
    // Narrows the result columns to the grid's width as far as their headers allow.
    void fitColumns();
    // The search.
    void cmdSearch_Click();

    // A click on a column header: sorts the rows by that column alone, ascending at the
    // first click and then alternating; each column keeps its own next order.
    void grid1_HeaderClick(int column);
    // A double-click on a result row: retrieves that study from the archive into the
    // original-study window, opens a first new-study window and hides this window. The
    // "No data" row does nothing, and so does a double-click while a retrieve runs.
    void grid1_DblClick(int row, int column);
    // Whether a retrieve is running (its move request waits for the archive).
    bool IsRetrieving() const { return retrieving_; }

    // The columns a grid of `rows` rows needs for `count` images: the smallest whole
    // number not below count / rows. rows must not be 0.
    static qint16 ColNum(qint16 count, qint16 rows);

    QGroupBox *fraSearch = nullptr;
    QWidget *picSearch = nullptr;
    std::array<QLabel *, 7> lblSearch{};
    QLabel *lblAcc = nullptr;
    QLineEdit *txtPatID = nullptr;
    DatePicker *dtpStudyDate = nullptr;
    QComboBox *cboSex = nullptr;
    DatePicker *dtpBirth = nullptr;
    QLineEdit *txtName1 = nullptr;
    QLineEdit *txtName2 = nullptr;
    QLineEdit *txtStudyDesc = nullptr;
    QLineEdit *txtAccNum = nullptr;
    QLineEdit *txtPatName = nullptr;
    QPushButton *cmdSearch = nullptr;
    GridControl *grid1 = nullptr;

    // The matches of the last find; emptied again once the grid is filled.
    AttributeSetCollection SearchResults;

    // The most results a search lists.
    static constexpr int MaxResults = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    frmSearch();
    void Form_Load();
    void ChangeLang();
    void fitCriteriaLabels();
    void BuildPatName();
    static void ReplaceRepeated(QLineEdit *box, const QString &find, const QString &repl);
    // Texts of the current language that the grid shows: the row of a search without
    // result, and the headers of the accession number and modality columns.
    std::vector<int> designWidths_; // each result column's width as set up, before fitting
    QString noDataText_ = QStringLiteral("No data");
    QString accessionHeader_ = QStringLiteral("Accession Number");
    QString modalityHeader_ = QStringLiteral("Modality");
    bool cboSex_KeyPress(int key, const QString &text);
    void setFrameGeometryTwips(double left, double top, double width, double height);
    void fillGrid();
    // Empties the result grid after a search that failed.
    void clearFailedResults();
    void refuse();
    void endFailedRetrieve(bool loadedHere, bool moveRan);
    // Whether objects of the retrieved study reached the window (queued ones handed over).
    static bool objectsArrived(frmOriginal *original);
    static void guardUntilTransferEnds(frmOriginal *original);

    bool retrieving_ = false;
};
