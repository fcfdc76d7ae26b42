#include "workspace/StudyEdit.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "workspace/StudyForm.h"
#include "workspace/StudyLayout.h"
#include "workspace/StudyMouse.h"
#include "workspace/StudyOps.h"
#include "workspace/StudySend.h"
#include "workspace/frmOriginal.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <utility>

using namespace ImageMarks;

namespace {

using mnuMain::RunTrapped;

// Removes from the viewer every image the predicate names, each image examined once, and
// redraws the viewer. Returns the removed images in their order.
QList<ViewerImagePtr> removeImages(DicomViewer *viewer, const std::function<bool(const ViewerImage &)> &doomed) {
    ImageCollection &images = viewer->Images();
    QList<ViewerImagePtr> removed;
    {
        const RedrawPause pause(viewer);
        const int n = images.Count();
        int j = 0;
        for (int i = 1; i <= n; ++i) {
            ++j;
            const ViewerImagePtr image = images.Item(j);
            if (doomed(*image)) {
                images.Remove(j);
                removed.append(image);
                --j;
            }
        }
    }
    viewer->Refresh();
    return removed;
}

std::function<bool(const ViewerImage &)> deletedBy(long colour) {
    if (colour == Dicom::Red)
        return [](const ViewerImage &i) { return IsMarked(i); };
    if (colour == Dicom::Blue)
        return [](const ViewerImage &i) { return IsCut(i); };
    return [](const ViewerImage &) { return false; };
}

// After images left or joined a window: its image count is shown again, the anchor of a
// Shift range no longer counts in it (its index may now name another image), and the
// original's scroll bar reaches every image and starts at the first, as the grid does.
void imagesChanged(StudyForm *form) {
    mnuMain::AppState &s = mnuMain::State();
    const int count = form->dcmViewer->Images().Count();
    if (count > 0 || !form->txtCount->text().isEmpty())
        form->txtCount->setText(QString::number(count));
    bool sameNumber = false;
    const qint16 number = qint16(form->txtNum->text().toInt(&sameNumber));
    if (!sameNumber || number == s.AnchorWindow)
        s.AnchorIndex = 0;
    if (auto *original = qobject_cast<frmOriginal *>(form); original && original->ScrBar->minimum() == 1 && count > 0) {
        original->ScrBar->setMaximum(count);
        original->ScrBar->setValue(1);
    }
}

// An emptied source window: empty fields and its design caption; the Study Instance UID
// stays in the tag of txtStudyDate (the retire of an emptied original reads it).
void resetFields(StudyForm *form) {
    form->dtpBirth->setValue(QVariant());
    for (TextBox *field : {form->txtPatID, form->txtPatName, form->txtMiddleName, form->txtPatSurename, form->txtSex,
                           form->txtStudyDate, form->txtComment, form->txtAccNum, form->txtStuDesc, form->txtCount})
        field->setText(QString());
    if (form->FormName() == QLatin1String("frmOriginal"))
        form->setWindowTitle(QStringLiteral("Vantrel: Original"));
    else if (form->FormName() == QLatin1String("frmStudy"))
        form->setWindowTitle(QStringLiteral("Vantrel:"));
}

// Moves the cut images of the source into the target viewer with the presentation states
// that refer to them, as one step: when a step fails, every image the source still holds
// leaves the target again and its states go back, so no image is in two windows.
void moveCutImages(StudyForm *source, StudyForm *target, DicomViewer *targetViewer) {
    ImageCollection &from = source->dcmViewer->Images();
    ImageCollection &to = targetViewer->Images();
    ImageCollection &fromStates = source->dcmPRs->Images();
    ImageCollection &toStates = target->dcmPRs->Images();
    QList<ViewerImagePtr> moved;
    QList<std::pair<ViewerImagePtr, ViewerImagePtr>> movedStates; // state, its image
    try {
        // The states' references, read once for the whole paste, each image's states in
        // collection order.
        QHash<QString, QList<ViewerImagePtr>> statesOf;
        for (const ViewerImagePtr &state : fromStates)
            if (const QString uid = mnuMain::ReferencedInstanceUID(*state); !uid.isEmpty())
                statesOf[uid].append(state);
        const RedrawPause pause(targetViewer);
        for (int i = 1, n = from.Count(); i <= n; ++i) {
            const ViewerImagePtr image = from.Item(i);
            if (!IsCut(*image))
                continue;
            to.Add(image);
            moved.append(image);
            const QString uid = image->InstanceUID().toString();
            if (uid.isEmpty())
                continue;
            // Every state of the image goes with it; one left behind would refer to an
            // image its study no longer holds.
            for (const ViewerImagePtr &state : statesOf.take(uid)) {
                toStates.Add(state);
                movedStates.append({state, image});
                fromStates.Remove(fromStates.IndexOf(state));
            }
        }
        removeImages(source->dcmViewer, deletedBy(Dicom::Blue));
    } catch (...) {
        for (const ViewerImagePtr &image : std::as_const(moved))
            if (from.IndexOf(image) != 0)
                if (const int at = to.IndexOf(image); at != 0)
                    to.Remove(at);
        for (const auto &[state, image] : std::as_const(movedStates))
            if (from.IndexOf(image) != 0)
                if (const int at = toStates.IndexOf(state); at != 0) {
                    toStates.Remove(at);
                    fromStates.Add(state);
                }
        throw;
    }
}

} // namespace

namespace mnuMain {

QList<ViewerImagePtr> MarkedImages(const DicomViewer *viewer, bool selectedOnly) {
    QList<ViewerImagePtr> marked;
    if (!viewer)
        return marked;
    for (const ViewerImagePtr &image : viewer->Images())
        if (selectedOnly ? IsSelected(*image) : IsMarked(*image))
            marked << image;
    return marked;
}

// Images that a send of the window stored have left it: the window no longer holds the
// study as sent, so it is no longer tagged sent (its close question comes back).
void noteTakenOut(StudyForm *window, const QList<ViewerImagePtr> &gone) {
    if (!gone.isEmpty() && !StudiesHolding(window, gone).isEmpty())
        window->setTag(QString());
}

StudyForm *WindowOfViewer(const DicomViewer *viewer) {
    if (!viewer)
        return nullptr;
    for (StudyForm *form : StudyForm::LoadedForms())
        if (form->dcmViewer == viewer)
            return form;
    return nullptr;
}

QString ReferencedInstanceUID(const ViewerImage &presentationState) {
    const AttributeSetCollection series = presentationState.Attributes().Item(0x0008, 0x1115).Sequence();
    if (series.Count() < 1)
        return QString();
    const AttributeSetCollection images = series.Item(1).Attributes().Item(0x0008, 0x1140).Sequence();
    if (images.Count() < 1)
        return QString();
    return images.Item(1).Attributes().Item(0x0008, 0x1155).ValueText(false);
}

void CUT(DicomViewer *viewer) {
    RunTrapped("CUT", [viewer] {
        const DicomViewer *active = State().ActiveViewer;
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (form->dcmViewer == active) {
                ImageCollection &images = viewer->Images();
                for (int i = 1, n = images.Count(); i <= n; ++i)
                    if (IsMarked(*images.Item(i)))
                        images.Item(i)->setBorderColour(Dicom::Blue);
            } else {
                ImageCollection &images = form->dcmViewer->Images();
                for (int i = 1, n = images.Count(); i <= n; ++i)
                    if (IsBlue(*images.Item(i)))
                        Clear(*images.Item(i));
            }
        }
    });
}

void paste() {
    RunTrapped("paste", [] {
        AppState &s = State();
        const QPointer<StudyForm> target = s.ActiveForm;
        const QPointer<DicomViewer> targetViewer = s.ActiveViewer;
        if (!target || !targetViewer)
            return;
        FocusStudyWindow(target);
        const QPointer<StudyForm> source = s.SourceForm;
        // Into the window that holds the cut images, or from a window closed since: nothing moves.
        if (source.data() == target.data() || !source)
            return;
        QList<ViewerImagePtr> leaving;
        for (const ViewerImagePtr &image : source->dcmViewer->Images())
            if (IsCut(*image))
                leaving << image;
        // Cut before their window was sent: asked now, and No changes nothing.
        if (!ConfirmTakeOut(source, leaving))
            return;
        target->setTag(QString());

        moveCutImages(source, target, targetViewer);
        noteTakenOut(source, leaving);

        ImageCollection &images = targetViewer->Images();
        {
            const RedrawPause pause(targetViewer);
            for (int i = 1, n = images.Count(); i <= n; ++i)
                Clear(*images.Item(i));
        }
        FillFields(target, images.Count() > 0 ? images.Item(1) : ViewerImagePtr());
        Sort(targetViewer, 1);
        imagesChanged(target);

        if (source->dcmViewer->Images().Count() == 0) {
            resetFields(source);
        } else {
            Sort(source->dcmViewer, 1);
        }
        imagesChanged(source);
    });
}

void Dellimages(DicomViewer *viewer, long colour) {
    RunTrapped("Dellimages", [viewer, colour] {
        if (!viewer)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        removeImages(viewer, deletedBy(colour));
        if (StudyForm *form = WindowOfViewer(viewer))
            imagesChanged(form);
    });
}

int RemoveSelectedImages(StudyForm *window) {
    int removedCount = 0;
    RunTrapped("Dellimages", [window, &removedCount] {
        if (!window)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        const QList<ViewerImagePtr> removed = removeImages(window->dcmViewer, [](const ViewerImage &i) { return IsSelected(i); });
        removedCount = int(removed.size());
        noteTakenOut(window, removed);
        QSet<QString> uids;
        for (const ViewerImagePtr &image : removed)
            if (const QString uid = image->InstanceUID().toString(); !uid.isEmpty())
                uids.insert(uid);
        if (!uids.isEmpty())
            removeImages(window->dcmPRs, [&uids](const ViewerImage &state) {
                return uids.contains(mnuMain::ReferencedInstanceUID(state));
            });
        imagesChanged(window);
    });
    return removedCount;
}

} // namespace mnuMain
