#pragma once
// StudyForm: the common base of the two study-window forms, the original-study window
// (frmOriginal, one) and the new-study window (frmStudy, one instance per new study).
// It carries the study's field set under the names the whole program uses (txtPatID,
// dtpBirth, dcmViewer, ...), the field panel with its labels lblStudy_0..10, the Send and
// Send-to buttons, the image viewer dcmViewer and the hidden viewer dcmPRs that holds the
// study's presentation states, and the window tag.
//
// Every loaded study window is listed in LoadedForms(), in the order the windows were
// loaded; that order stands for the application's collection of loaded windows wherever
// study windows are walked (empty-window test, window arrangement, shutdown).
//
// Closing: a close request (close box, close()) runs Form_QueryUnload, which asks
// mnuMain::QueryClose; when the window may go, Form_Unload runs and the window is deleted.
#include "platform/DatePicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class DicomViewer;
class ViewerImage;
class QGroupBox;
class QMdiSubWindow;

// A text field with a tag: a text the program keeps with the field (txtStudyDate keeps the
// Study Instance UID of the study shown).
//
// A text the program puts into a field that has no focus is shown from its beginning, as
// an operator reads it (not scrolled to its end).
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent = nullptr);
    QString Tag() const { return tag_; }
    void setTag(const QString &tag) { tag_ = tag; }

private:
    QString tag_;
};

// A button whose caption wraps at blanks onto further lines and, when it is still too
// long, is drawn in a smaller font, so a long caption (another language) is never cut.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    // The font the caption is drawn in, and the rectangle it is drawn into.
    QFont CaptionFont() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class StudyForm : public QWidget {
    Q_OBJECT
public:
    // The design values that differ between the two forms (twips).
    struct Design {
        const char *formName;
        const char *caption;
        int clientWidth, clientHeight;
        int panelWidth, panelHeight;
        int firstLabelTop, rowStep; // label top of row 1 and the distance between rows
        int stuDescWidth, commentWidth;
        int sendWidth, sendTop;
        int viewerLeft, viewerTop, viewerWidth, viewerHeight;
    };
    ~StudyForm() override;

    // Every loaded study window, in load order.
    static QList<StudyForm *> LoadedForms();

    // The form name: "frmStudy" or "frmOriginal" (also the objectName).
    QString FormName() const { return objectName(); }

    // "Send" once the study was sent through Send Study or Update Study, or retired;
    // cleared when images are pasted into the window. Compared exactly.
    QString Tag() const { return tag_; }
    void setTag(const QString &tag) { tag_ = tag; }

    // The number of images in the window's viewer dcmViewer.
    int ViewerImageCount() const;
    // Whether the window holds images that were not sent: its tag is not "Send" and its
    // viewer holds at least one image.
    bool HasUnsentImages() const;

    // The window's frame in the main window's workspace, or nullptr when the window is a
    // top-level window (no main window loaded).
    QMdiSubWindow *subWindow() const;
    // Puts a new window into the main window's workspace (hidden until shown); without a
    // loaded main window it stays a top-level window.
    static void addToWorkspace(StudyForm *form);
    // Shows the window (in the workspace when it is in one), not modal.
    void Show();
    // Whether the window is shown (its Visible property): shown and not hidden since.
    bool IsShown() const;

    // Event handlers of the form.
    virtual void Form_Resize() = 0;
    // The sex key filter: "F", "M", "O" (either case) replace the whole text; every key
    // but Backspace is dropped; the caret goes after the first character. Returns the key
    // code the field gets (0: none).
    int txtSex_KeyPress(int KeyAscii);
    // The close question of a window that holds images not sent (MSG_9).
    virtual QString UnsentCloseQuestion() const;
    // Cancel := 1 keeps the window open.
    void Form_QueryUnload(int &Cancel, int UnloadMode);
    virtual void Form_Unload() {}
    // The Send-to button: makes this window the active one and pops up the main window's
    // Send-to menu, its node items enabled when the window holds images (StudySend.cpp).
    void cmdTo_Click();

    // Viewer events (the mouse logic, workspace/StudyMouse.cpp). dcmViewer_MouseDown is
    // also called by the main window's Image menu title to replay a right click. The drop
    // moves the images dragged from another study window into this one.
    void dcmViewer_MouseDown(qint16 Button, qint16 Shift, qint32 x, qint32 y);
    void dcmViewer_MouseMove(qint16 Button, qint16 Shift, qint32 x, qint32 y);
    void dcmViewer_KeyDown(qint16 KeyCode, qint16 Shift);
    void dcmViewer_DragDrop(DicomViewer *Source, qint32 X, qint32 Y);

    // Field panel and fields, row by row as they stand in the window.
    QGroupBox *fraFields = nullptr;
    TextBox *txtStudyDate = nullptr; // tag: the Study Instance UID of the study shown
    TextBox *txtPatID = nullptr;
    DatePicker *dtpBirth = nullptr;
    TextBox *txtPatSurename = nullptr;
    TextBox *txtPatName = nullptr;
    TextBox *txtMiddleName = nullptr;
    TextBox *txtAccNum = nullptr;
    TextBox *txtStuDesc = nullptr;
    TextBox *txtSex = nullptr;
    TextBox *txtComment = nullptr;
    TextBox *txtCount = nullptr; // display only
    TextBox *txtNum = nullptr;   // invisible: the window number ("-1" for the original)
    std::array<QLabel *, 11> lblStudy{};
    WrapButton *cmdSend = nullptr;
    QToolButton *cmdTo = nullptr;
    DicomViewer *dcmViewer = nullptr;
    DicomViewer *dcmPRs = nullptr; // invisible

protected:
    explicit StudyForm(const Design &design, QWidget *parent = nullptr);

    // Load steps shared by both forms: birth date cleared, labels relabelled in the order
    // of the label keys, then the form's own buttons (relabelButtons, inside the same
    // relabelling). where() names the context of an error log line.
    void loadForm(const std::function<void()> &relabelButtons, const std::function<QString()> &where);

    // The outer size of the window in twips (its frame included, as the window reports
    // its Width and Height), and its client size in twips.
    double outerWidth() const;
    double outerHeight() const;
    // Places a child at a position and size given in twips; a negative size counts as 0.
    static void place(QWidget *w, double left, double top, double width, double height);
    // Places a child like place(), but never past the window's client area, so no part of
    // the images is hidden below or beside the window's edge.
    void placeInside(QWidget *w, double left, double top, double width, double height);

    // Label top, field top and left of the next field for one row of the panel.
    int labelTop(int row) const { return design_.firstLabelTop + (row - 1) * design_.rowStep; }
    int fieldTop(int row) const { return labelTop(row) + kLabelHeight; }
    static constexpr int kMargin = 120;     // panel edge to the first field
    static constexpr int kGap = 120;        // between the fields of a row
    static constexpr int kLabelHeight = 210;
    static constexpr int kFieldHeight = 315;

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Sizes each label to its text and puts it above its field, inside the panel: a label
    // wider than the room right of its field's left edge is moved left.
    void fitLabels();
    void fitDatePicker();

private:
    void connectMouse();
    void followLastPoint();
    void buildFields();
    TextBox *addField(const char *name, int row, int left, int width, int maxLength);
    void addLabel(int index, const char *caption, QWidget *field);

    Design design_;
    QString tag_;
    std::array<QWidget *, 11> labelled_{};
    // The image under the last mouse-down in this window's viewer, so that the point kept
    // for the Image menu goes on naming it when the viewer scrolls or is resized.
    std::weak_ptr<ViewerImage> lastPressed_;
};
