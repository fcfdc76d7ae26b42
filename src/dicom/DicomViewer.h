#pragma once
// The image viewer widget: a grid of tiles (TileRows x TileColumns) showing the images of
// its collection from FirstShownIndex on, each with its border and overlay labels; the
// viewer's mouse, key and drag events; and a storage receiver on a port whose objects are
// handed over on the user-interface thread.
//
// Coordinates: pixels of this widget (see DicomTypes.h). Tile layout: the widget's client
// area is split into TileColumns x TileRows equal cells (integer division; the last
// column/row takes the remainder); image FirstShownIndex + r*TileColumns + c sits in cell
// (r, c). When such cells would be smaller than MinimumTileSize, the same TileRows x
// TileColumns slots are laid out in reading order in as many columns as fit, in rows at
// least that high, and the viewer scrolls vertically (scroll bar at the right, wheel,
// Page Up/Down, Home, End). Each image is drawn fitted into its cell, keeping its aspect
// ratio, inside the band where its mark is drawn; the overlay texts keep clear of that band.
// ImageIndexAt counts the whole cell as the image's (0 when the cell holds no image or the
// point lies outside the tile area).
#include "dicom/ViewerImage.h"

#include <QCache>
#include <QColor>
#include <QHashFunctions>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <algorithm>

class DicomViewer;
class DcmFileFormat;
namespace Dicom {
class StorageReceiver;
class ReceiveGate;
class ReceiverAccess;
}

// Who sent the objects of one incoming association.
struct ReceiveInfo {
    QString callingAE;
    QString calledAE;
    QString peerHost;
    int port = 0;
    quint64 association = 0; // a running number, the same for one association's events
};
Q_DECLARE_METATYPE(ReceiveInfo)

// Objects of another study that were refused while a study was being received.
struct RefusedStudy {
    QString patientID;
    QString studyUID;
    int objects = 0;
};

// The account of one transfer (DicomViewer::ExpectStudy to ReceiveDone).
struct TransferReport {
    QString studyUID;
    int received = 0;  // objects of the study that came in (images and the others)
    // Sub-operations of the move's final response; -1 until it came.
    int completed = -1;
    int failed = -1;
    int warning = -1;
    bool timedOut = false; // ended by the time-out rather than by its last association
    QList<RefusedStudy> refused;
    int refusedObjects() const;
    // Objects that could not be taken (malformed, nested too deeply, ...): why, with the
    // SOP Instance UID of the request. The sender was told each failed.
    QStringList unreadable;
    // Objects the final response said were stored here (completed and warnings).
    int expected() const { return completed < 0 ? -1 : completed + std::max(0, warning); }
    // Fewer objects came than the final response counted.
    bool incomplete() const { return expected() > received; }
};

// The images of one viewer, 1-based. Changes repaint the viewer (when RedrawEnabled).
class ImageCollection {
public:
    ViewerImagePtr Item(int index) const; // raises for an index outside 1..Count
    int Count() const { return int(images_.size()); }
    void Add(const ViewerImagePtr &image); // appends; the same object may be in other viewers
    void Remove(int index);                // raises for an index outside 1..Count
    int IndexOf(const ViewerImagePtr &image) const; // 1-based, 0 when not held
    int IndexOf(const ViewerImage *image) const;
    // Called right after a move request returned. Does nothing: received objects are
    // delivered by ReceiveImage as they arrive, before and after the move returns.
    void AfterRetrieve() {}
    void Clear();

    QList<ViewerImagePtr>::const_iterator begin() const { return images_.cbegin(); }
    QList<ViewerImagePtr>::const_iterator end() const { return images_.cend(); }

private:
    friend class DicomViewer;
    explicit ImageCollection(DicomViewer *v) : viewer_(v) {}
    void insertAt(int position, const ViewerImagePtr &image); // 0-based position
    DicomViewer *viewer_;
    QList<ViewerImagePtr> images_;
};

class DicomViewer : public QWidget {
    Q_OBJECT
public:
    explicit DicomViewer(QWidget *parent = nullptr);
    ~DicomViewer() override;

    ImageCollection &Images() { return images_; }
    const ImageCollection &Images() const { return images_; }

    // Index of the image whose tile holds the point (x, y), 0 for none. When the viewer
    // scrolls, a point above or below the widget names the tile scrolled out of sight there.
    int ImageIndexAt(int x, int y) const;
    // The tile rectangle of image `index` in widget coordinates (empty when it has no tile);
    // a tile scrolled out of sight lies outside rect(). For tests and drawing.
    QRect TileRect(int index) const;

    int TileRows() const { return tileRows_; }
    void setTileRows(int rows);       // at least 1
    int TileColumns() const { return tileColumns_; }
    void setTileColumns(int columns); // at least 1
    // Free pixels between neighbouring tiles, so that each tile's border and text stand apart.
    int TileGap() const { return tileGap_; }
    void setTileGap(int pixels); // at least 0
    // The least width and height a tile is drawn with; 0 (the default) for none.
    int MinimumTileSize() const { return minimumTile_; }
    void setMinimumTileSize(int pixels); // at least 0
    // The vertical scroll position in pixels, 0 at the top and whenever the tiles fit.
    int ScrollOffset() const;
    int FirstShownIndex() const { return firstShown_; }
    void setFirstShownIndex(int index); // values below 1 count as 1; past the end shows empty tiles
    // Drawing off: changes are collected and drawn when it is switched on again.
    bool RedrawEnabled() const { return redrawEnabled_; }
    void setRedrawEnabled(bool on);
    void Refresh(); // redraws now (when RedrawEnabled)

    // Receiving. ReceiveFlag must be true for the viewer to keep what it receives.
    bool ReceiveFlag() const { return receiveFlag_; }
    void setReceiveFlag(bool on) { receiveFlag_ = on; }
    // Starts a storage receiver on the port (all interfaces), called AE title accepted
    // whatever it is; several associations are served at once. Raises when the port
    // cannot be opened. Listening on a port this viewer already listens on does nothing.
    // Objects are taken only while a transfer is open (ExpectStudy); any other object is
    // refused with a failure status.
    void StartListening(long port);
    // Stops the receiver of that port at once: no new association is accepted; objects
    // already received are still delivered. Unknown port: nothing happens.
    void StopListening(long port);
    // Stops every receiver of this viewer, whatever port it was started on.
    void StopListening();
    bool IsListening() const;

    // One transfer: the objects a move of one study brings. From ExpectStudy on, objects
    // whose Study Instance UID is studyUID are received (ReceiveImage, each image placed in
    // order of series number, then instance number, arrival order where these are
    // missing); any other object is refused with a failure status and counted in the
    // report. MoveEnded passes the counts of the move's final response. The transfer ends
    // (ReceiveDone, never inside the caller of MoveEnded) when the move has ended, every
    // association that brought objects of the study has ended, every object is delivered
    // and the counted objects are in - or TransferEndTimeout() ms after MoveEnded. Then
    // the viewer takes nothing any more.
    void ExpectStudy(const QString &studyUID);
    void MoveEnded(int completed, int failed, int warning);
    bool TransferRunning() const { return transferOpen_; }
    const TransferReport &Transfer() const { return report_; }
    static int TransferEndTimeout();
    static void setTransferEndTimeout(int ms);

    // Manual drag: the icon shown while dragging and the start of a drag. The drag ends at
    // the next mouse-button release: the viewer under the pointer (this one included) raises
    // DragDrop(this, x, y) in its own coordinates. Escape cancels it.
    QPixmap DragIcon() const { return dragIcon_; }
    void setDragIcon(const QPixmap &icon) { dragIcon_ = icon; }
    void BeginDrag();
    bool IsDragging() const { return dragging_; }
    // Ends a running drag on `target` at (x, y) in target coordinates, or cancels it when
    // target is null. Used by the mouse release and by tests.
    void EndDragAt(DicomViewer *target, int x, int y);

    // The time in ms one paint may spend making new tile pictures once it has made a few
    // (default 40); tiles beyond it are drawn by the following paints.
    static int PaintBudget();
    static void setPaintBudget(int ms);

    // Text shown when an image tile cannot be drawn.
    static QString CannotShowText() { return QStringLiteral("Image cannot be shown"); }

    // The tile picture cache (for tests): number of renderings held, and the number of tile
    // pictures this viewer has made (decoded and scaled) since it was created.
    int CachedRenderings() const;
    int PicturesMade() const { return picturesMade_; }

signals:
    // Button 1 left, 2 right, 4 middle; Shift bits 1 Shift, 2 Ctrl, 4 Alt; x, y pixels.
    void MouseDown(int button, int shift, int x, int y);
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    // Raised when a key goes down. Key codes of letters and digits are their upper-case
    // ASCII codes (A = 65); others follow the Windows virtual-key codes where one exists.
    void KeyDown(int keyCode, int shift);
    void DragDrop(DicomViewer *source, int x, int y);
    // The image collection changed (added, inserted, removed, cleared).
    void ImagesChanged();
    // The tiles moved on the widget without the collection changing: the viewer scrolled
    // or was resized. A point kept from an earlier event may now lie on another image.
    void TilesMoved();
    // One received object, on the user-interface thread, one at a time (never nested).
    // When the handler leaves `add` true the viewer puts the image into Images(), in
    // order of series and instance number among the images of the transfer.
    void ReceiveImage(const ReceiveInfo &info, ViewerImagePtr image, bool &add);
    // The transfer ended (see ExpectStudy); Transfer() holds its account. An archive may
    // split one move over several associations; they make one transfer and one
    // ReceiveDone. `info` is that of the last association that brought an object.
    void ReceiveDone(const ReceiveInfo &info);
    // An object was refused (malformed, or its data did not match its request); the sender
    // got a failure status. Nothing was added; during a transfer the report names it.
    void ReceiveError(const ReceiveInfo &info, long number, const QString &description);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void wheelEvent(QWheelEvent *) override;

private:
    friend class ImageCollection;
    friend class Dicom::ReceiverAccess;
    void collectionChanged();
    void imageChanged();
    void requestRedraw();
    void deliverPending();
    void queueReceived(const ReceiveInfo &info, std::unique_ptr<DcmFileFormat> file);
    void queueDone(const ReceiveInfo &info);
    void queueUnreadable(const ReceiveInfo &info, const QString &description);
    void queueRefused(const ReceiveInfo &info, const QString &patientID, const QString &studyUID, const QString &instanceUID);
    void checkTransferEnd();
    void keepReceived(const ViewerImagePtr &image);
    struct TileBudget;
    struct Grid;
    // One overlay text as drawn: its text, font, colour and the widest it may be (a longer
    // text is cut short with an ellipsis to fit).
    struct OverlayKey {
        QString text;
        QString family;
        int pixelSize = 0;
        QRgb colour = 0;
        int maxWidth = 0;
        qreal ratio = 1; // device pixel ratio
        bool operator==(const OverlayKey &) const = default;
        friend size_t qHash(const OverlayKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, k.family, k.pixelSize, k.colour, k.maxWidth, k.ratio);
        }
    };
    QPixmap tilePicture(const ViewerImagePtr &image, const QSize &size, TileBudget &budget) const;
    QPixmap overlayPicture(const OverlayKey &key) const;
    int overlayLineHeight(const QString &family, int pixelSize) const;
    void drawTile(QPainter &p, const ViewerImagePtr &image, const QRect &cell, TileBudget &budget) const;
    void drawOverlays(QPainter &p, const ViewerImage &image, const QRect &cell) const;
    Grid grid() const;
    QRect cellRect(const Grid &g, int slot) const;
    QRect cellRect(int slot) const;
    void updateScrollBar();

    struct Pending;
    ImageCollection images_{this};
    int tileRows_ = 1;
    int tileColumns_ = 1;
    int tileGap_ = 0;
    int minimumTile_ = 0;
    class QScrollBar *scrollBar_ = nullptr;
    int wheelRest_ = 0; // wheel movement short of one row
    int firstShown_ = 1;
    bool redrawEnabled_ = true;
    bool redrawWanted_ = false;
    bool receiveFlag_ = false;
    bool delivering_ = false;
    bool dragging_ = false;
    QPixmap dragIcon_;
    QList<std::shared_ptr<Dicom::StorageReceiver>> receivers_;
    QList<std::shared_ptr<Pending>> pending_;
    // The running transfer.
    std::shared_ptr<Dicom::ReceiveGate> gate_;
    bool transferOpen_ = false;
    bool moveEnded_ = false;
    bool endDue_ = false;           // the time-out after the move's end has passed
    QList<quint64> openAssociations_; // brought objects of the study and have not ended
    ReceiveInfo lastInfo_;
    TransferReport report_;
    class QTimer *endTimer_ = nullptr;
    struct OrderKey;
    QHash<const ViewerImage *, std::shared_ptr<OrderKey>> received_; // order of the received images
    QHash<QString, int> seriesSeen_;   // series UID -> order of its first image
    int arrivals_ = 0;
    class PictureCache;
    std::unique_ptr<PictureCache> pictures_;
    mutable int picturesMade_ = 0;
    // Overlay texts drawn with their outline, by text, font, colour and the width they may
    // take; the cost is in pixels.
    mutable QCache<OverlayKey, QPixmap> overlayPictures_{2 * 1024 * 1024};
    mutable QHash<QPair<QString, int>, int> overlayLineHeights_; // by font family and pixel size
};

// Holds a viewer's drawing off for a scope, so a loop over its images that lets events run
// does not draw the whole viewer once per image; at the end drawing is switched back on as
// it was, and the viewer is drawn once when anything changed. A viewer deleted in the
// meantime is left alone.
class RedrawPause {
public:
    explicit RedrawPause(DicomViewer *viewer);
    ~RedrawPause();
    RedrawPause(const RedrawPause &) = delete;
    RedrawPause &operator=(const RedrawPause &) = delete;

private:
    QPointer<DicomViewer> viewer_;
    bool wasOn_ = false;
};
