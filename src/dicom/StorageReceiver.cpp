#include "dicom/DicomTexts.h"
#include "dicom/StorageReceiver.h"
#include "dicom/DicomInternal.h"
#include "dicom/ToolkitGlobal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dcmtk/dcmnet/dulstruc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <functional>
#include <thread>
#include <vector>
#include <cstring>

using namespace Dicom;

// The receiver's way into the viewer's private delivery queue.
class Dicom::ReceiverAccess {
public:
    static void received(DicomViewer *v, const ReceiveInfo &info, std::unique_ptr<DcmFileFormat> file)
    {
        v->queueReceived(info, std::move(file));
    }
    static void refused(DicomViewer *v, const ReceiveInfo &info, const QString &patientID, const QString &studyUID,
                        const QString &instanceUID)
    {
        v->queueRefused(info, patientID, studyUID, instanceUID);
    }
    static void ended(DicomViewer *v, const ReceiveInfo &info) { v->queueDone(info); }
    static void unreadable(DicomViewer *v, const ReceiveInfo &info, const QString &description)
    {
        v->queueUnreadable(info, description);
    }
};

namespace {

std::atomic<quint64> g_associationCounter{0};

// The deepest nesting of sequences a received object may have. Real objects nest a few
// levels (structured reports some dozens); the bound keeps every recursive walk of an object
// (parsing, copying, writing, freeing) far inside the smallest thread stack it meets.
constexpr int kMaxSequenceDepth = 200;

// Worker threads of all receivers still running. A stopped receiver does not wait for its
// threads; the process waits a moment for them when it ends, so that none is inside the
// toolkit while the toolkit's own statics go.
std::mutex g_threadsMutex;
std::condition_variable g_threadsDone;
int g_threads = 0;

void waitForWorkersAtExit()
{
    std::unique_lock<std::mutex> lock(g_threadsMutex);
    g_threadsDone.wait_for(lock, std::chrono::seconds(3), [] { return g_threads == 0; });
}

// Transfer syntaxes in order of preference; anything else a context offers is accepted too.
const char *const kPreferred[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
    UID_DeflatedExplicitVRLittleEndianTransferSyntax,
    UID_JPEGProcess14SV1TransferSyntax,
    UID_JPEGProcess1TransferSyntax,
    UID_JPEGProcess2_4TransferSyntax,
    UID_JPEGProcess14TransferSyntax,
    UID_RLELosslessTransferSyntax,
    UID_JPEGLSLosslessTransferSyntax,
    UID_JPEGLSLossyTransferSyntax,
    UID_JPEG2000LosslessOnlyTransferSyntax,
    UID_JPEG2000TransferSyntax,
};

void acceptContexts(T_ASC_Parameters *params)
{
    const int n = ASC_countPresentationContexts(params);
    for (int i = 0; i < n; ++i) {
        T_ASC_PresentationContext pc;
        if (ASC_getPresentationContext(params, i, &pc).bad()) continue;
        // Every abstract syntax is taken (storage classes, presentation states, private
        // classes, verification); the first preferred syntax offered wins, else the first
        // offered one.
        const char *chosen = nullptr;
        for (const char *pref : kPreferred) {
            for (int k = 0; k < pc.transferSyntaxCount && !chosen; ++k)
                if (strcmp(pc.proposedTransferSyntaxes[k], pref) == 0) chosen = pref;
            if (chosen) break;
        }
        if (!chosen && pc.transferSyntaxCount > 0) chosen = pc.proposedTransferSyntaxes[0];
        if (chosen)
            ASC_acceptPresentationContext(params, pc.presentationContextID, chosen, ASC_SC_ROLE_DEFAULT);
        else
            ASC_refusePresentationContext(params, pc.presentationContextID, ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);
    }
}

// Hands a call to the viewer; false when the receiver has stopped and nothing was handed.
using Post = std::function<bool(std::function<void(DicomViewer *)>)>;

struct StoreContext {
    T_ASC_Association *assoc = nullptr;
    T_ASC_PresentationContextID presID = 0;
    const ReceiveInfo *info = nullptr;
    const ReceiveGate *gate = nullptr;
    const Post *post = nullptr;
    bool taken = false;   // the object went to the viewer
    QString refusal;      // why it was not taken (malformed)
};

QString elementText(DcmDataset *ds, const DcmTagKey &tag)
{
    OFString v;
    ds->findAndGetOFString(tag, v);
    return toQ(v).trimmed();
}

// Runs when the whole object is in and before its response is sent: the object is judged,
// and taken over and queued for the viewer, here.
void storeCallback(void *data, T_DIMSE_StoreProgress *progress, T_DIMSE_C_StoreRQ *req, char *,
                   DcmDataset **dataset, T_DIMSE_C_StoreRSP *rsp, DcmDataset **)
{
    if (progress->state != DIMSE_StoreEnd) return;
    auto *ctx = static_cast<StoreContext *>(data);
    if (!dataset || !*dataset) {
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx->refusal = Dicom::label("Rcv_NoDataSet");
        return;
    }
    if (rsp->DimseStatus != STATUS_Success) {
        ctx->refusal = Dicom::label("Rcv_NotReadStatus").arg(rsp->DimseStatus, 4, 16, QLatin1Char('0'));
        return;
    }
    DcmDataset *ds = *dataset;
    OFString cls, inst;
    ds->findAndGetOFString(DCM_SOPClassUID, cls);
    ds->findAndGetOFString(DCM_SOPInstanceUID, inst);
    if (cls.empty() || inst.empty()) {
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx->refusal = Dicom::label("Rcv_NoUIDs");
        return;
    }
    if (cls != req->AffectedSOPClassUID || inst != req->AffectedSOPInstanceUID) {
        rsp->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
        ctx->refusal = Dicom::label("Rcv_UIDsMismatch")
                           .arg(toQ(cls), toQ(inst), QString::fromLatin1(req->AffectedSOPClassUID),
                                QString::fromLatin1(req->AffectedSOPInstanceUID));
        return;
    }
    const ReceiveInfo info = *ctx->info;
    const QString study = elementText(ds, DCM_StudyInstanceUID);
    if (!ctx->gate->takes(study)) {
        // Not an object of the study being retrieved (or no retrieve runs): the sender is
        // told it failed, and the viewer counts it.
        rsp->DimseStatus = STATUS_STORE_Refused_NotAuthorized;
        const QString patient = elementText(ds, DCM_PatientID);
        const QString instance = toQ(inst);
        (*ctx->post)([info, patient, study, instance](DicomViewer *v) { ReceiverAccess::refused(v, info, patient, study, instance); });
        return;
    }
    // The file object takes the data set over; the meta header records the encoding the
    // object came in and who sent it.
    *dataset = nullptr;
    T_ASC_PresentationContext pc;
    OFString xferUID;
    if (ASC_findAcceptedPresentationContext(ctx->assoc->params, ctx->presID, &pc).good()) xferUID = pc.acceptedTransferSyntax;
    auto file = std::make_shared<std::unique_ptr<DcmFileFormat>>(std::make_unique<DcmFileFormat>(ds, OFFalse));
    DcmXfer xfer(xferUID.c_str());
    (*file)->validateMetaInfo(xfer.getXfer());
    (*file)->getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle, info.callingAE.toLatin1().constData());
    if (!(*ctx->post)([info, file](DicomViewer *v) { ReceiverAccess::received(v, info, std::move(*file)); })) {
        // The receiver stopped while the object came: the sender must not take it as stored.
        rsp->DimseStatus = STATUS_STORE_Refused_OutOfResources;
        ctx->refusal = Dicom::label("Rcv_Stopped");
        return;
    }
    ctx->taken = true;
}

// ---- the raw data set ----------------------------------------------------------------

// Collects what the network delivers into memory, unparsed.
class ByteSink : public DcmConsumer {
public:
    std::vector<unsigned char> bytes;
    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool isFlushed() const override { return OFTrue; }
    offile_off_t avail() const override { return offile_off_t(1) << 30; }
    offile_off_t write(const void *buf, offile_off_t len) override
    {
        const auto *b = static_cast<const unsigned char *>(buf);
        bytes.insert(bytes.end(), b, b + len);
        return len;
    }
    void flush() override {}
};
struct ByteSinkHolder {
    ByteSink sink;
};
class ByteOutputStream : private ByteSinkHolder, public DcmOutputStream {
public:
    ByteOutputStream() : DcmOutputStream(&sink) {}
    std::vector<unsigned char> &bytes() { return sink.bytes; }
};

// The data set of a deflated transfer syntax, inflated; empty when it is not valid zlib data.
std::vector<unsigned char> inflated(const std::vector<unsigned char> &deflated)
{
    DcmInputBufferStream in;
    in.setBuffer(deflated.data(), offile_off_t(deflated.size()));
    in.setEos();
    std::vector<unsigned char> out;
    if (in.installCompressionFilter(ESC_zlib).bad()) return out;
    unsigned char chunk[65536];
    while (!in.eos() && in.good()) {
        const offile_off_t got = in.read(chunk, sizeof chunk);
        if (got <= 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    if (!in.good()) out.clear();
    in.releaseBuffer();
    return out;
}

// How many item tags the bytes hold in either byte order: no data set nests deeper than that.
int itemTagCount(const std::vector<unsigned char> &b)
{
    int count = 0;
    for (size_t i = 0; i + 4 <= b.size(); ++i) {
        const unsigned char *p = &b[i];
        if ((p[0] == 0xFE && p[1] == 0xFF && p[2] == 0x00 && p[3] == 0xE0) || (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0xE0 && p[3] == 0x00))
            ++count;
    }
    return count;
}

// The deepest nesting of sequences in an encoded data set, found by walking its elements with
// a stack of our own; more than `limit` ends the walk early. -1 when the bytes cannot be
// walked. Undefined-length UN elements hold implicit VR little endian, as the toolkit reads
// them; a defined-length value that starts with an item tag counts as a sequence wherever
// the VR does not say otherwise.
int walkedDepth(const std::vector<unsigned char> &b, bool explicitVR, bool bigEndian, int limit)
{
    constexpr size_t kOpen = SIZE_MAX;
    constexpr Uint32 kUndefined = 0xFFFFFFFF;
    struct Frame {
        bool sequence;
        size_t end;    // kOpen: ended by a delimiter
        bool implicit;
        bool big;
        bool pixelItems; // encapsulated pixel data: its items hold fragments, not data sets
    };
    const size_t n = b.size();
    auto u16 = [&](size_t at, bool big) { return big ? Uint16(b[at] << 8 | b[at + 1]) : Uint16(b[at + 1] << 8 | b[at]); };
    auto u32 = [&](size_t at, bool big) {
        return big ? Uint32(b[at]) << 24 | Uint32(b[at + 1]) << 16 | Uint32(b[at + 2]) << 8 | b[at + 3]
                   : Uint32(b[at + 3]) << 24 | Uint32(b[at + 2]) << 16 | Uint32(b[at + 1]) << 8 | b[at];
    };
    auto itemTagAt = [&](size_t at, bool big) { return at + 4 <= n && u16(at, big) == 0xFFFE && u16(at + 2, big) == 0xE000; };
    std::vector<Frame> stack{{false, n, !explicitVR, bigEndian, false}};
    int sequences = 0, depth = 0;
    size_t pos = 0;
    auto enter = [&](size_t end, bool implicit, bool big, bool pixelItems) {
        stack.push_back({true, end, implicit, big, pixelItems});
        depth = std::max(depth, ++sequences);
    };
    while (depth <= limit) {
        const Frame f = stack.back();
        if (f.end != kOpen && pos >= f.end) {
            if (pos > f.end) return -1;
            if (stack.size() == 1) return depth;
            if (f.sequence) --sequences;
            stack.pop_back();
            continue;
        }
        if (pos + 8 > n) return -1;
        const Uint16 group = u16(pos, f.big), element = u16(pos + 2, f.big);
        if (f.sequence) {
            const Uint32 len = u32(pos + 4, f.big);
            pos += 8;
            if (group == 0xFFFE && element == 0xE000) {
                if (f.pixelItems) {
                    if (len == kUndefined || len > n - pos) return -1;
                    pos += len;
                } else {
                    if (len != kUndefined && len > n - pos) return -1;
                    stack.push_back({false, len == kUndefined ? kOpen : pos + len, f.implicit, f.big, false});
                }
            } else if (group == 0xFFFE && element == 0xE0DD && f.end == kOpen) {
                --sequences;
                stack.pop_back();
            } else {
                return -1;
            }
            continue;
        }
        if (group == 0xFFFE) {
            if (element != 0xE00D || f.end != kOpen || stack.size() == 1) return -1;
            pos += 8;
            stack.pop_back();
            continue;
        }
        Uint32 len = 0;
        bool sq = false, un = false;
        if (!f.implicit) {
            const char vr[3] = {char(b[pos + 4]), char(b[pos + 5]), 0};
            static const char *const kLongForm[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
            bool longForm = false;
            for (const char *l : kLongForm) longForm = longForm || strcmp(vr, l) == 0;
            sq = strcmp(vr, "SQ") == 0;
            un = strcmp(vr, "UN") == 0;
            if (longForm) {
                if (pos + 12 > n) return -1;
                len = u32(pos + 8, f.big);
                pos += 12;
            } else {
                len = u16(pos + 6, f.big);
                pos += 8;
            }
        } else {
            len = u32(pos + 4, f.big);
            pos += 8;
        }
        const bool innerImplicit = f.implicit || un;
        const bool innerBig = un ? false : f.big;
        if (len == kUndefined) {
            enter(kOpen, innerImplicit, innerBig, group == 0x7FE0 && element == 0x0010);
            continue;
        }
        if (len > n - pos) return -1;
        if (sq || ((f.implicit || un) && len >= 8 && itemTagAt(pos, innerBig)))
            enter(pos + len, innerImplicit, innerBig, false);
        else
            pos += len;
    }
    return depth;
}

// Receives the data set of a C-STORE request unparsed, refuses it when it nests sequences
// deeper than kMaxSequenceDepth (the toolkit's parser and every later walk of the object
// recurse once per level, so such an object would end the thread's stack), parses it
// otherwise and judges it as storeCallback does; then answers the request. A failure of the
// network itself is returned; a refused object is answered and the association goes on.
OFCondition receiveStore(T_ASC_Association *assoc, T_ASC_PresentationContextID presID, T_DIMSE_C_StoreRQ &req,
                         int timeout, StoreContext &ctx, DcmDataset *&dataset)
{
    T_DIMSE_C_StoreRSP rsp;
    memset(&rsp, 0, sizeof rsp);
    rsp.DimseStatus = STATUS_Success;
    rsp.MessageIDBeingRespondedTo = req.MessageID;
    rsp.DataSetType = DIMSE_DATASET_NULL;
    OFStandard::strlcpy(rsp.AffectedSOPClassUID, req.AffectedSOPClassUID, sizeof rsp.AffectedSOPClassUID);
    OFStandard::strlcpy(rsp.AffectedSOPInstanceUID, req.AffectedSOPInstanceUID, sizeof rsp.AffectedSOPInstanceUID);
    rsp.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
    if (req.opts & O_STORE_RQ_BLANK_PADDING) rsp.opts |= O_STORE_RSP_BLANK_PADDING;
    if (dcmPeerRequiresExactUIDCopy.get()) rsp.opts |= O_STORE_PEER_REQUIRES_EXACT_UID_COPY;

    ByteOutputStream raw;
    T_ASC_PresentationContextID dataPresID = presID;
    OFCondition cond = DIMSE_receiveDataSetInFile(assoc, DIMSE_NONBLOCKING, timeout, &dataPresID, &raw, nullptr, nullptr);
    if (cond.bad()) return cond;

    T_ASC_PresentationContext pc;
    DcmXfer xfer(EXS_Unknown);
    if (ASC_findAcceptedPresentationContext(assoc->params, presID, &pc).good()) xfer = DcmXfer(pc.acceptedTransferSyntax);
    std::vector<unsigned char> &bytes = raw.bytes();
    E_TransferSyntax readAs = xfer.getXfer();
    if (xfer.getStreamCompression() == ESC_zlib) {
        bytes = inflated(bytes);
        readAs = EXS_LittleEndianExplicit;
    }
    int depth = walkedDepth(bytes, xfer.isExplicitVR(), xfer.isBigEndian(), kMaxSequenceDepth);
    if (depth < 0) depth = itemTagCount(bytes);
    if (readAs == EXS_Unknown || bytes.empty()) {
        rsp.DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx.refusal = Dicom::label("Rcv_NotRead");
    } else if (depth > kMaxSequenceDepth) {
        rsp.DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx.refusal = Dicom::label("Rcv_TooDeep").arg(kMaxSequenceDepth);
    } else {
        DcmInputBufferStream in;
        in.setBuffer(bytes.data(), offile_off_t(bytes.size()));
        in.setEos();
        auto parsed = std::make_unique<DcmDataset>();
        parsed->transferInit();
        const OFCondition read = parsed->read(in, readAs);
        parsed->transferEnd();
        in.releaseBuffer();
        if (read.bad()) {
            rsp.DimseStatus = STATUS_STORE_Error_CannotUnderstand;
            ctx.refusal = Dicom::label("Rcv_NotReadText").arg(QString::fromLatin1(read.text()));
        } else {
            std::vector<unsigned char>().swap(bytes);
            dataset = parsed.release();
            T_DIMSE_StoreProgress progress;
            memset(&progress, 0, sizeof progress);
            progress.state = DIMSE_StoreEnd;
            storeCallback(&ctx, &progress, &req, nullptr, &dataset, &rsp, nullptr);
        }
    }
    return DIMSE_sendStoreResponse(assoc, presID, &req, &rsp, nullptr);
}

} // namespace

// ---- ReceiveGate -------------------------------------------------------------------------

void ReceiveGate::open(const QString &studyUID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    studyUID_ = studyUID.trimmed();
}

void ReceiveGate::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool ReceiveGate::takes(const QString &studyUID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_ && !studyUID_.isEmpty() && studyUID.trimmed() == studyUID_;
}

bool ReceiveGate::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// ---- StorageReceiver ------------------------------------------------------------------

struct StorageReceiver::Core {
    QPointer<DicomViewer> viewer;
    std::shared_ptr<ReceiveGate> gate;
    int port = 0;
    T_ASC_Network *net = nullptr;
    DcmNativeSocketType listenSocket = -1;
    std::atomic<bool> stop{false};
    // Held while a call is handed over and while the stop is set: once the stop is set, no
    // thread is between its look at the stop and the hand-over, so none reaches the
    // application object after the viewer has gone (the program may be ending).
    mutable std::mutex postMutex;

    ~Core()
    {
        if (net) ASC_dropNetwork(&net);
    }

    // Hands a call to the viewer on the user-interface thread; nothing after a stop (false).
    bool post(std::function<void(DicomViewer *)> f) const
    {
        std::lock_guard<std::mutex> lock(postMutex);
        if (stop.load()) return false;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return false;
        QPointer<DicomViewer> v = viewer;
        QMetaObject::invokeMethod(app, [v, f] {
            if (v) f(v.data());
        }, Qt::QueuedConnection);
        return true;
    }

    // Connections being served (threads of serveConnection).
    std::atomic<int> connections{0};

    static void watch(const std::shared_ptr<Core> &core);
    static void serveConnection(const std::shared_ptr<Core> &core, const std::shared_ptr<std::atomic<bool>> &tried);
    void serve(T_ASC_Association *assoc);
};

namespace {
// Starts a detached worker thread, counted for the wait at exit.
template <typename F>
void startWorker(F &&f)
{
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        ++g_threads;
    }
    std::thread([f = std::forward<F>(f)] {
        f();
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        --g_threads;
        g_threadsDone.notify_all();
    }).detach();
}

// Whether a connection waits on the listening socket (within ms milliseconds).
bool connectionWaiting(int socket, int ms)
{
    pollfd p{socket, POLLIN, 0};
    const int n = ::poll(&p, 1, ms);
    if (n > 0 && !(p.revents & POLLIN) && ms > 0) {
        // An error state of the socket: not looked at again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return n > 0 && (p.revents & POLLIN);
}
}

StorageReceiver::StorageReceiver(DicomViewer *viewer, int port, std::shared_ptr<ReceiveGate> gate) : port_(port)
{
    ToolkitGlobal::initialise();
    if (port <= 0 || port > 65535) raise(Dicom::label("Net_InvalidPort").arg(port));
    auto core = std::make_shared<Core>();
    core->viewer = viewer;
    core->gate = std::move(gate);
    core->port = port;
    // The network's time-out is what a new connection has to send its association request
    // in (and what an abort waits for the peer to close); the DIMSE time-out of the
    // associations is passed per call.
    const OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, port, kRequestWait, &core->net);
    if (cond.bad())
        raise(Dicom::label("Net_CannotListen").arg(port).arg(QString::fromLatin1(cond.text())));
    // A worker that loses the race for a new connection must not block in accept.
    core->listenSocket = reinterpret_cast<PRIVATE_NETWORKKEY *>(core->net->network)->networkSpecific.TCP.listenSocket;
    const int flags = ::fcntl(core->listenSocket, F_GETFL, 0);
    ::fcntl(core->listenSocket, F_SETFL, flags | O_NONBLOCK);
    core_ = core;
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(waitForWorkersAtExit); });
    startWorker([core] { Core::watch(core); });
}

StorageReceiver::~StorageReceiver() { stop(); }

void StorageReceiver::stop()
{
    if (!core_) return;
    {
        std::lock_guard<std::mutex> lock(core_->postMutex);
        if (core_->stop.exchange(true)) return;
    }
    // Shutting the listening socket down ends its listening state: the port can be bound
    // again at once, and the threads waiting on it return. The socket itself is closed
    // with the network when the last thread has gone.
    ::shutdown(core_->listenSocket, SHUT_RDWR);
}

void StorageReceiver::Core::watch(const std::shared_ptr<Core> &core)
{
    // Keeps the core (network and gate) alive until this thread ends.
    std::shared_ptr<Core> self = core;
    while (!self->stop.load()) {
        if (!connectionWaiting(self->listenSocket, 1000) || self->stop.load())
            continue;
        if (self->connections.load() >= kMaxAssociations) {
            // Every worker is busy: the caller waits in the listen queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ++self->connections;
        auto tried = std::make_shared<std::atomic<bool>>(false);
        startWorker([self, tried] { Core::serveConnection(self, tried); });
        // Until the worker has taken the connection off the queue, or for 50 ms at most:
        // a connection still waiting then gets a worker of its own.
        for (int wait = 0; wait < 10 && !tried->load() && connectionWaiting(self->listenSocket, 0); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StorageReceiver::Core::serveConnection(const std::shared_ptr<Core> &core, const std::shared_ptr<std::atomic<bool>> &tried)
{
    std::shared_ptr<Core> self = core;
    T_ASC_Association *assoc = nullptr;
    // Takes the connection and reads its association request, for kRequestWait seconds at
    // most; another worker may have taken the connection first.
    const OFCondition cond = ASC_receiveAssociation(self->net, &assoc, ASC_DEFAULTMAXPDU * 8, nullptr, nullptr, OFFalse,
                                                    DUL_NOBLOCK, 1);
    tried->store(true);
    if (assoc) {
        if (self->stop.load() || cond.bad()) {
            // A stop, a connection that sent no association request in time, or no
            // association at all.
            if (cond.good()) ASC_rejectAssociation(assoc, nullptr);
        } else {
            self->serve(assoc);
        }
        ASC_dropAssociation(assoc);
        ASC_destroyAssociation(&assoc);
    }
    --self->connections;
}

void StorageReceiver::Core::serve(T_ASC_Association *assoc)
{
    ReceiveInfo info;
    info.callingAE = QString::fromLatin1(assoc->params->DULparams.callingAPTitle).trimmed();
    info.calledAE = QString::fromLatin1(assoc->params->DULparams.calledAPTitle).trimmed();
    info.peerHost = QString::fromLatin1(assoc->params->DULparams.callingPresentationAddress);
    info.port = port;
    info.association = ++g_associationCounter;

    acceptContexts(assoc->params);
    if (ASC_acknowledgeAssociation(assoc).bad()) return;

    const Post postToViewer = [this](std::function<void(DicomViewer *)> f) { return post(std::move(f)); };
    const std::shared_ptr<ReceiveGate> g = gate;
    const int timeout = ToolkitGlobal::DimseTimeout();
    int idle = 0;
    bool tookAny = false;
    for (;;) {
        // A stop ends a busy association as well as an idle one.
        if (stop.load()) {
            ASC_abortAssociation(assoc);
            break;
        }
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        OFCondition cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 1, &presID, &msg, nullptr);
        if (cond == DIMSE_NODATAAVAILABLE) {
            // Idle: a dead peer ends the association after the DIMSE time-out.
            if (++idle >= timeout) {
                ASC_abortAssociation(assoc);
                break;
            }
            continue;
        }
        idle = 0;
        if (cond == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(assoc);
            break;
        }
        if (cond.bad()) {
            // Aborted by the peer, or a broken PDU.
            if (cond != DUL_PEERABORTEDASSOCIATION) ASC_abortAssociation(assoc);
            break;
        }
        if (msg.CommandField == DIMSE_C_ECHO_RQ) {
            DIMSE_sendEchoResponse(assoc, presID, &msg.msg.CEchoRQ, STATUS_Success, nullptr);
            continue;
        }
        if (msg.CommandField != DIMSE_C_STORE_RQ) {
            // Nothing but storage and verification is served here.
            ASC_abortAssociation(assoc);
            break;
        }
        T_DIMSE_C_StoreRQ req = msg.msg.CStoreRQ;
        StoreContext ctx;
        ctx.assoc = assoc;
        ctx.presID = presID;
        ctx.info = &info;
        ctx.gate = g.get();
        ctx.post = &postToViewer;
        DcmDataset *dataset = nullptr;
        cond = receiveStore(assoc, presID, req, timeout, ctx, dataset);
        delete dataset; // null when the viewer took it
        tookAny = tookAny || ctx.taken;
        if (cond.bad() || !ctx.refusal.isEmpty()) {
            const QString why = !ctx.refusal.isEmpty() ? ctx.refusal
                                                       : Dicom::label("Rcv_ReceiveFailed").arg(QString::fromLatin1(cond.text()));
            const QString instance = QString::fromLatin1(req.AffectedSOPInstanceUID);
            if (!ctx.taken) {
                const QString description = instance.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, instance);
                post([info, description](DicomViewer *v) { ReceiverAccess::unreadable(v, info, description); });
            }
            if (cond.bad()) {
                ASC_abortAssociation(assoc);
                break;
            }
        }
    }
    if (tookAny) post([info](DicomViewer *v) { ReceiverAccess::ended(v, info); });
}
