/*
 * Serves one DICOM association on a background thread. The constructor opens the network and
 * starts run, which accepts the association, answers each N-ACTION request with the chosen status
 * and records what it saw in the public fields. run then sets done_, which waitDone polls from the
 * test thread. Because done_ is an atomic and is stored last, read the recorded fields only after
 * waitDone returns true. The destructor joins the thread before dropping the network, so the
 * network outlives run.
 */
#include "peers/PeerNetwork.h"
#include "peers/ActionPeer.h"
#include "platform/AppError.h"

#include <QElapsedTimer>
#include <QThread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>


ActionPeer::ActionPeer(unsigned short responseStatus) : status_(responseStatus)
{
    net_ = openPeerNetwork(port_, "ActionPeer");
    // The thread starts only after net_ and port_ are set, because run uses net_ straight away.
    thread_ = std::thread([this] { run(); });
}

ActionPeer::~ActionPeer()
{
    // Joining first keeps net_ alive until run returns; with no requester, this waits out the 20 s
    // receive time-out.
    if (thread_.joinable()) thread_.join();
    if (net_) ASC_dropNetwork(&net_);
}

bool ActionPeer::waitDone(int timeoutMs)
{
    QElapsedTimer t;
    // The flag is polled every 10 ms. The return value is the flag's state after the loop, so a
    // peer that finishes right at the deadline still reports true.
    t.start();
    while (!done_.load() && t.elapsed() < timeoutMs) QThread::msleep(10);
    return done_.load();
}

void ActionPeer::run()
{
    T_ASC_Association *assoc = nullptr;
    // Waits up to 20 s for the association.
    OFCondition cond = ASC_receiveAssociation(net_, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse, DUL_NOBLOCK, 20);
    // done_ is set here too, so waitDone returns true with nothing recorded: commandField stays
    // -1.
    if (cond.bad()) {
        if (assoc) ASC_destroyAssociation(&assoc);
        done_ = true;
        return;
    }
    calledAE = QString::fromLatin1(assoc->params->DULparams.calledAPTitle).trimmed();
    callingAE = QString::fromLatin1(assoc->params->DULparams.callingAPTitle).trimmed();
    const int n = ASC_countPresentationContexts(assoc->params);
    for (int i = 0; i < n; ++i) {
        T_ASC_PresentationContext pc;
        ASC_getPresentationContext(assoc->params, i, &pc);
        // Each proposed context is accepted with its first proposed transfer syntax, so any
        // abstract syntax the requester offers is taken.
        ASC_acceptPresentationContext(assoc->params, pc.presentationContextID, pc.proposedTransferSyntaxes[0]);
    }
    ASC_acknowledgeAssociation(assoc);
    for (;;) {
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 20, &presID, &msg, nullptr);
        // The release is checked before the general failure test, so that it is acknowledged and
        // recorded rather than ending the loop as an error.
        if (cond == DUL_PEERREQUESTEDRELEASE) {
            released = true;
            ASC_acknowledgeRelease(assoc);
            break;
        }
        if (cond.bad()) break;
        T_ASC_PresentationContext pc;
        // abstractSyntax follows the context of the latest command received.
        if (ASC_findAcceptedPresentationContext(assoc->params, presID, &pc).good())
            abstractSyntax = QString::fromLatin1(pc.abstractSyntax);
        commandField = msg.CommandField;
        if (msg.CommandField == DIMSE_N_ACTION_RQ) {
            const T_DIMSE_N_ActionRQ &rq = msg.msg.NActionRQ;
            requestedSOPClass = QString::fromLatin1(rq.RequestedSOPClassUID);
            requestedSOPInstance = QString::fromLatin1(rq.RequestedSOPInstanceUID);
            actionTypeID = rq.ActionTypeID;
            DcmDataset *ds = nullptr;
            if (rq.DataSetType == DIMSE_DATASET_PRESENT) {
                DIMSE_receiveDataSetInMemory(assoc, DIMSE_NONBLOCKING, 20, &presID, &ds, nullptr, nullptr);
                // hadDataSet stays false when the request announced a data set but none arrived.
                hadDataSet = ds != nullptr;
                if (ds) {
                    std::ostringstream os;
                    ds->print(os);
                    dataSetDump = QString::fromStdString(os.str());
                    // The deleter casts back to DcmDataset, so the header needs no DCMTK types and
                    // the data set is still destroyed as its real type.
                    dataSet = std::shared_ptr<void>(ds, [](void *p) { delete static_cast<DcmDataset *>(p); });
                }
            }
            // This accessor hands sendResponse the N-ACTION-RSP part of the message and copies the
            // request's action type into it.
            const auto part = [&rq](T_DIMSE_Message &m) -> T_DIMSE_N_ActionRSP & {
                m.msg.NActionRSP.ActionTypeID = rq.ActionTypeID;
                return m.msg.NActionRSP;
            };
            sendResponse(assoc, presID, DIMSE_N_ACTION_RSP, part, rq.MessageID, status_, rq.RequestedSOPClassUID,
                         rq.RequestedSOPInstanceUID,
                         O_NACTION_AFFECTEDSOPCLASSUID | O_NACTION_AFFECTEDSOPINSTANCEUID | O_NACTION_ACTIONTYPEID);
        } else {
            // Any command other than N-ACTION aborts the association; commandField keeps that
            // command's value for the test.
            ASC_abortAssociation(assoc);
            break;
        }
    }
    ASC_dropSCPAssociation(assoc);
    ASC_destroyAssociation(&assoc);
    done_ = true;
}
