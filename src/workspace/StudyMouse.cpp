/*
 * Handles mouse and keyboard input in study-window viewers. A mouse-down records the active
 * window, viewer and point in the shared mnuMain::State(), then Drag routes it by button and Shift
 * state to the right-click menu, a Ctrl mark toggle, a Shift range selection or a plain click that
 * selects and starts a drag. Selection lives in image borders, read and set through the ImageMarks
 * helpers, and the anchor window and index in the state tie a Shift click to the last plain click.
 * A drop on another window turns the source's marked images blue and pastes them. Errors in routed
 * steps are reported through RunTrapped with the status text and the procedure name.
 */
#include "workspace/StudyMouse.h"
#include "workspace/StudySend.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "workspace/StudyEdit.h"
#include "workspace/StudyForm.h"

#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

#include <cmath>

using namespace ImageMarks;

namespace {

// One handler for the whole program. When SetPopupMenuHandler has set it, rightClick passes it the
// Edit menu instead of popping that menu up at the cursor.
std::function<void(QMenu *)> &popupHandler() {
    static std::function<void(QMenu *)> handler;
    return handler;
}

// The window number is read from the hidden txtNum field; it is the value compared with
// AnchorWindow in the state.
qint16 windowNumber(const StudyForm *form) { return mnuMain::ToInt16(form->txtNum->text()); }

// Two windows count as the same when their txtNum texts match exactly; the pointers are not
// compared.
bool sameWindow(const StudyForm *a, const StudyForm *b) { return a->txtNum->text() == b->txtNum->text(); }

QString statusText() {
    const frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}

void trapped(const char *procedure, const std::function<void()> &steps) { mnuMain::RunTrapped(procedure, steps); }

// Nearest integer, an exact half to the even neighbour.
int roundHalfEven(double v) { return int(std::nearbyint(v)); }

// Counts the selected images and sets the menu items for the clicked index. It clears the window
// of the last anchor when that is another window, and makes the clicked image the selection when
// fewer than two were selected. It then pops up the Edit menu or, for a click replayed from the
// Image menu title, copies the main items' enabled state onto their second copies.
void rightClick(DicomViewer *viewer, StudyForm *window, qint32 X, qint32 Y) {
    mnuMain::AppState &s = mnuMain::State();
    ImageCollection &images = viewer->Images();

    int selected = 0;
    for (int i = 1, n = images.Count(); i <= n; ++i)
        if (IsSelected(*images.Item(i)))
            ++selected;
    // ImageIndexAt gives 1-based indexes and 0 for a point on no image.
    const int index = viewer->ImageIndexAt(X, Y);
    mnuMain::MenuEnabled(qint16(index), window);

    // The window of the last anchor, when it is another one, loses its selection.
    for (StudyForm *form : StudyForm::LoadedForms()) {
        if (sameWindow(form, window) || windowNumber(form) != s.AnchorWindow)
            continue;
        // Cut images keep their border here; every other image gets border width 0 and colour red.
        ImageCollection &other = form->dcmViewer->Images();
        for (int i = 1, n = other.Count(); i <= n; ++i) {
            ViewerImage &image = *other.Item(i);
            if (!IsCut(image)) {
                image.setBorderWidth(0);
                image.setBorderColour(Dicom::Red);
            }
        }
    }

    // With fewer than two selected images the clicked one becomes the selection.
    if (selected < 2 && index != 0) {
        for (int i = 1, n = images.Count(); i <= n; ++i) {
            ViewerImage &image = *images.Item(i);
            if (!IsCut(image))
                Clear(image);
        }
        ViewerImage &clicked = *images.Item(index);
        if (!IsCut(clicked))
            Select(clicked);
    }

    s.ActiveForm = window;
    s.ActiveViewer = viewer;

    // The Edit menu runs its own event loop, and the window may be closed meanwhile. The guard
    // keeps the anchor from being read from a deleted form.
    const QPointer<StudyForm> guard(window);
    if (frmMain *main = frmMain::Instance()) {
        if (!s.PopupFromMenu) {
            if (popupHandler())
                popupHandler()(main->mnuEdit);
            else
                main->mnuEdit->exec(QCursor::pos());
        } else {
            // For a replayed click no menu pops up here. The flag is reset so that the next real
            // right click pops up the Edit menu again.
            s.PopupFromMenu = false;
            main->mnuCut2->setEnabled(main->mnuCut->isEnabled());
            main->mnuPaste2->setEnabled(main->mnuPaste->isEnabled());
            main->mnuRemove2->setEnabled(main->mnuRemove->isEnabled());
            main->mnuChange2->setEnabled(main->mnuChange->isEnabled());
        }
    } else {
        s.PopupFromMenu = false;
    }
    if (guard)
        s.AnchorWindow = windowNumber(window);
}

void plainClick(DicomViewer *viewer, StudyForm *window, qint32 X, qint32 Y) {
    mnuMain::AppState &s = mnuMain::State();
    ImageCollection &images = viewer->Images();

    // The anchor is set before the empty-point test. A plain click beside the images leaves
    // AnchorIndex 0, so a following Shift click acts as a plain click.
    s.AnchorIndex = qint16(viewer->ImageIndexAt(X, Y));
    s.AnchorWindow = windowNumber(window);
    const int index = viewer->ImageIndexAt(X, Y);
    if (index == 0)
        return;

    // In the clicked window this only counts marked images. In every other window each image that
    // is not blue loses its border.
    int marked = 0;
    for (StudyForm *form : StudyForm::LoadedForms()) {
        ImageCollection &own = form->dcmViewer->Images();
        const bool self = sameWindow(form, window);
        for (int i = 1, n = own.Count(); i <= n; ++i) {
            ViewerImage &image = *own.Item(i);
            if (self) {
                if (IsMarked(image))
                    ++marked;
            } else if (!IsBlue(image)) {
                image.setBorderWidth(0);
            }
        }
    }

    const ViewerImagePtr clicked = images.Item(index);
    // A multi-selection stays when one of its members is clicked, so it can be dragged.
    if (!IsMarked(*clicked) || marked < 2) {
        // Unless a marked image of a multi-selection was clicked, every other image of this window
        // that is not blue loses its border.
        for (int i = 1, n = images.Count(); i <= n; ++i) {
            ViewerImage &image = *images.Item(i);
            if (!IsBlue(image) && i != index)
                image.setBorderWidth(0);
        }
    }
    if (!IsCut(*clicked))
        Select(*clicked);

    // The drag icon: a small picture of the clicked image. An image without a size (no
    // pixel data) drags with the plain drag pointer.
    QPixmap icon;
    // A height or width of 0 or less skips the thumbnail, leaving an empty icon.
    const qint16 height = qint16(clicked->ImageHeight());
    const qint16 width = qint16(clicked->ImageWidth());
    if (height > 0 && width > 0) {
        const mnuMain::DragIconArgs a = mnuMain::DragIconArguments(height, width);
        const Thumbnail thumbnail = clicked->RenderThumbnail(a.left, a.top, a.height, a.width, a.zoom, a.smooth);
        if (frmMain *main = frmMain::Instance()) {
            // The drag image list is cleared first so that the thumbnail is image 1.
            main->ilDrag.Clear();
            main->ilDrag.Add(thumbnail.ThumbnailPicture());
            icon = main->ilDrag.Image(1);
        } else {
            icon = thumbnail.ThumbnailPicture();
        }
    }
    viewer->setDragIcon(icon);
    viewer->BeginDrag();

    mnuMain::MenuEnabled(qint16(index), window);
}

// Shift click. Returns false when it acts as a plain click instead.
bool rangeClick(DicomViewer *viewer, StudyForm *window, qint32 X, qint32 Y) {
    // A Shift click in a window other than the anchor's resets the anchor to that window with
    // index 0. The click then becomes a plain click.
    mnuMain::AppState &s = mnuMain::State();
    ImageCollection &images = viewer->Images();
    if (windowNumber(window) != s.AnchorWindow) {
        s.AnchorWindow = windowNumber(window);
        s.AnchorIndex = 0;
    }
    if (s.AnchorIndex == 0)
        return false;
    s.RangeIndex = qint16(viewer->ImageIndexAt(X, Y));
    // A Shift click beside the images names no end of a range: nothing changes.
    if (s.RangeIndex == 0)
        return true;
    // Every border, cut ones included, is cleared before the range is selected.
    for (int i = 1, n = images.Count(); i <= n; ++i)
        images.Item(i)->setBorderWidth(0);
    // A Shift click on the anchor image itself is handled as a plain click.
    if (s.AnchorIndex == s.RangeIndex)
        return false;
    // The anchor may lie past the end when images left the viewer since it was set.
    const int from = std::min(s.AnchorIndex, s.RangeIndex);
    // Example: anchor 2 and range 5 select images 2 to 5. Anchor 7 and range 2 in a viewer of 4
    // images select 2 to min(7, 4) = 4.
    const int to = std::min<int>(std::max(s.AnchorIndex, s.RangeIndex), images.Count());
    for (int i = from; i <= to; ++i)
        Select(*images.Item(i));
    return true;
}

} // namespace

namespace mnuMain {

// Fits the image into a 32-by-32 square, keeping its aspect ratio. For height 512 and width 256,
// zoom is 32/512 = 0.0625, height 32 and width 256 * 0.0625 = 16. A square image takes the else
// branch and gets 32 by 32.
DragIconArgs DragIconArguments(qint16 imageHeight, qint16 imageWidth) {
    DragIconArgs a;
    double zoom;
    if (imageHeight > imageWidth) {
        zoom = 32.0 / imageHeight;
        a.height = 32;
        a.width = roundHalfEven(imageWidth * zoom);
    } else {
        zoom = 32.0 / imageWidth;
        a.height = roundHalfEven(imageHeight * zoom);
        a.width = 32;
    }
    a.zoom = float(zoom);
    return a;
}

// The workspace frame is activated only when the window has one and it is not hidden; focus is set
// either way.
void FocusStudyWindow(StudyForm *window) {
    if (!window)
        return;
    if (QMdiSubWindow *frame = window->subWindow())
        if (QMdiArea *area = frame->mdiArea(); area && !frame->isHidden())
            area->setActiveSubWindow(frame);
    window->setFocus();
}

// An AppError or std::exception is turned into a ReportError with the status text and the
// procedure name. Any other exception leaves this function.
void RunTrapped(const char *procedure, const std::function<void()> &steps) {
    try {
        steps();
    } catch (const AppError &e) {
        ReportError(e.number(), e.description(), statusText(), QLatin1String(procedure));
    } catch (const std::exception &e) {
        ReportError(ErrorNumber::DicomError, QString::fromLocal8Bit(e.what()), statusText(), QLatin1String(procedure));
    }
}

void SetPopupMenuHandler(std::function<void(QMenu *)> handler) { popupHandler() = std::move(handler); }

// The right button goes to rightClick. The left button focuses the window and viewer, then picks
// by exact Shift value: Ctrl alone marks, and Shift alone tries a range. A range refused by
// rangeClick, and any other combination such as Ctrl+Shift, is a plain click. Other buttons do
// nothing.
void Drag(DicomViewer *viewer, StudyForm *window, qint32 X, qint32 Y, qint16 Button, qint16 Shift) {
    trapped("Drag", [&] {
        if (!viewer || !window)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        if (Button == Dicom::RightButton) {
            rightClick(viewer, window, X, Y);
        } else if (Button == Dicom::LeftButton) {
            FocusStudyWindow(window);
            // The viewer handles Ctrl+A and Esc (ends a drag): the keys must reach it.
            viewer->setFocus(Qt::MouseFocusReason);
            if (Shift == Dicom::CtrlMask)
                Mark(Button, X, Y, viewer, window);
            else if (Shift != Dicom::ShiftMask || !rangeClick(viewer, window, X, Y))
                plainClick(viewer, window, X, Y);
        }
    });
}

// A Ctrl click toggles the clicked image's selection. Every non-cut image in all other windows is
// then cleared, so a Ctrl selection stays in one window.
void Mark(qint16 /*Button*/, qint32 X, qint32 Y, DicomViewer *viewer, StudyForm *window) {
    trapped("Mark", [&] {
        const int index = viewer->ImageIndexAt(X, Y);
        if (index == 0)
            return;
        ViewerImage &image = *viewer->Images().Item(index);
        if (IsSelected(image))
            image.setBorderWidth(0);
        else
            Select(image);
        for (StudyForm *form : StudyForm::LoadedForms()) {
            if (sameWindow(form, window))
                continue;
            ImageCollection &other = form->dcmViewer->Images();
            for (int i = 1, n = other.Count(); i <= n; ++i)
                if (!IsCut(*other.Item(i)))
                    Clear(*other.Item(i));
        }
    });
}

// Turns the source window's marked images blue; nothing happens without a source window.
void MarkCut() {
    StudyForm *source = State().SourceForm;
    if (!source)
        return;
    ImageCollection &images = source->dcmViewer->Images();
    for (int i = 1, n = images.Count(); i <= n; ++i)
        if (IsMarked(*images.Item(i)))
            images.Item(i)->setBorderColour(Dicom::Blue);
}

// Cut, Remove and Change are enabled only when an image was clicked. Paste is enabled only when
// the source window holds a cut image and is not the active window.
void MenuEnabled(qint16 index, StudyForm *window) {
    trapped("MenuEnabled", [&] {
        frmMain *main = frmMain::Instance();
        if (!main)
            return;
        AppState &s = State();
        main->mnuCut->setEnabled(index != 0);
        main->mnuRemove->setEnabled(index != 0);
        main->mnuChange->setEnabled(index != 0);
        // A closed window no longer names the source; the clicked one takes its place.
        if (!s.SourceForm)
            s.SourceForm = window;
        main->mnuPaste->setEnabled(false);
        if (!s.SourceForm)
            return;
        const ImageCollection &images = s.SourceForm->dcmViewer->Images();
        for (int i = 1, n = images.Count(); i <= n; ++i) {
            if (IsCut(*images.Item(i)) && s.SourceForm.data() != s.ActiveForm.data()) {
                main->mnuPaste->setEnabled(true);
                break;
            }
        }
    });
}

// Shows the value of attribute (0032,4000) of the image under the pointer as the viewer's tool
// tip. A point on no image, or a null value, leaves the current tool tip unchanged.
void ShowComment(DicomViewer *viewer, qint32 X, qint32 Y) {
    if (viewer->ImageIndexAt(X, Y) == 0)
        return;
    const ViewerImagePtr image = viewer->Images().Item(viewer->ImageIndexAt(X, Y));
    const QVariant comment = image->Attributes().Item(0x0032, 0x4000).Value();
    if (comment.isNull())
        return;
    viewer->setToolTip(image->Attributes().Item(0x0032, 0x4000).ValueText());
}

} // namespace mnuMain

// ---- the viewer events of both study windows ----------------------------------------------

void StudyForm::connectMouse() {
    // Forwards viewer signals to the form's handlers, narrowing button, shift and key code to
    // qint16. TilesMoved makes the kept point follow the clicked image.
    connect(dcmViewer, &DicomViewer::MouseDown, this,
            [this](int button, int shift, int x, int y) { dcmViewer_MouseDown(qint16(button), qint16(shift), x, y); });
    connect(dcmViewer, &DicomViewer::MouseMove, this,
            [this](int button, int shift, int x, int y) { dcmViewer_MouseMove(qint16(button), qint16(shift), x, y); });
    connect(dcmViewer, &DicomViewer::KeyDown, this,
            [this](int keyCode, int shift) { dcmViewer_KeyDown(qint16(keyCode), qint16(shift)); });
    connect(dcmViewer, &DicomViewer::DragDrop, this,
            [this](DicomViewer *source, int x, int y) { dcmViewer_DragDrop(source, x, y); });
    connect(dcmViewer, &DicomViewer::TilesMoved, this, &StudyForm::followLastPoint);
}

// The menu-bar Image menu and the Change dialog act on the image at the last mouse-down
// point. When the clicked image's tile moved (scrolled, resized), the point moves with it,
// so that they do not act on an image the operator did not click.
void StudyForm::followLastPoint() {
    mnuMain::AppState &s = mnuMain::State();
    // Nothing changes when another viewer is active or the clicked image has been released. When
    // the kept point no longer falls on that image, it moves to the image's tile centre. An empty
    // tile leaves the point as it was.
    const ViewerImagePtr image = lastPressed_.lock();
    if (s.ActiveViewer != dcmViewer || !image)
        return;
    const int index = dcmViewer->Images().IndexOf(image);
    if (index == 0 || dcmViewer->ImageIndexAt(s.LastMouseX, s.LastMouseY) == index)
        return;
    const QRect tile = dcmViewer->TileRect(index);
    if (tile.isEmpty())
        return;
    s.LastMouseX = tile.center().x();
    s.LastMouseY = tile.center().y();
}

// The state is recorded before Drag, so the menu enabling and rightClick see this window as the
// active one. lastPressed_ is weak and does not keep a removed image alive.
void StudyForm::dcmViewer_MouseDown(qint16 Button, qint16 Shift, qint32 x, qint32 y) {
    mnuMain::AppState &s = mnuMain::State();
    s.ActiveForm = this;
    s.ActiveViewer = dcmViewer;
    s.LastMouseX = x;
    s.LastMouseY = y;
    const int index = dcmViewer->ImageIndexAt(x, y);
    lastPressed_ = index > 0 ? dcmViewer->Images().Item(index) : ViewerImagePtr();
    mnuMain::Drag(dcmViewer, this, x, y, Button, Shift);
}

void StudyForm::dcmViewer_MouseMove(qint16 /*Button*/, qint16 /*Shift*/, qint32 x, qint32 y) {
    // A tool tip that cannot be read is not worth a message box on every pointer move.
    try {
        mnuMain::ShowComment(dcmViewer, x, y);
    } catch (const AppError &e) {
        mnuError::WriteErrorLog(e.description(), e.number(), statusText(), QStringLiteral("ShowComment"));
    } catch (const std::exception &e) {
        mnuError::WriteErrorLog(QString::fromLocal8Bit(e.what()), ErrorNumber::DicomError, statusText(),
                                QStringLiteral("ShowComment"));
    }
}

void StudyForm::dcmViewer_KeyDown(qint16 KeyCode, qint16 Shift) {
    // Only key code 65 with Ctrl alone selects; it selects every image of this viewer that is not
    // blue.
    if (KeyCode != 65 || Shift != Dicom::CtrlMask)
        return;
    trapped("dcmViewer_KeyDown", [this] {
        ImageCollection &images = dcmViewer->Images();
        for (int i = 1, n = images.Count(); i <= n; ++i)
            if (!IsBlue(*images.Item(i)))
                Select(*images.Item(i));
    });
}

void StudyForm::dcmViewer_DragDrop(DicomViewer *Source, qint32 /*X*/, qint32 /*Y*/) {
    mnuMain::AppState &s = mnuMain::State();
    // A drop where the drag began moves nothing.
    if (s.ActiveForm.data() == this || Source == dcmViewer)
        return;
    // Stops when mnuMain::CommandRefused refuses the move from the active window to this one.
    if (mnuMain::CommandRefused(this, s.ActiveForm))
        return;
    if (s.ActiveForm && !mnuMain::ConfirmTakeOut(s.ActiveForm, mnuMain::MarkedImages(s.ActiveForm->dcmViewer)))
        return;
    // SourceForm must name the dragging window before MarkCut, which reads it. Paste then runs
    // only when MarkCut threw nothing.
    s.SourceForm = s.ActiveForm;
    s.ActiveForm = this;
    s.ActiveViewer = dcmViewer;
    // When the dragged images cannot all be turned into cut images, none is moved.
    bool marked = false;
    trapped("MarkCut", [&] {
        mnuMain::MarkCut();
        marked = true;
    });
    if (marked)
        mnuMain::paste();
}
