#pragma once
// The new-study window: one instance per new study, numbered in txtNum by the main
// window when it opens it. Its Send Study button sends the study to the archive node.
#include "workspace/StudyForm.h"

class frmStudy : public StudyForm {
    Q_OBJECT
public:
    // Creates and loads a new window (relabelled, birth date cleared), not shown yet; see
    // StudyForm::addToWorkspace for putting it into the main window.
    explicit frmStudy(QWidget *parent = nullptr);

    void Form_Load();
    // Send Study: sends the study to the archive node (StudySend.cpp).
    void cmdSend_Click();
    // The viewer fills the window below the field panel.
    void Form_Resize() override;
};
