#pragma once
// StudyForm: what every study window (the original-study window and each new-study
// window) shows to the rest of the program: its window tag and the number of images in
// its viewer. The study windows derive from it.
#include <QString>
#include <QWidget>

class StudyForm : public QWidget {
    Q_OBJECT
public:
    explicit StudyForm(QWidget *parent = nullptr);

    // "Send" once the study was sent through Send Study or Update Study, or retired;
    // cleared when images are pasted into the window. Compared exactly.
    QString Tag;

    // The number of images in the window's viewer dcmViewer.
    virtual int ViewerImageCount() const = 0;

    // Whether the window holds images that were not sent: its tag is not "Send" and its
    // viewer holds at least one image.
    bool HasUnsentImages() const;
};
