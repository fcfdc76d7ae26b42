#include "dicom/DicomViewer.h"
#include "dicom/DicomInternal.h"
#include "dicom/StorageReceiver.h"
#include "dicom/ToolkitGlobal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <limits>
#include <list>
#include <tuple>
#include <unordered_map>

using namespace Dicom;

namespace {
// Tile pictures kept beyond those of the tiles on screen (paging back and forth).
constexpr int kSpareCacheSize = 48;
// One paint makes at least this many new tile pictures, and more only while it has run for
// less than PaintBudget() ms; the other tiles follow in the next paints, so a window of
// hundreds of new images keeps answering while its tiles fill in.
constexpr int kPicturesPerPaint = 16;
std::atomic<int> g_paintBudget{40};
// The band along a tile's edge where its mark is drawn; the picture stays inside it and the
// overlay texts keep one more pixel clear, so a mark covers neither.
constexpr int kMarkPixels = 3;
constexpr int kMargin = kMarkPixels + 1;
constexpr int kTextInset = kMarkPixels + 2;
// Free pixels between an overlay text and the next text on its line.
constexpr int kOverlaySpacing = 4;
// "Image cannot be shown" is written only into tiles at least this big.
constexpr QSize kCannotShowSize(48, 24);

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
    enum Kind { Object, Refused, Unreadable, AssociationEnded } kind = Object;
    ReceiveInfo info;
    std::unique_ptr<DcmFileFormat> file;
    QString patientID, studyUID; // of a refused object
    QString description;         // why an object could not be taken
};

namespace {
std::atomic<int> g_transferEndTimeout{-1}; // -1: the DIMSE time-out
// The smallest overlay text, in pixels.
constexpr int kMinOverlayPixels = 9;
}

int DicomViewer::PaintBudget() { return g_paintBudget.load(); }
void DicomViewer::setPaintBudget(int ms) { g_paintBudget.store(std::max(0, ms)); }

int DicomViewer::TransferEndTimeout()
{
    const int ms = g_transferEndTimeout.load();
    return ms >= 0 ? ms : ToolkitGlobal::DimseTimeout() * 1000;
}
void DicomViewer::setTransferEndTimeout(int ms) { g_transferEndTimeout.store(ms); }

int TransferReport::refusedObjects() const
{
    int n = 0;
    for (const RefusedStudy &r : refused) n += r.objects;
    return n;
}

// The scaled pictures of the tiles, least recently used dropped first. A picture is kept
// under its image's render serial and its size: a serial is never given twice, so a picture
// cannot be shown for another image or for an older state of its own image; pictures of
// such older states are simply never asked for again and drop out.
class DicomViewer::PictureCache {
public:
    const QPixmap *find(quint64 serial, const QSize &size)
    {
        const auto it = index_.find(Key{serial, size.width(), size.height()});
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    void insert(quint64 serial, const QSize &size, const QPixmap &picture, int capacity)
    {
        const Key key{serial, size.width(), size.height()};
        if (const auto it = index_.find(key); it != index_.end()) {
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.emplace_front(key, picture);
        index_.emplace(key, order_.begin());
        while (int(order_.size()) > capacity) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    void clear()
    {
        index_.clear();
        order_.clear();
    }
    int size() const { return int(order_.size()); }

private:
    struct Key {
        quint64 serial;
        int width, height;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const
        {
            return std::hash<quint64>()(k.serial) ^ (size_t(k.width) << 40) ^ (size_t(k.height) << 20);
        }
    };
    std::list<std::pair<Key, QPixmap>> order_; // most recently used first
    std::unordered_map<Key, std::list<std::pair<Key, QPixmap>>::iterator, KeyHash> index_;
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

void ImageCollection::insertAt(int position, const ViewerImagePtr &image)
{
    images_.insert(std::clamp(position, 0, int(images_.size())), image);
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

DicomViewer::DicomViewer(QWidget *parent) : QWidget(parent), pictures_(std::make_unique<PictureCache>())
{
    ToolkitGlobal::initialise();
    qRegisterMetaType<ReceiveInfo>();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QStringLiteral("tileScrollBar"));
    scrollBar_->setFocusPolicy(Qt::NoFocus); // keys stay with the viewer
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] {
        update();
        emit TilesMoved();
    });
    gate_ = std::make_shared<ReceiveGate>();
    endTimer_ = new QTimer(this);
    endTimer_->setSingleShot(true);
    connect(endTimer_, &QTimer::timeout, this, [this] {
        endDue_ = true;
        checkTransferEnd();
    });
}

DicomViewer::~DicomViewer()
{
    gate_->close();
    for (auto &r : receivers_) r->stop();
    receivers_.clear();
}

void DicomViewer::setTileRows(int rows) { tileRows_ = std::max(1, rows); requestRedraw(); }
void DicomViewer::setTileColumns(int columns) { tileColumns_ = std::max(1, columns); requestRedraw(); }
void DicomViewer::setTileGap(int pixels) { tileGap_ = std::max(0, pixels); requestRedraw(); }
void DicomViewer::setFirstShownIndex(int index) { firstShown_ = std::max(1, index); requestRedraw(); }
void DicomViewer::setMinimumTileSize(int pixels) { minimumTile_ = std::max(0, pixels); requestRedraw(); }
int DicomViewer::ScrollOffset() const { return !scrollBar_->isHidden() ? scrollBar_->value() : 0; }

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

RedrawPause::RedrawPause(DicomViewer *viewer) : viewer_(viewer)
{
    if (!viewer_) return;
    wasOn_ = viewer_->RedrawEnabled();
    viewer_->setRedrawEnabled(false);
}

RedrawPause::~RedrawPause()
{
    if (viewer_ && wasOn_) viewer_->setRedrawEnabled(true);
}

void DicomViewer::requestRedraw()
{
    updateScrollBar();
    if (redrawEnabled_) update();
    else redrawWanted_ = true;
}

void DicomViewer::collectionChanged()
{
    requestRedraw();
    emit ImagesChanged();
}
// How the tiles lie: the cells of TileRows x TileColumns on the whole widget, or, when
// those would be smaller than the minimum, rows of tiles at least that high in as many
// columns as fit (at most TileColumns), scrolled when they do not fit the height.
struct DicomViewer::Grid {
    bool scrolls = false;
    int columns = 1;      // columns drawn
    int rows = 1;         // rows of all slots
    int width = 0;        // width of the tile area (left of the scroll bar)
    int tileW = 1, tileH = 1;
    int contentHeight = 0; // of the rows that hold images
    int offset = 0;       // scroll position
};

// New pixels come with a new render serial, so kept pictures need no attention here. Only
// the tiles of the changed image are drawn again: marking every image of a large study
// must not draw the whole viewer once per image.
void DicomViewer::imageChanged()
{
    if (!redrawEnabled_) {
        redrawWanted_ = true;
        return;
    }
    const auto *changed = qobject_cast<const ViewerImage *>(sender());
    if (!changed) {
        update();
        return;
    }
    const Grid g = grid();
    const int slotCount = std::min(tileRows_ * tileColumns_, images_.Count() - firstShown_ + 1);
    for (int s = 0; s < slotCount; ++s) {
        if (images_.images_.at(firstShown_ - 1 + s).get() != changed) continue;
        const QRect cell = cellRect(g, s);
        if (cell.intersects(rect())) update(cell);
    }
}

void DicomViewer::resizeEvent(QResizeEvent *e)
{
    if (e->size() != e->oldSize()) pictures_->clear();
    updateScrollBar();
    emit TilesMoved();
}

DicomViewer::Grid DicomViewer::grid() const
{
    Grid g;
    const int slotCount = tileRows_ * tileColumns_;
    g.columns = tileColumns_;
    g.rows = tileRows_;
    g.width = width();
    g.tileW = width() / tileColumns_;
    g.tileH = height() / tileRows_;
    g.contentHeight = height();
    if (minimumTile_ <= 0 || (g.tileW >= minimumTile_ && g.tileH >= minimumTile_)) return g;
    const int shown = std::clamp(images_.Count() - firstShown_ + 1, 0, slotCount);
    const auto flow = [&](int areaWidth) {
        g.width = std::max(1, areaWidth);
        // Rows at least the minimum high, but never higher than the viewer, so that a whole
        // tile can be seen.
        g.tileH = std::max({1, std::min(minimumTile_, height()), height() / tileRows_});
        // Tiles about as wide as high (most images are square), and never narrower than the
        // minimum, even in a viewer lower than that.
        g.columns = std::clamp(g.width / std::max(g.tileH, minimumTile_), 1, tileColumns_);
        g.tileW = g.width / g.columns;
        g.rows = (slotCount + g.columns - 1) / g.columns;
        g.contentHeight = std::max(1, (shown + g.columns - 1) / g.columns) * g.tileH;
    };
    flow(width());
    g.scrolls = g.contentHeight > height();
    if (g.scrolls) {
        flow(width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
        g.offset = scrollBar_->value();
    }
    return g;
}

void DicomViewer::updateScrollBar()
{
    const Grid g = grid();
    if (!g.scrolls) {
        scrollBar_->hide();
        return;
    }
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    scrollBar_->setGeometry(width() - extent, 0, extent, height());
    scrollBar_->setRange(0, std::max(0, g.contentHeight - height()));
    scrollBar_->setPageStep(std::max(1, height()));
    scrollBar_->setSingleStep(g.tileH);
    scrollBar_->show();
}

void DicomViewer::wheelEvent(QWheelEvent *e)
{
    if (scrollBar_->isHidden()) {
        e->ignore();
        return;
    }
    // One row per notch of the wheel; finer wheels add up to notches.
    wheelRest_ += e->angleDelta().y();
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    scrollBar_->setValue(scrollBar_->value() - notches * scrollBar_->singleStep());
    e->accept();
}

QRect DicomViewer::cellRect(int slot) const { return cellRect(grid(), slot); }

QRect DicomViewer::cellRect(const Grid &g, int slot) const
{
    const int cols = g.columns, rows = g.rows;
    const int r = slot / cols, c = slot % cols;
    if (r >= rows || slot >= tileRows_ * tileColumns_) return {};
    const int w = g.tileW, h = g.tileH;
    const int left = c * w, top = r * h - g.offset;
    const int right = (c == cols - 1) ? g.width : left + w;
    const int bottom = (r == rows - 1 && !g.scrolls) ? height() : top + h;
    // The gap is shared by the two tiles beside it; the outer edges keep none. Tiles too
    // small for the whole gap get a narrower one, so that no image vanishes behind it.
    const int gap = std::min(tileGap_, std::min(w, h) / 4);
    const int half = gap / 2, rest = gap - half;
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
    const Grid g = grid();
    if (x < 0 || x >= g.width) return 0;
    if (g.scrolls ? (y + g.offset < 0 || y + g.offset >= g.rows * g.tileH) : (y < 0 || y >= height())) return 0;
    const int c = std::min(x / std::max(1, g.tileW), g.columns - 1);
    const int r = std::min((y + g.offset) / std::max(1, g.tileH), g.rows - 1);
    const int slot = r * g.columns + c;
    if (slot >= tileRows_ * tileColumns_) return 0;
    const int index = firstShown_ + slot;
    return index <= images_.Count() ? index : 0;
}

int DicomViewer::CachedRenderings() const { return pictures_->size(); }

struct DicomViewer::TileBudget {
    QElapsedTimer clock;
    int made = 0;
    int deferred = 0; // tiles left for a later paint
    int keep = 0;     // tile pictures kept: those of a screen, and a few screens more
    bool allows() const { return made < kPicturesPerPaint || clock.elapsed() < g_paintBudget.load(); }
};

// The tile picture of the image at that size: a kept one, or a new one while the paint's
// budget allows (else null, and the budget notes that a tile waits).
QPixmap DicomViewer::tilePicture(const ViewerImagePtr &image, const QSize &size, TileBudget &budget) const
{
    const quint64 serial = image->renderSerial();
    if (const QPixmap *kept = pictures_->find(serial, size)) return *kept;
    if (!budget.allows()) {
        ++budget.deferred;
        return {};
    }
    ++budget.made;
    QPixmap pic;
    try {
        const QImage full = image->Render();
        pic = QPixmap::fromImage(full.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const AppError &) {
        return {};
    }
    ++picturesMade_;
    pictures_->insert(serial, size, pic, budget.keep);
    return pic;
}

// The height of one overlay line in that font.
int DicomViewer::overlayLineHeight(const QString &family, int pixelSize) const
{
    const QPair<QString, int> key(family, pixelSize);
    if (const auto it = overlayLineHeights_.constFind(key); it != overlayLineHeights_.constEnd()) return *it;
    QFont f(family);
    f.setPixelSize(pixelSize);
    const int h = QFontMetrics(f).height();
    overlayLineHeights_.insert(key, h);
    return h;
}

// An overlay text drawn once with its dark outline, as wide as the text (cut short with an
// ellipsis where it would be wider than allowed) plus the outline; null when not even the
// start of the text fits. Kept for the next paints: shaping the same texts again for every
// tile on every paint costs more than the pictures themselves.
QPixmap DicomViewer::overlayPicture(const OverlayKey &key) const
{
    if (const QPixmap *kept = overlayPictures_.object(key)) return *kept;
    QFont font(key.family);
    font.setPixelSize(key.pixelSize);
    const QFontMetrics metrics(font);
    const QString text = metrics.horizontalAdvance(key.text) <= key.maxWidth
                             ? key.text
                             : metrics.elidedText(key.text, Qt::ElideRight, key.maxWidth);
    QPixmap pic;
    if (!text.isEmpty() && text != QStringLiteral("\u2026")) {
        const QRect box(1, 1, std::min(key.maxWidth, metrics.horizontalAdvance(text)), metrics.height());
        pic = QPixmap(QSize(box.width() + 2, box.height() + 2) * key.ratio);
        pic.setDevicePixelRatio(key.ratio);
        pic.fill(Qt::transparent);
        QPainter painter(&pic);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const int flags = Qt::AlignTop | Qt::AlignLeft | Qt::TextSingleLine;
        for (const QPoint &d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            painter.drawText(box.translated(d), flags, text);
        painter.setPen(QColor::fromRgba(key.colour));
        painter.drawText(box, flags, text);
    }
    overlayPictures_.insert(key, new QPixmap(pic), std::max(1, pic.width() * pic.height()));
    return pic;
}

// The overlay labels of one tile. Positions and sizes are thousandths of the tile, measured
// on its shorter side so that a tall, narrow tile does not get text wider than itself;
// labels in the lower half keep their distance from the tile's bottom edge. A line that does
// not fit the tile whole is left out, and a left text ends where a text on the right of the
// same line begins.
void DicomViewer::drawOverlays(QPainter &p, const ViewerImage &image, const QRect &cell) const
{
    const QList<OverlayLabel> &labels = image.OverlayLabels().labels();
    if (labels.isEmpty()) return;
    const QRect area = cell.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset);
    if (area.isEmpty()) return;
    const double unit = std::min(cell.height(), cell.width()) / 1000.0;
    const qreal ratio = devicePixelRatioF();
    struct Placed {
        int top, bottom, left; // the line's rows and where its text begins
    };
    QVarLengthArray<Placed, 8> rightTexts;
    // Right and centred texts first, so the left ones know where they must end.
    for (int pass = 0; pass < 2; ++pass) {
        for (const OverlayLabel &l : labels) {
            const bool leftText = l.OverlayAlignment() != 1 && l.OverlayAlignment() != 2;
            if (leftText != (pass == 1)) continue;
            // Small tiles still get text that can be read: the label's scale grows so that
            // its text keeps a least size, and its lines keep their spacing with it.
            const double u =
                l.OverlayFontSize() > 0 ? std::max(unit, double(kMinOverlayPixels) / l.OverlayFontSize()) : unit;
            const int pixelSize = std::max(1, int(l.OverlayFontSize() * u + 0.5));
            const int lineHeight = overlayLineHeight(l.OverlayFontName(), pixelSize);
            const int top = l.OverlayTop() <= 500 ? area.y() + int(l.OverlayTop() * u + 0.5)
                                                  : area.bottom() + 1 - int((1000 - l.OverlayTop()) * u + 0.5);
            if (top < area.top() || top + lineHeight > area.bottom() + 1) continue;
            const int indent = int(l.OverlayLeft() * unit + 0.5);
            const int lineLeft = area.x() + indent, lineRight = area.right() + 1 - indent;
            int maxWidth = lineRight - lineLeft;
            if (leftText) {
                for (const Placed &r : rightTexts)
                    if (r.top < top + lineHeight && top < r.bottom) maxWidth = std::min(maxWidth, r.left - kOverlaySpacing - lineLeft);
            }
            if (maxWidth <= 0) continue;
            const QPixmap pic = overlayPicture(
                {l.OverlayText(), l.OverlayFontName(), pixelSize, toQColor(l.OverlayColour()).rgba(), maxWidth, ratio});
            if (pic.isNull()) continue;
            const int textWidth = int(pic.width() / pic.devicePixelRatio()) - 2;
            int x = lineLeft;
            if (l.OverlayAlignment() == 2) x = lineRight - textWidth;
            else if (l.OverlayAlignment() == 1) x = lineLeft + (lineRight - lineLeft - textWidth) / 2;
            if (!leftText) rightTexts.append({top, top + lineHeight, x});
            // The picture holds the outline around the text: one pixel each side.
            p.drawPixmap(QPoint(x - 1, top - 1), pic);
        }
    }
}

// The mark of a tile, in the band along its edge: a selection solid bright red, a cut image
// striped light blue and white, so that both stand out on dark and on bright images and
// cannot be told apart by colour alone. Other border colours are drawn as they are.
namespace {
void drawMark(QPainter &p, const QRect &cell, long colour)
{
    QBrush brush;
    if (colour == Dicom::Red) {
        brush = QColor(255, 48, 48);
    } else if (colour == Dicom::Blue) {
        static const QPixmap stripes = [] {
            QImage img(8, 8, QImage::Format_RGB32);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    img.setPixel(x, y, (x + y) % 8 < 5 ? qRgb(64, 150, 255) : qRgb(255, 255, 255));
            return QPixmap::fromImage(img);
        }();
        brush = QBrush(stripes);
    } else {
        brush = toQColor(colour);
    }
    const int t = std::min(kMarkPixels, std::max(1, std::min(cell.width(), cell.height()) / 2));
    p.setBrushOrigin(0, 0);
    p.fillRect(QRect(cell.left(), cell.top(), cell.width(), t), brush);
    p.fillRect(QRect(cell.left(), cell.bottom() + 1 - t, cell.width(), t), brush);
    p.fillRect(QRect(cell.left(), cell.top() + t, t, cell.height() - 2 * t), brush);
    p.fillRect(QRect(cell.right() + 1 - t, cell.top() + t, t, cell.height() - 2 * t), brush);
}
} // namespace

void DicomViewer::drawTile(QPainter &p, const ViewerImagePtr &image, const QRect &cell, TileBudget &budget) const
{
    const QRect inner = cell.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int deferredBefore = budget.deferred;
    const QPixmap pic = inner.isValid() ? tilePicture(image, inner.size(), budget) : QPixmap();
    if (!pic.isNull()) {
        const QPoint at(inner.x() + (inner.width() - pic.width()) / 2, inner.y() + (inner.height() - pic.height()) / 2);
        p.drawPixmap(at, pic);
    } else if (budget.deferred == deferredBefore && inner.width() >= kCannotShowSize.width() &&
               inner.height() >= kCannotShowSize.height()) {
        p.setPen(Qt::lightGray);
        p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, CannotShowText());
    }
    drawOverlays(p, *image, cell);
    if (image->BorderWidth() > 0) drawMark(p, cell, image->BorderColour());
}

void DicomViewer::paintEvent(QPaintEvent *e)
{
    if (!redrawEnabled_) {
        redrawWanted_ = true;
        return;
    }
    const QRect exposed = e->rect();
    QPainter p(this);
    p.fillRect(exposed, Qt::black);
    TileBudget budget;
    budget.clock.start();
    // Only the tiles that meet the exposed rectangle: a large study shows a few dozen of its
    // tiles, and a changed mark exposes one.
    const Grid g = grid();
    // Every tile on screen keeps its picture, and a few screens more (paging, scrolling),
    // however many images the viewer holds.
    const int onScreen = g.scrolls ? g.columns * (height() / std::max(1, g.tileH) + 2) : tileRows_ * tileColumns_;
    budget.keep = 3 * onScreen + kSpareCacheSize;
    const int slotCount = std::min(tileRows_ * tileColumns_, images_.Count() - firstShown_ + 1);
    const auto span = [](int from, int to, int step, int count) {
        step = std::max(1, step);
        return std::pair(std::clamp(from / step, 0, count - 1), std::clamp(to / step, 0, count - 1));
    };
    const auto [c0, c1] = span(exposed.left(), exposed.right(), g.tileW, g.columns);
    const auto [r0, r1] = span(std::max(0, exposed.top() + g.offset), exposed.bottom() + g.offset, g.tileH, g.rows);
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const int s = r * g.columns + c;
            if (s >= slotCount) break;
            const QRect cell = cellRect(g, s);
            if (cell.isEmpty() || !cell.intersects(exposed)) continue;
            drawTile(p, images_.images_.at(firstShown_ - 1 + s), cell, budget);
        }
    }
    // Tiles left for later: the next paint comes after the events that wait now.
    if (budget.deferred > 0) QMetaObject::invokeMethod(this, [this] { requestRedraw(); }, Qt::QueuedConnection);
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
    if (!scrollBar_->isHidden() && e->modifiers() == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_PageUp: scrollBar_->triggerAction(QAbstractSlider::SliderPageStepSub); break;
        case Qt::Key_PageDown: scrollBar_->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
        case Qt::Key_Home: scrollBar_->triggerAction(QAbstractSlider::SliderToMinimum); break;
        case Qt::Key_End: scrollBar_->triggerAction(QAbstractSlider::SliderToMaximum); break;
        default: break;
        }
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
    receivers_.append(std::make_shared<StorageReceiver>(this, int(port), gate_));
}

void DicomViewer::StopListening(long port)
{
    for (int i = 0; i < receivers_.size(); ++i) {
        if (receivers_.at(i)->port() == port) {
            receivers_.takeAt(i)->stop(); // an association in progress is cut off
            return;
        }
    }
}

void DicomViewer::StopListening()
{
    while (!receivers_.isEmpty())
        receivers_.takeLast()->stop();
}

bool DicomViewer::IsListening() const { return !receivers_.isEmpty(); }

void DicomViewer::ExpectStudy(const QString &studyUID)
{
    report_ = TransferReport();
    report_.studyUID = studyUID.trimmed();
    transferOpen_ = true;
    moveEnded_ = endDue_ = false;
    openAssociations_.clear();
    received_.clear();
    seriesSeen_.clear();
    arrivals_ = 0;
    endTimer_->stop();
    gate_->open(report_.studyUID);
}

void DicomViewer::MoveEnded(int completed, int failed, int warning)
{
    if (!transferOpen_) return;
    moveEnded_ = true;
    report_.completed = std::max(0, completed);
    report_.failed = std::max(0, failed);
    report_.warning = std::max(0, warning);
    endTimer_->start(TransferEndTimeout());
    // Objects the move brought are queued ahead of this call; the end is looked at once
    // the caller is done.
    QTimer::singleShot(0, this, &DicomViewer::checkTransferEnd);
}

void DicomViewer::queueReceived(const ReceiveInfo &info, std::unique_ptr<DcmFileFormat> file)
{
    auto p = std::make_shared<Pending>();
    p->info = info;
    p->file = std::move(file);
    pending_.append(p);
    deliverPending();
}

void DicomViewer::queueRefused(const ReceiveInfo &info, const QString &patientID, const QString &studyUID,
                               const QString &instanceUID)
{
    Q_UNUSED(instanceUID);
    auto p = std::make_shared<Pending>();
    p->kind = Pending::Refused;
    p->info = info;
    p->patientID = patientID;
    p->studyUID = studyUID;
    pending_.append(p);
    deliverPending();
}

void DicomViewer::queueUnreadable(const ReceiveInfo &info, const QString &description)
{
    auto p = std::make_shared<Pending>();
    p->kind = Pending::Unreadable;
    p->info = info;
    p->description = description;
    pending_.append(p);
    deliverPending();
}

void DicomViewer::queueDone(const ReceiveInfo &info)
{
    auto p = std::make_shared<Pending>();
    p->kind = Pending::AssociationEnded;
    p->info = info;
    pending_.append(p);
    deliverPending();
}

// Where a received image goes: series by series number (series without one after the
// numbered ones, in the order their first image came), within a series by instance number
// (images without one after the numbered ones, in arrival order).
struct DicomViewer::OrderKey {
    qint64 series;
    int seriesArrival;
    qint64 instance;
    int arrival;
    bool operator<=(const OrderKey &o) const
    {
        return std::tie(series, seriesArrival, instance, arrival) <= std::tie(o.series, o.seriesArrival, o.instance, o.arrival);
    }
};

namespace {
qint64 numberOf(const ViewerImagePtr &image, long group, long element)
{
    bool ok = false;
    qint64 n = 0;
    try {
        n = image->Attributes().Item(group, element).Value().toString().trimmed().toLongLong(&ok);
    } catch (const AppError &) {
        ok = false;
    }
    return ok ? n : std::numeric_limits<qint64>::max();
}
} // namespace

void DicomViewer::keepReceived(const ViewerImagePtr &image)
{
    QString seriesUID;
    try {
        seriesUID = image->SeriesUID().toString();
    } catch (const AppError &) {
    }
    if (!seriesSeen_.contains(seriesUID)) seriesSeen_.insert(seriesUID, int(seriesSeen_.size()));
    auto key = std::make_shared<OrderKey>(OrderKey{numberOf(image, 0x0020, 0x0011), seriesSeen_.value(seriesUID),
                                                   numberOf(image, 0x0020, 0x0013), arrivals_++});
    // After the last image that goes before it; images that did not come with this transfer
    // stay where they are, in front.
    int position = images_.Count();
    while (position > 0) {
        const auto other = received_.value(images_.images_.at(position - 1).get());
        if (!other || *other <= *key) break;
        --position;
    }
    received_.insert(image.get(), key);
    images_.insertAt(position, image);
}

void DicomViewer::deliverPending()
{
    // One object at a time: a handler that lets events run does not get the next object
    // inside itself. A handler may also delete this viewer (through the events it lets
    // run): then nothing more is touched.
    if (delivering_) return;
    delivering_ = true;
    const QPointer<DicomViewer> self(this);
    while (!pending_.isEmpty()) {
        auto p = pending_.takeFirst();
        try {
            if (p->kind == Pending::AssociationEnded) {
                openAssociations_.removeAll(p->info.association);
            } else if (p->kind == Pending::Unreadable) {
                if (transferOpen_)
                    report_.unreadable << p->description;
                const QPointer<DicomViewer> self(this);
                emit ReceiveError(p->info, ErrorNumber::DicomError, p->description);
                if (!self) return;
            } else if (p->kind == Pending::Refused) {
                if (transferOpen_) {
                    auto it = std::find_if(report_.refused.begin(), report_.refused.end(), [&](const RefusedStudy &r) {
                        return r.patientID == p->patientID && r.studyUID == p->studyUID;
                    });
                    if (it == report_.refused.end()) report_.refused.append({p->patientID, p->studyUID, 1});
                    else ++it->objects;
                }
            } else {
                if (transferOpen_) {
                    ++report_.received;
                    lastInfo_ = p->info;
                    if (!openAssociations_.contains(p->info.association)) openAssociations_.append(p->info.association);
                }
                ViewerImagePtr image;
                try {
                    image = std::make_shared<ViewerImage>(std::move(p->file));
                } catch (const AppError &e) {
                    emit ReceiveError(p->info, e.number(), e.description());
                    if (!self) return;
                    continue;
                }
                bool add = receiveFlag_;
                emit ReceiveImage(p->info, image, add);
                if (!self) return;
                if (add) keepReceived(image);
            }
        } catch (...) {
            // A handler's exception must not stop the delivery of the other objects.
            qWarning("DicomViewer: a receive handler raised an exception");
            if (!self) return;
        }
    }
    delivering_ = false;
    checkTransferEnd();
}

void DicomViewer::checkTransferEnd()
{
    if (!transferOpen_ || !moveEnded_ || delivering_ || !pending_.isEmpty()) return;
    if (!endDue_ && (!openAssociations_.isEmpty() || report_.incomplete())) return;
    transferOpen_ = false;
    report_.timedOut = endDue_ && (!openAssociations_.isEmpty() || report_.incomplete());
    gate_->close();
    endTimer_->stop();
    openAssociations_.clear();
    received_.clear();
    seriesSeen_.clear();
    emit ReceiveDone(lastInfo_);
}
