#include "dicom/DicomViewer.h"
#include "dicom/DicomInternal.h"
#include "dicom/StorageReceiver.h"
#include "dicom/ToolkitGlobal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <atomic>

using namespace Dicom;

namespace {
constexpr int kCacheSize = 48; // tile pictures kept (a few screens of tiles)
constexpr int kMargin = 2;

int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return LeftButton;
    case Qt::RightButton: return RightButton;
    case Qt::MiddleButton: return MiddleButton;
    default: return 0;
    }
}

int buttonsCode(Qt::MouseButtons b)
{
    int c = 0;
    if (b & Qt::LeftButton) c |= LeftButton;
    if (b & Qt::RightButton) c |= RightButton;
    if (b & Qt::MiddleButton) c |= MiddleButton;
    return c;
}

int shiftCode(Qt::KeyboardModifiers m)
{
    int c = 0;
    if (m & Qt::ShiftModifier) c |= ShiftMask;
    if (m & Qt::ControlModifier) c |= CtrlMask;
    if (m & Qt::AltModifier) c |= AltMask;
    return c;
}

int keyCode(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default:
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
        return qtKey & 0xFFFF;
    }
}
} // namespace

struct DicomViewer::Pending {
    enum Kind { Object, AssociationEnded, TransferDone } kind = Object;
    ReceiveInfo info;
    std::unique_ptr<DcmFileFormat> file;
};

namespace {
std::atomic<int> g_receiveDoneDelay{1000};
// The smallest overlay text, in pixels.
constexpr int kMinOverlayPixels = 9;
}

int DicomViewer::ReceiveDoneDelay() { return g_receiveDoneDelay.load(); }
void DicomViewer::setReceiveDoneDelay(int ms) { g_receiveDoneDelay.store(std::max(0, ms)); }

struct DicomViewer::CacheEntry {
    const ViewerImage *image;
    QSize size;
    QPixmap picture;
};

// ---- ImageCollection -------------------------------------------------------------------

ViewerImagePtr ImageCollection::Item(int index) const
{
    if (index < 1 || index > images_.size())
        throw AppError(9, QStringLiteral("Subscript out of range: image %1 of %2").arg(index).arg(images_.size()));
    return images_.at(index - 1);
}

void ImageCollection::Add(const ViewerImagePtr &image)
{
    if (!image) raise(QStringLiteral("No image to add"));
    images_.append(image);
    QObject::connect(image.get(), &ViewerImage::Changed, viewer_, &DicomViewer::imageChanged, Qt::UniqueConnection);
    viewer_->collectionChanged();
}

void ImageCollection::Remove(int index)
{
    if (index < 1 || index > images_.size())
        throw AppError(9, QStringLiteral("Subscript out of range: image %1 of %2").arg(index).arg(images_.size()));
    ViewerImagePtr img = images_.takeAt(index - 1);
    if (!images_.contains(img)) QObject::disconnect(img.get(), &ViewerImage::Changed, viewer_, &DicomViewer::imageChanged);
    viewer_->collectionChanged();
}

int ImageCollection::IndexOf(const ViewerImagePtr &image) const { return IndexOf(image.get()); }

int ImageCollection::IndexOf(const ViewerImage *image) const
{
    for (int i = 0; i < images_.size(); ++i)
        if (images_.at(i).get() == image) return i + 1;
    return 0;
}

void ImageCollection::Clear()
{
    for (const auto &img : images_) QObject::disconnect(img.get(), &ViewerImage::Changed, viewer_, &DicomViewer::imageChanged);
    images_.clear();
    viewer_->collectionChanged();
}

// ---- DicomViewer ------------------------------------------------------------------------

DicomViewer::DicomViewer(QWidget *parent) : QWidget(parent)
{
    ToolkitGlobal::initialise();
    qRegisterMetaType<ReceiveInfo>();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    doneTimer_ = new QTimer(this);
    doneTimer_->setSingleShot(true);
    connect(doneTimer_, &QTimer::timeout, this, &DicomViewer::doneTimerFired);
}

DicomViewer::~DicomViewer()
{
    for (auto &r : receivers_) r->stop();
    receivers_.clear(); // joins
}

void DicomViewer::setTileRows(int rows) { tileRows_ = std::max(1, rows); requestRedraw(); }
void DicomViewer::setTileColumns(int columns) { tileColumns_ = std::max(1, columns); requestRedraw(); }
void DicomViewer::setTileGap(int pixels) { tileGap_ = std::max(0, pixels); cache_.clear(); requestRedraw(); }
void DicomViewer::setFirstShownIndex(int index) { firstShown_ = std::max(1, index); requestRedraw(); }

void DicomViewer::setRedrawEnabled(bool on)
{
    redrawEnabled_ = on;
    if (on && redrawWanted_) {
        redrawWanted_ = false;
        update();
    }
}

void DicomViewer::Refresh()
{
    if (redrawEnabled_) repaint();
    else redrawWanted_ = true;
}

void DicomViewer::requestRedraw()
{
    if (redrawEnabled_) update();
    else redrawWanted_ = true;
}

void DicomViewer::collectionChanged() { requestRedraw(); }
void DicomViewer::imageChanged()
{
    // A changed image may have new pixels; its cached tiles are dropped.
    if (auto *img = qobject_cast<ViewerImage *>(sender())) {
        for (int i = cache_.size() - 1; i >= 0; --i)
            if (cache_.at(i)->image == img && !img->CanRender()) cache_.removeAt(i);
    }
    requestRedraw();
}

void DicomViewer::resizeEvent(QResizeEvent *) { cache_.clear(); }

QRect DicomViewer::cellRect(int slot) const
{
    const int cols = tileColumns_, rows = tileRows_;
    const int r = slot / cols, c = slot % cols;
    if (r >= rows) return {};
    const int w = width() / cols, h = height() / rows;
    const int left = c * w, top = r * h;
    const int right = (c == cols - 1) ? width() : left + w;
    const int bottom = (r == rows - 1) ? height() : top + h;
    // The gap is shared by the two tiles beside it; the outer edges keep none.
    const int half = tileGap_ / 2, rest = tileGap_ - half;
    return QRect(QPoint(left + (c > 0 ? rest : 0), top + (r > 0 ? rest : 0)),
                 QPoint(right - 1 - (c < cols - 1 ? half : 0), bottom - 1 - (r < rows - 1 ? half : 0)));
}

QRect DicomViewer::TileRect(int index) const
{
    const int slot = index - firstShown_;
    if (index < 1 || index > images_.Count() || slot < 0 || slot >= tileRows_ * tileColumns_) return {};
    return cellRect(slot);
}

int DicomViewer::ImageIndexAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    const int w = std::max(1, width() / tileColumns_), h = std::max(1, height() / tileRows_);
    const int c = std::min(x / w, tileColumns_ - 1);
    const int r = std::min(y / h, tileRows_ - 1);
    const int index = firstShown_ + r * tileColumns_ + c;
    return index <= images_.Count() ? index : 0;
}

int DicomViewer::CachedRenderings() const { return int(cache_.size()); }

QPixmap DicomViewer::tilePicture(const ViewerImagePtr &image, const QSize &size) const
{
    for (int i = 0; i < cache_.size(); ++i) {
        if (cache_.at(i)->image == image.get() && cache_.at(i)->size == size) {
            auto e = cache_.takeAt(i);
            cache_.prepend(e);
            return e->picture;
        }
    }
    QPixmap pic;
    try {
        const QImage full = image->Render();
        pic = QPixmap::fromImage(full.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const AppError &) {
        return {};
    }
    cache_.prepend(std::make_shared<CacheEntry>(CacheEntry{image.get(), size, pic}));
    while (cache_.size() > kCacheSize) cache_.removeLast();
    return pic;
}

void DicomViewer::paintEvent(QPaintEvent *)
{
    if (!redrawEnabled_) {
        redrawWanted_ = true;
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int tileCount = tileRows_ * tileColumns_;
    for (int s = 0; s < tileCount; ++s) {
        const int index = firstShown_ + s;
        if (index > images_.Count()) break;
        const ViewerImagePtr img = images_.Item(index);
        const QRect cell = cellRect(s);
        if (cell.isEmpty()) continue;
        const QRect inner = cell.adjusted(kMargin, kMargin, -kMargin, -kMargin);
        const QPixmap pic = inner.isValid() ? tilePicture(img, inner.size()) : QPixmap();
        if (!pic.isNull()) {
            const QPoint at(inner.x() + (inner.width() - pic.width()) / 2, inner.y() + (inner.height() - pic.height()) / 2);
            p.drawPixmap(at, pic);
        } else {
            p.setPen(Qt::lightGray);
            p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, CannotShowText());
        }
        // Overlay labels: positions and sizes in thousandths of the tile, measured on its
        // shorter side so that a tall, narrow tile does not get text wider than itself.
        // Labels in the lower half keep their distance from the tile's bottom edge.
        const double unit = std::min(cell.height(), cell.width()) / 1000.0;
        for (const OverlayLabel &l : img->OverlayLabels().labels()) {
            // Small tiles still get text that can be read: the label's scale grows so that
            // its text keeps a least size, and its lines keep their spacing with it.
            const double u = l.OverlayFontSize() > 0 ? std::max(unit, double(kMinOverlayPixels) / l.OverlayFontSize()) : unit;
            QFont f(l.OverlayFontName());
            f.setPixelSize(std::max(1, int(l.OverlayFontSize() * u + 0.5)));
            p.setFont(f);
            p.setPen(toQColor(l.OverlayColour()));
            const int top = l.OverlayTop() <= 500 ? cell.y() + int(l.OverlayTop() * u + 0.5)
                                                  : cell.bottom() + 1 - int((1000 - l.OverlayTop()) * u + 0.5);
            const int left = int(l.OverlayLeft() * unit + 0.5);
            const QRect line(cell.x() + kMargin + left, top, cell.width() - 2 * kMargin - 2 * left, cell.height());
            Qt::Alignment a = Qt::AlignTop | Qt::AlignLeft;
            if (l.OverlayAlignment() == 2) a = Qt::AlignTop | Qt::AlignRight;
            else if (l.OverlayAlignment() == 1) a = Qt::AlignTop | Qt::AlignHCenter;
            // Inside its own tile, with a dark outline that keeps it readable on any image.
            p.save();
            p.setClipRect(cell);
            p.setPen(Qt::black);
            for (const QPoint &d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
                p.drawText(line.translated(d), int(a), l.OverlayText());
            p.setPen(toQColor(l.OverlayColour()));
            p.drawText(line, int(a), l.OverlayText());
            p.restore();
        }
        if (img->BorderWidth() > 0) {
            const int bw = img->BorderWidth();
            QPen pen(toQColor(img->BorderColour()));
            pen.setWidth(bw);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF r = QRectF(cell).adjusted(bw / 2.0, bw / 2.0, -bw / 2.0 + 1, -bw / 2.0 + 1);
            p.drawRect(r);
        }
    }
}

// ---- events ----------------------------------------------------------------------------

void DicomViewer::mousePressEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    emit MouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), pt.x(), pt.y());
}

void DicomViewer::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    emit MouseMove(buttonsCode(e->buttons()), shiftCode(e->modifiers()), pt.x(), pt.y());
}

void DicomViewer::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    if (dragging_) {
        const QPoint global = mapToGlobal(pt);
        DicomViewer *target = nullptr;
        for (QWidget *w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
            if (auto *v = qobject_cast<DicomViewer *>(w)) { target = v; break; }
        }
        if (!target && rect().contains(pt)) target = this;
        const QPoint local = target ? target->mapFromGlobal(global) : QPoint();
        EndDragAt(target, local.x(), local.y());
    }
    emit MouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), pt.x(), pt.y());
}

void DicomViewer::keyPressEvent(QKeyEvent *e)
{
    if (dragging_ && e->key() == Qt::Key_Escape) {
        EndDragAt(nullptr, 0, 0);
        return;
    }
    emit KeyDown(keyCode(e->key()), shiftCode(e->modifiers()));
}

void DicomViewer::BeginDrag()
{
    dragging_ = true;
    if (!dragIcon_.isNull()) QApplication::setOverrideCursor(QCursor(dragIcon_));
    else QApplication::setOverrideCursor(QCursor(Qt::DragMoveCursor));
}

void DicomViewer::EndDragAt(DicomViewer *target, int x, int y)
{
    if (!dragging_) return;
    dragging_ = false;
    QApplication::restoreOverrideCursor();
    if (target) emit target->DragDrop(this, x, y);
}

// ---- receiving ---------------------------------------------------------------------------

void DicomViewer::StartListening(long port)
{
    for (const auto &r : receivers_)
        if (r->port() == port) return;
    receivers_.append(std::make_shared<StorageReceiver>(this, int(port)));
}

void DicomViewer::StopListening(long port)
{
    for (int i = 0; i < receivers_.size(); ++i) {
        if (receivers_.at(i)->port() == port) {
            auto r = receivers_.takeAt(i);
            r->stop();
            r.reset(); // joins; an association in progress is cut off
            return;
        }
    }
}

bool DicomViewer::IsListening() const { return !receivers_.isEmpty(); }

void DicomViewer::queueReceived(const ReceiveInfo &info, std::unique_ptr<DcmFileFormat> file)
{
    auto p = std::make_shared<Pending>();
    p->info = info;
    p->file = std::move(file);
    pending_.append(p);
    deliverPending();
}

void DicomViewer::queueBegin(const ReceiveInfo &)
{
    // A new association of the same transfer: the end of the previous one was not the end.
    ++activeAssociations_;
    doneTimer_->stop();
}

void DicomViewer::queueDone(const ReceiveInfo &info)
{
    auto p = std::make_shared<Pending>();
    p->kind = Pending::AssociationEnded;
    p->info = info;
    pending_.append(p);
    deliverPending();
}

void DicomViewer::doneTimerFired()
{
    if (activeAssociations_ > 0) return;
    auto p = std::make_shared<Pending>();
    p->kind = Pending::TransferDone;
    p->info = lastEnded_;
    pending_.append(p);
    deliverPending();
}

void DicomViewer::deliverPending()
{
    // One object at a time: a handler that lets events run does not get the next object
    // inside itself, so the images keep their arrival order.
    if (delivering_) return;
    delivering_ = true;
    while (!pending_.isEmpty()) {
        auto p = pending_.takeFirst();
        try {
            if (p->kind == Pending::AssociationEnded) {
                activeAssociations_ = std::max(0, activeAssociations_ - 1);
                lastEnded_ = p->info;
                if (activeAssociations_ == 0) doneTimer_->start(ReceiveDoneDelay());
            } else if (p->kind == Pending::Object) {
                ViewerImagePtr image;
                try {
                    image = std::make_shared<ViewerImage>(std::move(p->file));
                } catch (const AppError &e) {
                    emit ReceiveError(p->info, e.number(), e.description());
                    continue;
                }
                bool add = receiveFlag_;
                emit ReceiveImage(p->info, image, add);
                if (add) images_.Add(image);
            } else {
                emit ReceiveDone(p->info);
            }
        } catch (...) {
            // A handler's exception must not stop the delivery of the other objects.
            qWarning("DicomViewer: a receive handler raised an exception");
        }
    }
    delivering_ = false;
}
