// Network side of the layer: start-up, the blocking-call helper, node check, find/move,
// the N-ACTION association and C-STORE.
#include "dicom/DicomTexts.h"
#include "dicom/DicomInternal.h"
#include "dicom/DicomNetworkInternal.h"
#include "dicom/DimseConnection.h"
#include "dicom/StudyQuery.h"
#include "dicom/ToolkitGlobal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

namespace {
std::atomic<int> g_connectTimeout{10};
std::atomic<int> g_dimseTimeout{30};
QMutex g_settingsMutex;
QHash<QString, QVariant> g_settings;
}

// ---- start-up ------------------------------------------------------------------------

void ToolkitGlobal::initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // DCMTK reads TCP_NODELAY when it opens a socket; without it every small PDU waits
        // for the delayed ACK (40-90 ms per C-STORE on loopback).
        setenv("TCP_NODELAY", "1", 1);
        // No reverse look-up of the peer's name for every association.
        dcmDisableGethostbyaddr.set(OFTrue);
        dcmConnectionTimeout.set(g_connectTimeout.load());
        // The library logs through oflog; keep it to real errors unless asked otherwise.
        if (!std::getenv("VANTREL_DICOM_LOG"))
            OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        else
            OFLog::configure(OFLogger::DEBUG_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        qRegisterMetaType<AttributeSetCollection>();
    });
}

ToolkitGlobal::ToolkitGlobal() { initialise(); }

int ToolkitGlobal::ConnectTimeout() { return g_connectTimeout.load(); }
void ToolkitGlobal::setConnectTimeout(int seconds)
{
    g_connectTimeout.store(std::max(1, seconds));
    dcmConnectionTimeout.set(g_connectTimeout.load());
}
int ToolkitGlobal::DimseTimeout() { return g_dimseTimeout.load(); }
void ToolkitGlobal::setDimseTimeout(int seconds) { g_dimseTimeout.store(std::max(1, seconds)); }

QVariant ToolkitGlobal::GlobalSetting(const QString &name) const
{
    QMutexLocker lock(&g_settingsMutex);
    return g_settings.value(name);
}

void ToolkitGlobal::setGlobalSetting(const QString &name, const QVariant &value)
{
    QMutexLocker lock(&g_settingsMutex);
    g_settings.insert(name, value);
}

QString ToolkitGlobal::MakeUID()
{
    char buf[100];
    // DCMTK's generator: site root, host id, process id, time and a counter; at most 64.
    dcmGenerateUniqueIdentifier(buf, SITE_INSTANCE_UID_ROOT);
    return QString::fromLatin1(buf);
}

namespace Dicom {

// The threads blocking calls run on. A thread is kept for the next call instead of being
// started per call (a send makes one call per object); a call made while every kept thread
// is busy (from the loop of a waiting call) gets a new one. A thread counts as free again
// before its caller learns that the call ended, so back-to-back calls find it free.
class BlockingWorkers {
public:
    // Never destroyed: a worker may still wait for a peer's time-out when the program ends.
    static BlockingWorkers &instance()
    {
        static auto *workers = new BlockingWorkers;
        return *workers;
    }

    // Runs `work` on a worker, then `done` on the same worker once it is free again.
    void start(std::function<void()> work, std::function<void()> done)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(work), std::move(done)});
        if (free_ > 0) {
            --free_;
            ready_.notify_one();
        } else {
            std::thread([this] { serve(); }).detach();
        }
    }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.work();
            lock.lock();
            ++free_;
            lock.unlock();
            job.done();
            job = {};
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    int free_ = 0; // kept threads waiting for work that no queued job has claimed
};

// The task of the innermost WhileBlocked of this thread that has not run yet.
static thread_local std::function<void()> *t_whileBlocked = nullptr;

WhileBlocked::WhileBlocked(std::function<void()> task) : previous_(t_whileBlocked), task_(std::move(task))
{
    t_whileBlocked = &task_;
}

WhileBlocked::~WhileBlocked() { t_whileBlocked = previous_; }

// Takes the pending task of this thread (empty when there is none).
static std::function<void()> takeWhileBlocked()
{
    if (!t_whileBlocked || !*t_whileBlocked) return {};
    return std::exchange(*t_whileBlocked, {});
}

void runBlocking(const std::function<void()> &work)
{
    ToolkitGlobal::initialise();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        if (const auto task = takeWhileBlocked()) task();
        return;
    }
    std::exception_ptr error;
    std::exception_ptr taskError;
    QEventLoop loop;
    QSemaphore finished;
    BlockingWorkers::instance().start(
        [&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        [&] {
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            finished.release();
        });
    if (const auto task = takeWhileBlocked()) {
        try {
            task();
        } catch (...) {
            taskError = std::current_exception();
        }
    }
    // Input is let through: windows keep painting and answering while the caller waits;
    // the busy state, not this loop, refuses the commands that must not run meanwhile.
    loop.exec();
    // The worker is done with the loop and `error` once it has released.
    finished.acquire();
    if (error) std::rethrow_exception(error);
    if (taskError) std::rethrow_exception(taskError);
}

void configureScu(DcmSCU &scu, const NodeAddress &node)
{
    if (node.port <= 0 || node.port > 65535)
        raise(Dicom::label("Net_InvalidPort").arg(node.port));
    scu.setPeerHostName(toOF(node.host));
    scu.setPeerPort(Uint16(node.port));
    scu.setAETitle(toOF(node.callingAE));
    scu.setPeerAETitle(toOF(node.calledAE));
    scu.setConnectionTimeout(ToolkitGlobal::ConnectTimeout());
    scu.setACSETimeout(Uint32(ToolkitGlobal::DimseTimeout()));
    scu.setDIMSETimeout(Uint32(ToolkitGlobal::DimseTimeout()));
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE > 131072 ? 131072 : ASC_MAXIMUMPDUSIZE);
    scu.setVerbosePCMode(OFFalse);
}

// Whether a failure is the network condition `code`, or names it beneath: a failed DIMSE
// call names the transport error under it in its text as "module:code", the way the
// toolkit pushes sub-conditions.
static bool isOrNames(const OFCondition &cond, unsigned short code)
{
    if (cond.module() == OFM_dcmnet && cond.code() == code)
        return true;
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned(OFM_dcmnet), unsigned(code));
    return std::strstr(cond.text(), text) != nullptr;
}

// Whether a failure leaves no connection to send an A-ABORT on: the peer aborted, closed
// or reset it.
static bool connectionGone(const OFCondition &cond)
{
    return cond == DUL_PEERABORTEDASSOCIATION || cond == DUL_NETWORKCLOSED || isOrNames(cond, DULC_TCPIOERROR);
}

// Whether a failure is the peer's silence: the DIMSE time-out ran out. After an A-ABORT the
// toolkit waits for the peer to close the connection, up to the ACSE time-out once more, and
// a silent peer never does: the step would take twice its time-out.
static bool peerSilent(const OFCondition &cond)
{
    return isOrNames(cond, DIMSEC_NODATAAVAILABLE) || isOrNames(cond, DULC_READTIMEOUT);
}

void dropAfterFailure(DcmSCU &scu, const OFCondition &cond)
{
    // A silent peer's connection is closed at once (the peer takes that for an abort).
    if (connectionGone(cond) || peerSilent(cond))
        scu.closeAssociation(DCMSCU_PEER_ABORTED_ASSOCIATION);
    else
        scu.abortAssociation();
}

QString nodeText(const NodeAddress &n)
{
    return Dicom::label("Net_Node").arg(n.calledAE, n.host).arg(n.port);
}

void connectScu(DcmSCU &scu, const NodeAddress &node)
{
    configureScu(scu, node);
    check(scu.initNetwork(), QStringLiteral("Network start-up"));
    const OFCondition cond = scu.negotiateAssociation();
    if (cond.bad())
        raise(Dicom::label("Net_Association").arg(nodeText(node), QString::fromLatin1(cond.text())));
}

QString statusText(Uint16 status) { return QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

bool isStoreSuccess(Uint16 status)
{
    // Success, and the warnings under which the object was stored all the same.
    return status == 0x0000 || status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000;
}

OFList<OFString> uncompressedSyntaxes()
{
    OFList<OFString> l;
    l.push_back(UID_LittleEndianExplicitTransferSyntax);
    l.push_back(UID_LittleEndianImplicitTransferSyntax);
    return l;
}

static const char *const kExplicitLE = UID_LittleEndianExplicitTransferSyntax;
static const char *const kImplicitLE = UID_LittleEndianImplicitTransferSyntax;

static E_TransferSyntax heldXfer(int transferSyntax)
{
    const E_TransferSyntax x = E_TransferSyntax(transferSyntax);
    return x == EXS_Unknown ? EXS_LittleEndianExplicit : x;
}

static QString xferName(E_TransferSyntax x)
{
    return QString::fromLatin1(DcmXfer(x).getXferName());
}

StoreRun::Object StoreRun::describe(const DcmFileFormat &file)
{
    DcmDataset *ds = const_cast<DcmFileFormat &>(file).getDataset();
    OFString cls;
    if (ds->findAndGetOFString(DCM_SOPClassUID, cls).bad() || cls.empty())
        raise(QStringLiteral("Object without SOP Class UID cannot be sent"));
    return {std::string(cls.c_str()), int(ds->getOriginalXfer())};
}

bool StoreRun::losslesslyDecodable(int transferSyntax)
{
    switch (E_TransferSyntax(transferSyntax)) {
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_RLELossless:
        return true;
    default:
        return false;
    }
}

StoreRun::StoreRun(const std::vector<Object> &objects, const NodeAddress &node)
    : objects_(objects), batchOf_(objects.size(), 0), node_(node)
{
    // Contexts: per SOP class, each transfer syntax present for it, then Explicit and
    // Implicit VR Little Endian; one transfer syntax per context.
    std::map<std::string, std::vector<size_t>> classContexts;
    auto add = [&](const std::string &cls, const std::string &xf) {
        std::vector<size_t> &list = classContexts[cls];
        for (size_t c : list)
            if (contexts_[c].xfer == xf) return;
        contexts_.push_back({cls, xf});
        list.push_back(contexts_.size() - 1);
    };
    for (const Object &o : objects)
        add(o.sopClass, DcmXfer(heldXfer(o.transferSyntax)).getXferID());
    for (const Object &o : objects) {
        add(o.sopClass, kExplicitLE);
        add(o.sopClass, kImplicitLE);
    }
    // Batches of consecutive objects whose classes' contexts fit into 128.
    size_t next = 0;
    while (next < objects.size()) {
        std::map<size_t, int> used;
        size_t end = next;
        while (end < objects.size()) {
            const std::vector<size_t> &need = classContexts[objects[end].sopClass];
            size_t more = 0;
            for (size_t c : need)
                if (!used.count(c)) ++more;
            if (end > next && used.size() + more > 128) break;
            for (size_t c : need) used.emplace(c, 0);
            batchOf_[end] = batchCtx_.size();
            ++end;
        }
        std::vector<size_t> ctx;
        for (auto &u : used) ctx.push_back(u.first);
        batchCtx_.push_back(std::move(ctx));
        next = end;
    }
    accepted_.assign(batchCtx_.size(), std::vector<bool>(contexts_.size(), false));
}

StoreRun::~StoreRun()
{
    try {
        abort();
    } catch (...) {
    }
}

void StoreRun::openBatch(size_t batch)
{
    finish();
    auto scu = std::make_unique<DcmSCU>();
    for (size_t c : batchCtx_[batch]) {
        OFList<OFString> l;
        l.push_back(contexts_[c].xfer.c_str());
        check(scu->addPresentationContext(contexts_[c].sopClass.c_str(), l), QStringLiteral("Presentation context"));
    }
    connectScu(*scu, node_);
    for (size_t c : batchCtx_[batch])
        accepted_[batch][c] = scu->findPresentationContextID(contexts_[c].sopClass.c_str(), contexts_[c].xfer.c_str()) != 0;
    scu_ = std::move(scu);
    openBatch_ = batch;
}

StoreRun::Route StoreRun::routeIn(size_t batch, size_t i) const
{
    const Object &o = objects_[i];
    const E_TransferSyntax x = heldXfer(o.transferSyntax);
    const std::string own = DcmXfer(x).getXferID();
    bool ownOk = false, nativeOk = false, anyOk = false;
    for (size_t c : batchCtx_[batch]) {
        if (contexts_[c].sopClass != o.sopClass || !accepted_[batch][c]) continue;
        anyOk = true;
        if (contexts_[c].xfer == own) ownOk = true;
        if (contexts_[c].xfer == kExplicitLE || contexts_[c].xfer == kImplicitLE) nativeOk = true;
    }
    if (ownOk) return Route::AsIs;
    if (DcmXfer(x).isNotEncapsulated()) return nativeOk ? Route::AsIs : Route::NotAccepted;
    if (nativeOk) return losslesslyDecodable(x) ? Route::Decompressed : Route::Refused;
    return anyOk ? Route::Refused : Route::NotAccepted;
}

std::vector<StoreRun::Route> StoreRun::negotiate()
{
    // The last batch first, so that the first one stays open for the stores.
    for (size_t b = batchCtx_.size(); b-- > 0;) {
        if (openBatch_ != b) openBatch(b);
        if (b > 0) finish();
    }
    std::vector<Route> routes;
    routes.reserve(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) routes.push_back(routeIn(batchOf_[i], i));
    return routes;
}

unsigned short StoreRun::store(size_t i, DcmDataset *ds)
{
    if (i >= batchOf_.size())
        raise(QStringLiteral("No such object to send"));
    if (!scu_ || openBatch_ != batchOf_[i])
        openBatch(batchOf_[i]);
    try {
        const Object &o = objects_[i];
        const E_TransferSyntax x = heldXfer(o.transferSyntax);
        const OFString cls = o.sopClass.c_str();
        T_ASC_PresentationContextID pc = 0;
        auto native = [&] {
            T_ASC_PresentationContextID id = scu_->findPresentationContextID(cls, kExplicitLE);
            return id != 0 ? id : scu_->findPresentationContextID(cls, kImplicitLE);
        };
        switch (routeIn(openBatch_, i)) {
        case Route::AsIs:
            pc = scu_->findPresentationContextID(cls, DcmXfer(x).getXferID());
            if (pc == 0) pc = native();
            break;
        case Route::Decompressed:
            if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() || !ds->canWriteXfer(EXS_LittleEndianExplicit))
                raise(Dicom::label("Net_OnlyUncompressed")
                          .arg(nodeText(node_), xferName(x)));
            pc = native();
            break;
        case Route::Refused:
            raise(Dicom::label("Net_NotInEncoding")
                      .arg(nodeText(node_), xferName(x)));
        case Route::NotAccepted:
            break;
        }
        if (pc == 0)
            raise(Dicom::label("Net_NoSopClass").arg(nodeText(node_), toQ(cls)));
        Uint16 status = 0xFFFF;
        const OFCondition cond = scu_->sendSTORERequest(pc, OFFilename(), ds, status);
        if (cond.bad()) {
            auto scu = std::move(scu_);
            openBatch_ = SIZE_MAX;
            dropAfterFailure(*scu, cond);
            raise(Dicom::label("Net_SendFailed").arg(nodeText(node_), QString::fromLatin1(cond.text())));
        }
        if (!isStoreSuccess(status))
            raise(Dicom::label("Net_ObjectRefused").arg(nodeText(node_), statusText(status)));
        return status;
    } catch (...) {
        abort();
        throw;
    }
}

void StoreRun::finish()
{
    if (scu_) {
        auto scu = std::move(scu_);
        openBatch_ = SIZE_MAX;
        scu->releaseAssociation();
    }
}

void StoreRun::abort()
{
    if (scu_) {
        auto scu = std::move(scu_);
        openBatch_ = SIZE_MAX;
        scu->abortAssociation();
    }
}

void storeObjects(const std::vector<std::shared_ptr<DcmFileFormat>> &objects, const NodeAddress &node,
                  const std::function<void(size_t)> &stored)
{
    std::vector<StoreRun::Object> described;
    described.reserve(objects.size());
    for (const auto &o : objects) described.push_back(StoreRun::describe(*o));
    StoreRun run(described, node);
    for (size_t i = 0; i < objects.size(); ++i) {
        run.store(i, objects[i]->getDataset());
        if (stored) stored(i);
    }
    run.finish();
}

} // namespace Dicom

using namespace Dicom;

// ---- node check ----------------------------------------------------------------------

long ToolkitGlobal::VerifyNode(const QString &host, long port, const QString &callingAE, const QString &calledAE)
{
    long result = 1;
    try {
        runBlocking([&] {
            DcmSCU scu;
            OFList<OFString> ts;
            ts.push_back(UID_LittleEndianImplicitTransferSyntax);
            ts.push_back(UID_LittleEndianExplicitTransferSyntax);
            scu.addPresentationContext(UID_VerificationSOPClass, ts);
            const NodeAddress node{host, port, callingAE, calledAE};
            configureScu(scu, node);
            if (scu.initNetwork().bad()) { result = 1; return; }
            const OFCondition cond = scu.negotiateAssociation();
            if (cond.bad()) {
                result = cond == DUL_ASSOCIATIONREJECTED ? 2 : 1;
                return;
            }
            const T_ASC_PresentationContextID pc = scu.findAnyPresentationContextID(UID_VerificationSOPClass, "");
            if (pc == 0) { scu.abortAssociation(); result = 2; return; }
            const OFCondition echo = scu.sendECHORequest(pc);
            if (echo.bad()) { dropAfterFailure(scu, echo); result = 3; return; }
            scu.releaseAssociation();
            result = 0;
        });
    } catch (const std::exception &) {
        result = 1;
    }
    return result;
}

// ---- StudyQuery ----------------------------------------------------------------------

StudyQuery::StudyQuery() : queryRoot_(QStringLiteral("STUDY")), queryLevel_(QStringLiteral("STUDY"))
{
    ToolkitGlobal::initialise();
}

static const char *findModel(const QString &root)
{
    if (root.compare(QLatin1String("STUDY"), Qt::CaseInsensitive) == 0) return UID_FINDStudyRootQueryRetrieveInformationModel;
    if (root.compare(QLatin1String("PATIENT"), Qt::CaseInsensitive) == 0) return UID_FINDPatientRootQueryRetrieveInformationModel;
    raise(QStringLiteral("Unknown query root \"%1\"").arg(root));
}

static const char *moveModel(const QString &root)
{
    if (root.compare(QLatin1String("STUDY"), Qt::CaseInsensitive) == 0) return UID_MOVEStudyRootQueryRetrieveInformationModel;
    if (root.compare(QLatin1String("PATIENT"), Qt::CaseInsensitive) == 0) return UID_MOVEPatientRootQueryRetrieveInformationModel;
    raise(QStringLiteral("Unknown query root \"%1\"").arg(root));
}

static bool isPendingStatus(Uint16 s) { return s == 0xFF00 || s == 0xFF01; }

// Opens an association offering one query/retrieve model; returns its context. Raises when
// the node refuses the association or the model.
static T_ASC_PresentationContextID connectForModel(DcmSCU &scu, const char *model, const NodeAddress &node, const QString &what)
{
    check(scu.addPresentationContext(model, uncompressedSyntaxes()), QStringLiteral("Presentation context"));
    connectScu(scu, node);
    const T_ASC_PresentationContextID pc = scu.findAnyPresentationContextID(model, "");
    if (pc == 0) {
        scu.abortAssociation();
        raise(Dicom::label("Net_NotOffered").arg(nodeText(node), what));
    }
    return pc;
}

namespace {
// A find that takes its matches as they come: each match's data set is taken over (not
// copied), and past `limit` matches (when > 0) the find is cancelled and nothing more is
// kept. A node that goes on answering long after the cancel is left.
class FindScu : public DcmSCU {
public:
    FindScu(int limit, std::vector<std::shared_ptr<DcmDataset>> &matches) : limit_(limit), matches_(matches) {}
    bool cancelled = false;
    bool ignoredCancel = false;
    bool gotFinal = false;
    Uint16 finalStatus = 0xFFFF;

    OFCondition handleFINDResponse(const T_ASC_PresentationContextID presID, QRResponse *response,
                                   OFBool &waitForNextResponse) override
    {
        if (!isPendingStatus(response->m_status)) {
            finalStatus = response->m_status;
            gotFinal = true;
            waitForNextResponse = OFFalse;
            return EC_Normal;
        }
        waitForNextResponse = OFTrue;
        if (cancelled) {
            // Answers already under way when the cancel went out; a node that ignores it
            // is not waited for without end.
            if (++afterCancel_ > kAnswersAfterCancel) {
                ignoredCancel = true;
                waitForNextResponse = OFFalse;
            }
            return EC_Normal;
        }
        if (response->m_dataset) {
            matches_.emplace_back(response->m_dataset);
            response->m_dataset = nullptr;
        }
        if (limit_ > 0 && int(matches_.size()) > limit_) {
            cancelled = true;
            return sendCANCELRequest(presID);
        }
        return EC_Normal;
    }

private:
    static constexpr int kAnswersAfterCancel = 100000;
    int limit_;
    int afterCancel_ = 0;
    std::vector<std::shared_ptr<DcmDataset>> &matches_;
};
}

AttributeSetCollection StudyQuery::RunFind(const AttributeSet &identifier)
{
    const NodeAddress node{remoteNode_, remotePort_, callingAE_, calledAE_};
    const char *model = findModel(queryRoot_);
    // The identifier is copied on this thread; the worker never touches caller objects.
    auto keys = std::make_shared<DcmDataset>(*static_cast<DcmDataset *>(identifier.state()->item.get()));
    if (!keys->tagExists(DCM_QueryRetrieveLevel)) keys->putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    const int limit = maxResults_;
    std::vector<std::shared_ptr<DcmDataset>> matches;
    runBlocking([&] {
        FindScu scu(limit, matches);
        const T_ASC_PresentationContextID pc = connectForModel(scu, model, node, QStringLiteral("study queries"));
        const OFCondition cond = scu.sendFINDRequest(pc, keys.get(), nullptr);
        if (cond.bad()) {
            dropAfterFailure(scu, cond);
            raise(Dicom::label("Net_QueryFailed").arg(nodeText(node), QString::fromLatin1(cond.text())));
        }
        if (scu.ignoredCancel) {
            scu.abortAssociation();
            return;
        }
        scu.releaseAssociation();
        if (!scu.gotFinal) raise(Dicom::label("Net_QueryNoFinal").arg(nodeText(node)));
        const bool answersOurCancel = scu.cancelled && (scu.finalStatus == STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest);
        if (scu.finalStatus != 0x0000 && !answersOurCancel)
            raise(Dicom::label("Net_QueryStatus").arg(nodeText(node), statusText(scu.finalStatus)));
    });
    AttributeSetCollection result;
    for (auto &m : matches) result.Add(AttributeSet(newState(m)));
    return result;
}

void StudyQuery::RunMove()
{
    const NodeAddress node{remoteNode_, remotePort_, callingAE_, calledAE_};
    const char *model = moveModel(queryRoot_);
    if (studyUIDKey_.trimmed().isEmpty()) raise(QStringLiteral("No study to move (empty Study Instance UID)"));
    if (moveDestination_.trimmed().isEmpty()) raise(QStringLiteral("No move destination"));
    auto keys = std::make_shared<DcmDataset>();
    keys->putAndInsertString(DCM_QueryRetrieveLevel, queryLevel_.isEmpty() ? "STUDY" : queryLevel_.toLatin1().constData());
    keys->putAndInsertString(DCM_StudyInstanceUID, studyUIDKey_.trimmed().toLatin1().constData());
    const OFString destination = toOF(moveDestination_);
    completed_ = failed_ = warning_ = 0;
    finalResponse_ = false;
    int completed = 0, failed = 0, warning = 0;
    bool gotFinal = false;
    const auto keepCounts = [&] {
        completed_ = completed;
        failed_ = failed;
        warning_ = warning;
        finalResponse_ = gotFinal;
    };
    try {
        runBlocking([&] {
            DcmSCU scu;
            const T_ASC_PresentationContextID pc = connectForModel(scu, model, node, QStringLiteral("study moves"));
            OFList<RetrieveResponse *> responses;
            const OFCondition cond = scu.sendMOVERequest(pc, destination, keys.get(), &responses);
            Uint16 finalStatus = 0xFFFF;
            for (RetrieveResponse *r : responses) {
                if (!isPendingStatus(r->m_status)) {
                    finalStatus = r->m_status;
                    gotFinal = true;
                    completed = r->m_numberOfCompletedSubops;
                    failed = r->m_numberOfFailedSubops;
                    warning = r->m_numberOfWarningSubops;
                }
                delete r;
            }
            if (cond.bad()) {
                dropAfterFailure(scu, cond);
                raise(Dicom::label("Net_MoveFailed").arg(nodeText(node), QString::fromLatin1(cond.text())));
            }
            scu.releaseAssociation();
            if (!gotFinal) raise(Dicom::label("Net_MoveNoFinal").arg(nodeText(node)));
            // Success, or the warning that some sub-operations failed: the move ran, and the
            // caller reads the numbers (objects the archive could not send are failures).
            const bool ran = finalStatus == 0x0000 || finalStatus == STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures;
            if (!ran)
                raise(Dicom::label("Net_MoveStatus")
                          .arg(nodeText(node), moveDestination_, statusText(finalStatus))
                          .arg(completed).arg(failed).arg(warning));
        });
    } catch (...) {
        keepCounts();
        throw;
    }
    keepCounts();
}

// ---- DimseConnection -----------------------------------------------------------------

namespace {
// DcmSCU's own N-ACTION hides the status of a failure answer; this one keeps it.
class ActionScu : public DcmSCU {
public:
    OFCondition action(T_ASC_PresentationContextID pc, const OFString &sopClass, const OFString &instance, Uint16 type,
                       DcmDataset *data, Uint16 &status)
    {
        T_DIMSE_Message req;
        memset(&req, 0, sizeof req);
        req.CommandField = DIMSE_N_ACTION_RQ;
        T_DIMSE_N_ActionRQ &rq = req.msg.NActionRQ;
        rq.MessageID = 1;
        OFStandard::strlcpy(rq.RequestedSOPClassUID, sopClass.c_str(), sizeof rq.RequestedSOPClassUID);
        OFStandard::strlcpy(rq.RequestedSOPInstanceUID, instance.c_str(), sizeof rq.RequestedSOPInstanceUID);
        rq.ActionTypeID = type;
        rq.DataSetType = data && data->card() > 0 ? DIMSE_DATASET_PRESENT : DIMSE_DATASET_NULL;
        OFCondition cond = sendDIMSEMessage(pc, &req, rq.DataSetType == DIMSE_DATASET_PRESENT ? data : nullptr);
        if (cond.bad()) return cond;
        T_DIMSE_Message rsp;
        T_ASC_PresentationContextID rspPc = pc;
        DcmDataset *detail = nullptr;
        cond = receiveDIMSECommand(&rspPc, &rsp, &detail);
        delete detail;
        if (cond.bad()) return cond;
        if (rsp.CommandField != DIMSE_N_ACTION_RSP) return DIMSE_BADCOMMANDTYPE;
        status = rsp.msg.NActionRSP.DimseStatus;
        if (rsp.msg.NActionRSP.DataSetType == DIMSE_DATASET_PRESENT) {
            DcmDataset *reply = nullptr;
            cond = receiveDIMSEDataset(&rspPc, &reply);
            delete reply;
        }
        return cond;
    }
};
}

DimseConnection::DimseConnection() { ToolkitGlobal::initialise(); }
DimseConnection::~DimseConnection() = default;

void DimseConnection::OpenAssociation(const QString &host, long port, const QString &callingAE, const QString &calledAE)
{
    if (port <= 0 || port > 65535) raise(Dicom::label("Net_InvalidPort").arg(port));
    host_ = host;
    port_ = port;
    callingAE_ = callingAE;
    calledAE_ = calledAE;
    open_ = true;
}

void DimseConnection::SendServiceRequest(const QString &sopClassUID, const QString &sopInstanceUID, int requestType,
                                         const AttributeSet &dataSet)
{
    if (!open_) raise(QStringLiteral("No association opened"));
    if (requestType != 10)
        raise(QStringLiteral("Request type %1 is not supported").arg(requestType));
    const NodeAddress node{host_, port_, callingAE_, calledAE_};
    const OFString cls = toOF(sopClassUID.trimmed());
    const OFString inst = toOF(sopInstanceUID.trimmed());
    auto data = std::make_shared<DcmDataset>(*static_cast<DcmDataset *>(dataSet.state()->item.get()));
    Uint16 status = 0xFFFF;
    runBlocking([&] {
        ActionScu scu;
        check(scu.addPresentationContext(cls, uncompressedSyntaxes()), QStringLiteral("Presentation context"));
        connectScu(scu, node);
        const T_ASC_PresentationContextID pc = scu.findAnyPresentationContextID(cls, "");
        if (pc == 0) {
            scu.abortAssociation();
            raise(Dicom::label("Net_NoSopClass").arg(nodeText(node), toQ(cls)));
        }
        const OFCondition cond = scu.action(pc, cls, inst, Uint16(requestType), data.get(), status);
        if (cond.bad()) {
            dropAfterFailure(scu, cond);
            raise(Dicom::label("Net_RequestFailed").arg(nodeText(node), QString::fromLatin1(cond.text())));
        }
        scu.releaseAssociation();
    });
    lastStatus_ = status;
    open_ = false;
    if (status != 0x0000 && !((status & 0xF000) == 0xB000) && status != 0x0107 && status != 0x0116)
        raise(Dicom::label("Net_RequestRefused").arg(nodeText(node), statusText(status)));
}
