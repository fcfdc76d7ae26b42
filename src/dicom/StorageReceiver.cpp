#include "dicom/StorageReceiver.h"
#include "dicom/DicomInternal.h"
#include "dicom/ToolkitGlobal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

using namespace Dicom;

namespace {

std::atomic<quint64> g_associationCounter{0};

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

struct StoreContext {
    DcmDataset *dataset = nullptr;
    QString refusal;
};

void storeCallback(void *data, T_DIMSE_StoreProgress *progress, T_DIMSE_C_StoreRQ *req, char *,
                   DcmDataset **dataset, T_DIMSE_C_StoreRSP *rsp, DcmDataset **)
{
    if (progress->state != DIMSE_StoreEnd) return;
    auto *ctx = static_cast<StoreContext *>(data);
    if (!dataset || !*dataset) {
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx->refusal = QStringLiteral("No data set received");
        return;
    }
    if (rsp->DimseStatus != STATUS_Success) {
        ctx->refusal = QStringLiteral("The data set could not be read (status 0x%1)").arg(rsp->DimseStatus, 4, 16, QLatin1Char('0'));
        return;
    }
    OFString cls, inst;
    (*dataset)->findAndGetOFString(DCM_SOPClassUID, cls);
    (*dataset)->findAndGetOFString(DCM_SOPInstanceUID, inst);
    if (cls.empty() || inst.empty()) {
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        ctx->refusal = QStringLiteral("The object has no SOP Class UID or SOP Instance UID");
    } else if (cls != req->AffectedSOPClassUID || inst != req->AffectedSOPInstanceUID) {
        rsp->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
        ctx->refusal = QStringLiteral("The object's UIDs (%1, %2) do not match the request (%3, %4)")
                           .arg(toQ(cls), toQ(inst), QString::fromLatin1(req->AffectedSOPClassUID),
                                QString::fromLatin1(req->AffectedSOPInstanceUID));
    } else {
        ctx->dataset = *dataset;
    }
}

} // namespace

StorageReceiver::StorageReceiver(DicomViewer *viewer, int port) : viewer_(viewer), port_(port)
{
    ToolkitGlobal::initialise();
    if (port <= 0 || port > 65535) raise(QStringLiteral("Invalid port %1").arg(port));
    const OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, port, ToolkitGlobal::DimseTimeout(), &net_);
    if (cond.bad())
        raise(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(QString::fromLatin1(cond.text())));
    thread_ = std::thread([this] { run(); });
}

StorageReceiver::~StorageReceiver()
{
    stop();
    if (thread_.joinable()) thread_.join();
    if (net_) ASC_dropNetwork(&net_);
}

void StorageReceiver::stop()
{
    if (stop_.exchange(true)) return;
    // Wake the accept: a connection to our own port that closes at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::close(fd);
    }
}

void StorageReceiver::run()
{
    while (!stop_.load()) {
        T_ASC_Association *assoc = nullptr;
        const OFCondition cond = ASC_receiveAssociation(net_, &assoc, ASC_DEFAULTMAXPDU * 8, nullptr, nullptr, OFFalse,
                                                        DUL_NOBLOCK, 1);
        if (stop_.load()) {
            if (assoc) {
                if (cond.good()) ASC_rejectAssociation(assoc, nullptr);
                ASC_dropAssociation(assoc);
                ASC_destroyAssociation(&assoc);
            }
            break;
        }
        if (cond.bad()) {
            if (assoc) {
                ASC_dropAssociation(assoc);
                ASC_destroyAssociation(&assoc);
            }
            continue; // time-out of the poll, or a connection that was no association
        }
        serve(assoc);
        ASC_dropAssociation(assoc);
        ASC_destroyAssociation(&assoc);
    }
}

void StorageReceiver::serve(T_ASC_Association *assoc)
{
    ReceiveInfo info;
    info.callingAE = QString::fromLatin1(assoc->params->DULparams.callingAPTitle).trimmed();
    info.calledAE = QString::fromLatin1(assoc->params->DULparams.calledAPTitle).trimmed();
    info.peerHost = QString::fromLatin1(assoc->params->DULparams.callingPresentationAddress);
    info.port = port_;
    info.association = ++g_associationCounter;

    acceptContexts(assoc->params);
    if (ASC_acknowledgeAssociation(assoc).bad()) return;

    QPointer<DicomViewer> viewer = viewer_;
    auto post = [viewer](std::function<void(DicomViewer *)> f) {
        QMetaObject::invokeMethod(viewer.data() ? static_cast<QObject *>(viewer.data()) : qApp, [viewer, f] {
            if (viewer) f(viewer.data());
        }, Qt::QueuedConnection);
    };

    post([info](DicomViewer *v) { v->queueBegin(info); });
    const int timeout = ToolkitGlobal::DimseTimeout();
    int idle = 0;
    for (;;) {
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        OFCondition cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 1, &presID, &msg, nullptr);
        if (cond == DIMSE_NODATAAVAILABLE) {
            // Idle: a dead peer ends the association after the DIMSE time-out; a stop request
            // ends it at once.
            if (stop_.load() || ++idle >= timeout) {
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
        DcmDataset *dataset = nullptr;
        cond = DIMSE_storeProvider(assoc, presID, &req, nullptr, OFFalse, &dataset, storeCallback, &ctx,
                                   DIMSE_NONBLOCKING, timeout);
        if (cond.bad() || !ctx.dataset) {
            const QString why = !ctx.refusal.isEmpty() ? ctx.refusal
                                                       : QStringLiteral("Receiving the object failed: %1").arg(QString::fromLatin1(cond.text()));
            delete dataset;
            const QString instance = QString::fromLatin1(req.AffectedSOPInstanceUID);
            post([info, why, instance](DicomViewer *v) {
                emit v->ReceiveError(info, ErrorNumber::DicomError,
                                     instance.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, instance));
            });
            if (cond.bad()) {
                ASC_abortAssociation(assoc);
                break;
            }
            continue;
        }
        // The file object takes the data set over; the meta header records the encoding the
        // object came in and who sent it.
        T_ASC_PresentationContext pc;
        OFString xferUID;
        if (ASC_findAcceptedPresentationContext(assoc->params, presID, &pc).good()) xferUID = pc.acceptedTransferSyntax;
        auto file = std::make_shared<std::unique_ptr<DcmFileFormat>>(std::make_unique<DcmFileFormat>(dataset, OFFalse));
        DcmXfer xfer(xferUID.c_str());
        (*file)->validateMetaInfo(xfer.getXfer());
        (*file)->getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle, info.callingAE.toLatin1().constData());
        post([info, file](DicomViewer *v) { v->queueReceived(info, std::move(*file)); });
    }
    post([info](DicomViewer *v) { v->queueDone(info); });
}
