/*
 * Wraps one loaded DICOM file object as a viewer image and sends such objects to a storage node.
 * The constructor checks the SOP UIDs and completes the meta header. Attribute handles share a
 * state object that only points into the data set, so the destructor redirects it before the data
 * set goes away. Rendering records its outcome in renderState_: 0 not yet tried, 1 rendered, -1
 * failed. A failure is re-raised from the cached message until invalidateRendering resets it.
 * Every network call runs through runBlocking on a worker, usually on a copy of the file object,
 * and StoreSession keeps one StoreRun for negotiating and then sending objects one index at a
 * time.
 */
#include "dicom/ViewerImage.h"
#include "dicom/DicomInternal.h"
#include "dicom/DicomNetworkInternal.h"
#include "dicom/ToolkitGlobal.h"

#include <QDate>
#include <QCoreApplication>
#include <QPainter>

#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <atomic>

using namespace Dicom;

namespace {
// Atomic so that images created on different threads still get distinct numbers; the first value
// handed out is 1, and each later call returns one more.
quint64 nextRenderSerial()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

// ---- OverlayLabelCollection ------------------------------------------------------------

void OverlayLabelCollection::RemoveAll()
{
    labels_.clear();
    // A collection without an owner image changes silently.
    if (owner_) owner_->notifyChanged();
}

void OverlayLabelCollection::AddLabel(const OverlayLabel &label)
{
    labels_.append(label);
    if (owner_) owner_->notifyChanged();
}

const OverlayLabel &OverlayLabelCollection::Item(int index) const
{
    // Indexes are 1-based: with three labels, 1 to 3 are valid, while 0 and 4 raise error 9.
    if (index < 1 || index > labels_.size())
        throw AppError(9, QStringLiteral("Subscript out of range: label %1 of %2").arg(index).arg(labels_.size()));
    return labels_.at(index - 1);
}

// ---- ViewerImage -----------------------------------------------------------------------

ViewerImage::ViewerImage(std::unique_ptr<DcmFileFormat> file) : file_(std::move(file)), renderSerial_(nextRenderSerial())
{
    ToolkitGlobal::initialise();
    if (!file_) raise(QStringLiteral("No DICOM object"));
    DcmDataset *ds = file_->getDataset();
    OFString cls, inst;
    if (ds->findAndGetOFString(DCM_SOPClassUID, cls).bad() || cls.empty())
        raise(QStringLiteral("The object has no SOP Class UID"));
    if (ds->findAndGetOFString(DCM_SOPInstanceUID, inst).bad() || inst.empty())
        raise(QStringLiteral("The object has no SOP Instance UID"));
    // A complete meta header, so the object can be written and sent as it is.
    E_TransferSyntax xfer = ds->getOriginalXfer();
    // Without a known original encoding, explicit little endian is used, so the meta header always
    // names a transfer syntax.
    if (xfer == EXS_Unknown) xfer = EXS_LittleEndianExplicit;
    file_->validateMetaInfo(xfer);
    // The data set lives as long as the file object; the state aliases it.
    DcmFileFormat *raw = file_.get();
    // The aliasing constructor with an empty owner gives a pointer that keeps nothing alive; the
    // data set's lifetime stays with file_, which is why the destructor must replace it.
    state_ = newState(std::shared_ptr<DcmItem>(std::shared_ptr<DcmItem>(), raw->getDataset()));
    state_->meta = raw->getMetaInfo();
    state_->owner = this;
}

ViewerImage::~ViewerImage()
{
    // Handles (AttributeCollection) may outlive the image; they must not reach a freed set.
    state_->owner = nullptr;
    state_->meta = nullptr;
    // Handles that outlive the image then read and write an empty, separately owned data set
    // instead of freed memory.
    state_->item = std::make_shared<DcmDataset>();
}

std::shared_ptr<ViewerImage> ViewerImage::FromFile(const QString &path)
{
    ToolkitGlobal::initialise();
    auto file = std::make_unique<DcmFileFormat>();
    const OFCondition cond = file->loadFile(OFFilename(path.toLocal8Bit().constData()));
    if (cond.bad())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("Cannot read DICOM file %1: %2").arg(path, QString::fromLatin1(cond.text())));
    // Loads every element now, so later reads do not go back to the file on disk.
    file->loadAllDataIntoMemory();
    return std::make_shared<ViewerImage>(std::move(file));
}

void ViewerImage::WriteFile(const QString &path) const
{
    DcmDataset *ds = file_->getDataset();
    E_TransferSyntax xfer = ds->getOriginalXfer();
    if (xfer == EXS_Unknown) xfer = EXS_LittleEndianExplicit;
    // Written in the encoding it came in, so a compressed object stays compressed on disk.
    check(file_->saveFile(OFFilename(path.toLocal8Bit().constData()), xfer), QStringLiteral("Writing %1").arg(path));
}

DcmFileFormat &ViewerImage::fileFormat() const { return *file_; }

AttributeCollection ViewerImage::Attributes() const { return AttributeCollection(state_); }

// Each expansion defines a getter that reads the element's value through Attributes() and a setter
// that passes the value to Attributes().Add.
#define NAMED(Prop, g, e) \
    QVariant ViewerImage::Prop() const { return Attributes().Item(g, e).Value(); } \
    void ViewerImage::set##Prop(const QVariant &v) { Attributes().Add(g, e, v); }
NAMED(Name, 0x0010, 0x0010)
NAMED(PatientID, 0x0010, 0x0020)
NAMED(Sex, 0x0010, 0x0040)
NAMED(DateOfBirth, 0x0010, 0x0030)
NAMED(StudyDescription, 0x0008, 0x1030)
NAMED(AccessionNumber, 0x0008, 0x0050)
NAMED(StudyUID, 0x0020, 0x000D)
NAMED(SeriesUID, 0x0020, 0x000E)
NAMED(InstanceUID, 0x0008, 0x0018)
#undef NAMED

QVariant ViewerImage::BirthDateValue() const
{
    const QVariant v = DateOfBirth();
    // Only a valid QDate is returned; text, an invalid date or a missing element all give a null
    // QVariant.
    if (v.typeId() == QMetaType::QDate && v.toDate().isValid()) return v;
    return {};
}

QString ViewerImage::SOPClassUID() const { return Attributes().Item(0x0008, 0x0016).ValueText(); }

QString ViewerImage::TransferSyntaxUID() const
{
    E_TransferSyntax xfer = file_->getDataset()->getOriginalXfer();
    if (xfer == EXS_Unknown) xfer = EXS_LittleEndianExplicit;
    return QString::fromLatin1(DcmXfer(xfer).getXferID());
}

void ViewerImage::setBorderWidth(int w)
{
    // Setting the same width again emits no Changed signal.
    if (w == borderWidth_) return;
    borderWidth_ = w;
    notifyChanged();
}

void ViewerImage::setBorderColour(long c)
{
    if (c == borderColour_) return;
    borderColour_ = c;
    notifyChanged();
}

void ViewerImage::notifyChanged() { emit Changed(); }

void ViewerImage::invalidateRendering()
{
    renderState_ = 0;
    renderError_.clear();
    // A new serial marks any earlier rendering as stale; state 0 makes the next CanRender or
    // Render decode again.
    renderSerial_ = nextRenderSerial();
    notifyChanged();
}

int ViewerImage::ImageWidth() const
{
    Uint16 v = 0;
    file_->getDataset()->findAndGetUint16(DCM_Columns, v);
    // A missing Columns element leaves the result at 0, and HasPixelData then reports false.
    return v;
}

int ViewerImage::ImageHeight() const
{
    Uint16 v = 0;
    file_->getDataset()->findAndGetUint16(DCM_Rows, v);
    return v;
}

bool ViewerImage::HasPixelData() const
{
    return file_->getDataset()->tagExists(DCM_PixelData) && ImageWidth() > 0 && ImageHeight() > 0;
}

bool ViewerImage::CanRender() const
{
    // The first call renders once just to learn the outcome; the error is swallowed here because
    // renderState_ and renderError_ already record it.
    if (renderState_ == 0) {
        try {
            Render();
        } catch (const AppError &) {
        }
    }
    return renderState_ > 0;
}

QString ViewerImage::RenderError() const { return renderError_; }

QImage ViewerImage::Render() const
{
    // A known failure is raised again without decoding a second time.
    if (renderState_ < 0) raise(renderError_);
    if (!HasPixelData()) {
        renderState_ = -1;
        renderError_ = QStringLiteral("The object has no pixel data");
        raise(renderError_);
    }
    DcmDataset *ds = file_->getDataset();
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    QImage out;
    {
        // A compressed object is decoded from a copy: decoding adds an uncompressed
        // representation to the pixel data, and the held object must stay exactly as it
        // came (it is sent in its own encoding).
        std::unique_ptr<DcmDataset> copy;
        DcmObject *source = file_.get();
        if (!DcmXfer(xfer).isNotEncapsulated()) {
            copy = std::make_unique<DcmDataset>(*ds);
            source = copy.get();
        }
        // Flags 0, first frame 0, frame count 1: only the first frame of a multi-frame object is
        // decoded.
        DicomImage di(source, xfer, 0UL, 0UL, 1UL);
        if (di.getStatus() != EIS_Normal) {
            renderState_ = -1;
            renderError_ = QStringLiteral("The image cannot be shown: %1 (%2)")
                               .arg(QString::fromLatin1(DicomImage::getString(di.getStatus())),
                                    QString::fromLatin1(DcmXfer(xfer).getXferName()));
        } else {
            const int w = int(di.getWidth());
            const int h = int(di.getHeight());
            if (di.isMonochrome()) {
                // The object's first stored window is preferred; without one, the window spans the
                // pixel minimum to maximum.
                if (di.getWindowCount() > 0) di.setWindow(0);
                else di.setMinMaxWindow();
                const void *data = di.getOutputData(8, 0, 0);
                if (data) {
                    // The output is 8 bits per sample for frame 0, so a grey row is w bytes and an
                    // RGB row is w * 3 bytes. copy() is needed because the buffer belongs to di,
                    // which is destroyed at the end of the block.
                    out = QImage(static_cast<const uchar *>(data), w, h, w, QImage::Format_Grayscale8).copy();
                }
            } else {
                const void *data = di.getOutputData(8, 0, 0);
                if (data) out = QImage(static_cast<const uchar *>(data), w, h, w * 3, QImage::Format_RGB888).copy();
            }
            if (out.isNull()) {
                renderState_ = -1;
                renderError_ = QStringLiteral("The image cannot be shown: %1")
                                   .arg(QString::fromLatin1(DicomImage::getString(di.getStatus())));
            }
        }
    }
    // Raised only after the block, so the decoder and any decoded copy are freed first.
    if (out.isNull()) raise(renderError_);
    renderState_ = 1;
    return out;
}

// Note the order: height comes before width. Example: left 10, top 20, zoom 2 draws the source
// with its origin at (-20, -40), so source pixel (10, 20) lands at the thumbnail's top-left. An
// image that cannot be rendered gives a plain dark grey thumbnail instead of raising.
Thumbnail ViewerImage::RenderThumbnail(int left, int top, int height, int width, double zoom, int smooth) const
{
    if (width <= 0 || height <= 0)
        raise(QStringLiteral("Thumbnail size %1 x %2 is not valid").arg(width).arg(height));
    QImage pic(width, height, QImage::Format_RGB32);
    pic.fill(Qt::darkGray);
    QImage src;
    try {
        src = Render();
    } catch (const AppError &) {
    }
    if (!src.isNull()) {
        QPainter p(&pic);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth != 0);
        const QRectF target(-left * zoom, -top * zoom, src.width() * zoom, src.height() * zoom);
        p.drawImage(target, src);
    }
    return Thumbnail(QPixmap::fromImage(pic));
}

void ViewerImage::Send(const QString &host, long port, const QString &callingAE, const QString &calledAE)
{
    // The worker sends a copy: the user-interface thread may go on using this object.
    auto copy = std::make_shared<DcmFileFormat>(*file_);
    const NodeAddress node{host, port, callingAE, calledAE};
    // Capturing by reference works because runBlocking returns only when the worker is done.
    runBlocking([&] { storeObjects({copy}, node); });
}

StoreSession::StoreSession(const QList<ViewerImagePtr> &objects, const QString &host, long port,
                           const QString &callingAE, const QString &calledAE)
    : objects_(objects)
{
    std::vector<StoreRun::Object> described;
    described.reserve(size_t(objects.size()));
    for (const auto &img : objects) {
        // A null entry raises before any StoreRun exists, so no association is opened.
        if (!img) raise(QStringLiteral("No image to send"));
        described.push_back(StoreRun::describe(img->fileFormat()));
    }
    run_ = std::make_unique<StoreRun>(described, NodeAddress{host, port, callingAE, calledAE});
}

StoreSession::~StoreSession()
{
    // Any error from Finish is dropped, since a destructor must not throw.
    try {
        Finish();
    } catch (...) {
    }
}

QList<StoreSession::Refusal> StoreSession::Refusals()
{
    StoreRun *run = run_.get();
    std::vector<StoreRun::Route> routes;
    // Negotiation yields one route per object, in the same order as objects_.
    runBlocking([&] { routes = run->negotiate(); });
    QList<Refusal> refused;
    for (size_t i = 0; i < routes.size(); ++i) {
        // Only objects with no usable route are reported: their index, transfer syntax name,
        // whether it is lossy, their SOP class, and whether the route was NotAccepted rather than
        // Refused.
        if (routes[i] != StoreRun::Route::Refused && routes[i] != StoreRun::Route::NotAccepted) continue;
        DcmDataset *ds = objects_.at(qsizetype(i))->fileFormat().getDataset();
        const DcmXfer xfer(ds->getOriginalXfer() == EXS_Unknown ? EXS_LittleEndianExplicit : ds->getOriginalXfer());
        OFString cls;
        ds->findAndGetOFString(DCM_SOPClassUID, cls);
        refused.push_back({int(i), QString::fromLatin1(xfer.getXferName()), bool(xfer.isLossy()),
                           QString::fromLatin1(cls.c_str()), routes[i] == StoreRun::Route::NotAccepted});
    }
    return refused;
}

int StoreSession::Send(int index)
{
    if (index < 0 || index >= objects_.size()) raise(QStringLiteral("No such object to send"));
    // The worker sends a copy: the user-interface thread may go on using the object.
    auto copy = std::make_shared<DcmFileFormat>(objects_.at(index)->fileFormat());
    StoreRun *run = run_.get();
    int status = 0;
    runBlocking([&] { status = run->store(size_t(index), copy->getDataset()); });
    return status;
}

int StoreSession::Send(int index, ViewerImage &object)
{
    if (index < 0 || index >= objects_.size()) raise(QStringLiteral("No such object to send"));
    // This overload sends the given object's own data set, without copying, under the slot index;
    // the calling thread is blocked for the whole send.
    DcmDataset *ds = object.fileFormat().getDataset();
    StoreRun *run = run_.get();
    int status = 0;
    runBlocking([&] { status = run->store(size_t(index), ds); });
    return status;
}

void StoreSession::Finish()
{
    StoreRun *run = run_.get();
    runBlocking([&] { run->finish(); });
}

void ViewerImage::SendAll(const QList<std::shared_ptr<ViewerImage>> &images, const QString &host, long port,
                          const QString &callingAE, const QString &calledAE, const std::function<void(int)> &progress)
{
    std::vector<std::shared_ptr<DcmFileFormat>> copies;
    copies.reserve(size_t(images.size()));
    for (const auto &img : images) {
        if (!img) raise(QStringLiteral("No image to send"));
        copies.push_back(std::make_shared<DcmFileFormat>(img->fileFormat()));
    }
    const NodeAddress node{host, port, callingAE, calledAE};
    QObject context;
    runBlocking([&] {
        // The worker reports a 0-based index, and the progress callback gets a 1-based count:
        // after the first object it receives 1. The call is posted to context, so it runs on the
        // calling thread, not on the worker.
        storeObjects(copies, node, [&](size_t i) {
            if (progress)
                QMetaObject::invokeMethod(&context, [progress, i] { progress(int(i) + 1); }, Qt::QueuedConnection);
        });
    });
    // Progress calls still queued run before the call returns.
    QCoreApplication::sendPostedEvents(&context);
}
