#pragma once
// One DICOM object held in memory (an image or a presentation state), shared between
// viewers (std::shared_ptr): moving an image adds the same object to another viewer.
#include "dicom/AttributeCollection.h"
#include "dicom/OverlayLabel.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <functional>
#include <memory>

class DcmFileFormat;

// The result of ViewerImage::RenderThumbnail.
class Thumbnail {
public:
    Thumbnail() = default;
    explicit Thumbnail(QPixmap p) : picture_(std::move(p)) {}
    QPixmap ThumbnailPicture() const { return picture_; }

private:
    QPixmap picture_;
};

class ViewerImage : public QObject {
    Q_OBJECT
public:
    // Takes ownership of a complete object (meta header + data set). Raises when it lacks
    // a SOP Class UID or SOP Instance UID.
    explicit ViewerImage(std::unique_ptr<DcmFileFormat> file);
    ~ViewerImage() override;

    static std::shared_ptr<ViewerImage> FromFile(const QString &path); // raises on failure
    // Writes the object as a DICOM file (with meta header) in its current transfer syntax.
    void WriteFile(const QString &path) const;

    AttributeCollection Attributes() const;

    // Named properties, read and written through their elements (Null when absent).
    QVariant Name() const;             // (0010,0010)
    void setName(const QVariant &v);
    QVariant PatientID() const;        // (0010,0020)
    void setPatientID(const QVariant &v);
    QVariant Sex() const;              // (0010,0040)
    void setSex(const QVariant &v);
    QVariant DateOfBirth() const;      // (0010,0030), see DicomTypes.h (QDate or text)
    void setDateOfBirth(const QVariant &v);
    QVariant BirthDateValue() const;   // (0010,0030) as QDate when valid, else Null
    QVariant StudyDescription() const; // (0008,1030)
    void setStudyDescription(const QVariant &v);
    QVariant AccessionNumber() const;  // (0008,0050)
    void setAccessionNumber(const QVariant &v);
    QVariant StudyUID() const;         // (0020,000D)
    void setStudyUID(const QVariant &v);
    QVariant SeriesUID() const;        // (0020,000E)
    void setSeriesUID(const QVariant &v);
    QVariant InstanceUID() const;      // (0008,0018); a put also changes (0002,0003)
    void setInstanceUID(const QVariant &v);
    QString SOPClassUID() const;       // (0008,0016)
    QString TransferSyntaxUID() const; // of the held encoding

    // Marks, drawn as a frame around the image's tile. Width in pixels, colour 0x00BBGGRR (DicomTypes.h).
    int BorderWidth() const { return borderWidth_; }
    void setBorderWidth(int w);
    long BorderColour() const { return borderColour_; }
    void setBorderColour(long c);

    // Columns and Rows; 0 for an object without pixel data.
    int ImageWidth() const;
    int ImageHeight() const;
    bool HasPixelData() const;
    // Whether the pixels can be drawn (false for a presentation state, for JPEG 2000 and for
    // broken pixel data; such an object is still held, moved and sent). After a failed
    // attempt `RenderError()` says why.
    bool CanRender() const;
    QString RenderError() const;

    // A picture of height x width pixels: the image scaled by `zoom`, its point
    // (left, top) (image pixels) at the picture's top left; `smooth` non-zero scales
    // smoothly. An image that cannot be drawn gives a grey picture of that size.
    Thumbnail RenderThumbnail(int left, int top, int height, int width, double zoom, int smooth) const;

    // The whole frame rendered to 8-bit grey or RGB with the object's first window (or
    // min-max when it has none), MONOCHROME1 inverted. Raises when it cannot be drawn.
    QImage Render() const;

    OverlayLabelCollection &OverlayLabels() { return labels_; }
    const OverlayLabelCollection &OverlayLabels() const { return labels_; }

    // C-STORE of this object to the node; raises unless the node answers success (a warning
    // status counts as stored). Runs off the user-interface thread while the caller waits.
    void Send(const QString &host, long port, const QString &callingAE, const QString &calledAE);

    // C-STORE of several objects in as few associations as possible: every SOP class and
    // encoding present is negotiated up front (a new association per 128 contexts).
    // `progress(n)` runs on the calling thread after the n-th object was stored. Raises at
    // the first failure; the objects before it stay stored.
    static void SendAll(const QList<std::shared_ptr<ViewerImage>> &images, const QString &host, long port,
                        const QString &callingAE, const QString &calledAE,
                        const std::function<void(int)> &progress = {});

    // Internal: the held object (UI thread only) and the data set state.
    DcmFileFormat &fileFormat() const;
    const std::shared_ptr<Dicom::DataSetState> &state() const { return state_; }
    // Drops cached renderings (called by the layer when the pixels change).
    void invalidateRendering();
    // Names what Render() gives now: unique to this object and this state of its pixels and
    // display attributes, and never given to any other object (a picture kept under it can
    // never be taken for another image's). Changes whenever the rendering is invalidated.
    quint64 renderSerial() const { return renderSerial_; }
    // Called by OverlayLabelCollection and the setters.
    void notifyChanged();

signals:
    // Something drawn changed (border, labels, pixels); viewers showing the image repaint.
    void Changed();

private:
    std::unique_ptr<DcmFileFormat> file_;
    std::shared_ptr<Dicom::DataSetState> state_;
    OverlayLabelCollection labels_{this};
    int borderWidth_ = 0;
    long borderColour_ = Dicom::Red;
    quint64 renderSerial_;
    mutable int renderState_ = 0; // 0 unknown, 1 renderable, -1 not
    mutable QString renderError_;
};

using ViewerImagePtr = std::shared_ptr<ViewerImage>;

namespace Dicom { class StoreRun; }

// Stores a known list of objects on one node, one call per object, keeping the
// association open between the calls (over as few associations as their SOP classes
// allow), so a caller can show progress and let events run between objects without paying
// an association per object. Send(i) sends a copy of object i as it is at that moment and
// raises unless the node stored it; after a failure the association is dropped and a
// further Send opens a new one. The association is released by Finish or when the session
// ends.
class StoreSession {
public:
    StoreSession(const QList<ViewerImagePtr> &objects, const QString &host, long port, const QString &callingAE,
                 const QString &calledAE);
    ~StoreSession();
    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

    // An object the node cannot take: the node accepted no context of its SOP class at all,
    // or its compression is not accepted and it is lossy or cannot be decoded (a lossless
    // one the node takes only uncompressed is sent decoded).
    struct Refusal {
        int index;         // 0-based
        QString syntax;    // name of the object's transfer syntax
        bool lossy;
        QString sopClass;  // the object's SOP Class UID
        bool classRefused; // true: no context of the SOP class was accepted
    };
    // Negotiates every association the objects need with the node, one after the other,
    // before anything is stored (the first stays open for the stores), and lists the objects
    // it cannot take. Raises when the node refuses an association. A later association is
    // negotiated again when its first object is stored: should the node then accept less
    // than it did here, that store raises and the objects before it stay stored.
    QList<Refusal> Refusals();

    // Both return the node's status (0 or the warning under which the object was stored).
    int Send(int index); // 0-based index into the objects
    // Sends `object` in place of object `index`, without a copy: the caller's own object of
    // the same SOP class and encoding (for instance a renamed copy). It may be decoded in
    // place and must not be used by anyone else until the call returns.
    int Send(int index, ViewerImage &object);
    void Finish();

private:
    QList<ViewerImagePtr> objects_;
    std::unique_ptr<Dicom::StoreRun> run_;
};
