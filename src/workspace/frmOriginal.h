#pragma once
// The original-study window: exists once; a retrieve loads and shows it and receives the
// archive study into its viewer; closing it unloads it, and the next retrieve loads it
// anew with its design values. The tag of txtStudyDate keeps the Study Instance UID of
// the archive study that retiring refers to.
#include "dicom/DicomViewer.h"
#include "workspace/StudyForm.h"

#include <QScrollBar>
#include <QTimer>

class frmOriginal : public StudyForm {
    Q_OBJECT
public:
    // The loaded window, or nullptr.
    static frmOriginal *Instance();
    // Loads the window unless it is loaded (not shown): relabelled, birth date cleared,
    // txtCount "0", txtNum "-1", scroll bar at 0, time-out off. In the main window's
    // workspace when the main window is loaded.
    static frmOriginal *Load();

    void Form_Load();
    // The viewer and the scroll bar fill the window below the field panel.
    void Form_Resize() override;
    // Original study no longer open: Search Study enabled, New Study disabled.
    void Form_Unload() override;

    // Retiring the archive study and the Delete Study and Update Study buttons
    // (StudyRetire.cpp). HideStudy is true when the study was retired without an error.
    bool HideStudy();
    void cmdBIN_Click();
    void cmdSend_Click();

    // The retrieved study, fixed when its transfer ends: the Study Instance UID that every
    // retire of the original refers to (whatever is later pasted into the window or stored
    // by Update Study), and the objects that came with it. Later calls add objects that
    // arrived since and keep the UID.
    void FixRetrievedStudy();
    QString RetrievedStudyUID() const { return retrievedStudy_; }
    // Notes that the objects of a study window were stored in the archive.
    static void NoteStored(const StudyForm *window);
    // Objects of the retrieved study that are in no study window any more and were never
    // stored in the archive: a retire hides them for good.
    struct Discarded {
        int images = 0;
        int states = 0;
    };
    Discarded DiscardedObjects() const;
    // Objects of the retrieved study that the archive counted as sent, or failed to send,
    // and that never arrived here: a retire hides them as well. -1 when the move failed
    // without telling how many objects the study has.
    int MissingObjects() const;
    // The retrieve's move failed after objects of the study had arrived (they stay): the
    // failure is named at the end of the transfer; countsKnown tells whether the archive's
    // final response gave the numbers. An empty text clears it (a new retrieve).
    void NoteMoveFailure(const QString &failure, bool countsKnown);
    // Tells the operator about discarded objects before a retire; true when there are none
    // or the operator retires all the same (No is the default button).
    bool ConfirmDiscarded();
    // Delete Study's question: names the retrieved study and the objects of it that the
    // window still holds and that were never sent (No is then the default).
    bool ConfirmDelete();
    // After Update Study stored the study and its retire failed, the close question says so.
    QString UnsentCloseQuestion() const override;
    bool UnchangedSinceStored() const;

    WrapButton *cmdMore = nullptr;
    WrapButton *cmdBIN = nullptr;
    QLineEdit *txtRecState = nullptr; // receive status line
    QScrollBar *ScrBar = nullptr;
    QTimer *tmrKill = nullptr; // retrieve time-out, 12000 ms

    // Receiving a retrieved study (frmOriginal_receive.cpp).
    // One object arrived: a presentation state goes into dcmPRs (add becomes false), an
    // image is counted in txtCount and gets its text overlays. An error is logged and shown.
    void dcmViewer_ReceiveImage(const ReceiveInfo &info, ViewerImagePtr image, bool &add);
    // The transfer ended: listening stops, the fields are filled from image 1, the scroll
    // bar runs from 1 to the image count (disabled when no image came), the receive status
    // line goes, the status is idle and the window is enabled again.
    void dcmViewer_ReceiveDone(const ReceiveInfo &info);
    // A retrieve is running: from the moment it starts until its transfer has ended
    // (ReceiveDone). The window is disabled all that time.
    static bool RetrieveRunning();
    // The retrieve time-out: MSG_16 in the receive status line, arrow pointers, idle status.
    void tmrKill_Timer();
    // Pages the 2 x 2 image grid: the scroll bar's value is the first image shown.
    void ScrBar_Change();

private:
    struct Received {
        std::weak_ptr<ViewerImage> object;
        bool state = false;  // a presentation state
        bool stored = false; // stored in the archive
    };
    QList<Received> received_;
    QString retrievedStudy_;
    // Who and what the retrieved study is, as it came (the fields may be empty or edited).
    QString retrievedName_, retrievedPatientID_, retrievedDate_;
    QString storedStudy_;          // the new study Update Study stored; empty before
    bool originalRetired_ = false; // the retrieved study was retired

    frmOriginal();
    void wireStudyButtons();
    void connectReceive();
    // After a transfer, images that come in later (paste, drop) stay reachable: the scroll
    // bar is enabled and its end follows a growing image count.
    void followImageCount();
    // What the end of a transfer has to tell: refused objects of other studies, warnings,
    // objects that did not come. Empty when all went well.
    QString transferNotes() const;
    // Texts of the transfer notes (label table).
    QString refusedText_, refusedLineText_, warningsText_, incompleteText_, failedText_, moveFailedText_,
        unreadableText_;
    QString moveFailure_;            // why the retrieve's move failed; empty when it did not
    bool moveCountsKnown_ = true;    // the failed move's final response gave the numbers
};
