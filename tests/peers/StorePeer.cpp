/*
 * Runs a storage SCP on a background thread. run accepts one association at a time and hands it to
 * serve, which negotiates the contexts and answers commands until the caller releases, an error
 * occurs or stop_ is set; run then drops and destroys the association. serve records each object
 * it answered with success or a warning in stored_, syntaxes_ and studies_ under mutex_, and the
 * getters copy from there.
 */
#include "peers/StorePeer.h"
#include "peers/PeerNetwork.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>


// Same as the Options form with no refused class and a free port.
StorePeer::StorePeer(std::function<unsigned short(int)> statusOf, bool nativeOnly)
    : StorePeer(std::move(statusOf), Options{nativeOnly, {}, 0})
{
}

StorePeer::StorePeer(std::function<unsigned short(int)> statusOf, const Options &options)
    : statusOf_(std::move(statusOf)), options_(options)
{
    // A given port is tried once and failure throws; otherwise openPeerNetwork picks a free port,
    // retrying a few times.
    if (options.port > 0) {
        port_ = options.port;
        if (ASC_initializeNetwork(NET_ACCEPTOR, port_, 10, &net_).bad())
            throw AppError(1, QStringLiteral("StorePeer: port %1 cannot be opened").arg(port_));
    } else {
        net_ = openPeerNetwork(port_, "StorePeer");
    }
    thread_ = std::thread([this] { run(); });
}

StorePeer::~StorePeer()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (net_) ASC_dropNetwork(&net_);
}

QStringList StorePeer::stored() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}

QStringList StorePeer::syntaxes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return syntaxes_;
}

QStringList StorePeer::studies() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return studies_;
}

int StorePeer::associations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return associations_;
}

void StorePeer::run()
{
    while (!stop_) {
        T_ASC_Association *assoc = nullptr;
        // Waits a second at a time, so that the destructor is not kept waiting.
        const OFCondition cond =
            ASC_receiveAssociation(net_, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse, DUL_NOBLOCK, 1);
        if (cond.good())
            serve(assoc);
        // A failed receive may still leave an association object, which is dropped and destroyed
        // like a served one.
        if (assoc) {
            ASC_dropSCPAssociation(assoc);
            ASC_destroyAssociation(&assoc);
        }
    }
}

void StorePeer::serve(T_ASC_Association *assoc)
{
    const int n = ASC_countPresentationContexts(assoc->params);
    for (int i = 0; i < n; ++i) {
        T_ASC_PresentationContext pc;
        ASC_getPresentationContext(assoc->params, i, &pc);
        const OFString syntax = pc.proposedTransferSyntaxes[0];
        // The refused class is checked before nativeOnly, so its contexts are refused whatever
        // their transfer syntax. Only the first proposed syntax is weighed: with nativeOnly, a
        // context whose first syntax is compressed is refused even if it also proposes an
        // uncompressed one.
        if (!options_.refusedClass.isEmpty() && options_.refusedClass == QLatin1String(pc.abstractSyntax))
            ASC_refusePresentationContext(assoc->params, pc.presentationContextID, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
        else if (options_.nativeOnly && syntax != UID_LittleEndianExplicitTransferSyntax &&
                 syntax != UID_LittleEndianImplicitTransferSyntax)
            ASC_refusePresentationContext(assoc->params, pc.presentationContextID, ASC_P_TRANSFERSYNTAXESNOTSUPPORTED);
        else
            ASC_acceptPresentationContext(assoc->params, pc.presentationContextID, pc.proposedTransferSyntaxes[0]);
    }
    // Only acknowledged associations count in associations_.
    if (ASC_acknowledgeAssociation(assoc).bad()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++associations_;
    }
    while (!stop_) {
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        // A caller that stays silent for 20 seconds ends the association.
        const OFCondition cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 20, &presID, &msg, nullptr);
        if (cond == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(assoc);
            return;
        }
        if (cond.bad()) return;
        if (msg.CommandField == DIMSE_C_ECHO_RQ) {
            DIMSE_sendEchoResponse(assoc, presID, &msg.msg.CEchoRQ, STATUS_Success, nullptr);
        } else if (msg.CommandField == DIMSE_C_STORE_RQ) {
            const T_DIMSE_C_StoreRQ &rq = msg.msg.CStoreRQ;
            DcmDataset *ds = nullptr;
            // A data set that cannot be received ends the association without a response.
            if (DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, 20, &presID, &ds, nullptr, nullptr).bad()) {
                delete ds;
                return;
            }
            OFString study;
            ds->findAndGetOFString(DCM_StudyInstanceUID, study);
            delete ds;
            // requests_ is touched only by this thread and is never reset, so after two stores in
            // a first association, the third store of the next one gets statusOf(5).
            const unsigned short status = statusOf_(++requests_);
            // Success or any 0xBxxx warning records the object; any other status is still sent but
            // nothing is recorded.
            if (status == 0 || (status & 0xF000) == 0xB000) {
                T_ASC_PresentationContext pc;
                // The syntax recorded is the one accepted for the context that the request came
                // on.
                ASC_findAcceptedPresentationContext(assoc->params, presID, &pc);
                std::lock_guard<std::mutex> lock(mutex_);
                stored_ << QString::fromLatin1(rq.AffectedSOPInstanceUID);
                syntaxes_ << QString::fromLatin1(pc.acceptedTransferSyntax);
                studies_ << QString::fromLatin1(study.c_str());
            }
            const auto part = [](T_DIMSE_Message &m) -> T_DIMSE_C_StoreRSP & { return m.msg.CStoreRSP; };
            if (sendResponse(assoc, presID, DIMSE_C_STORE_RSP, part, rq.MessageID, status, rq.AffectedSOPClassUID,
                             rq.AffectedSOPInstanceUID, O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID)
                    .bad())
                return;
        } else {
            // Any command other than C-ECHO or C-STORE aborts the association.
            ASC_abortAssociation(assoc);
            return;
        }
    }
}
