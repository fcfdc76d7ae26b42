/*
 * Runs a C-MOVE SCP on a thread of its own. Each C-MOVE request is answered by pushing the plan's
 * files to the destination port as C-STOREs, with one storeFiles call per planned association, and
 * the optional idle connection, pauses and intruder store placed around them. The results are kept
 * in Scp fields under its mutex and read by the MovePeer getters. The destructor sets the stop
 * flag, which ends the accept loop and any wait, and then joins the thread.
 */
#include "peers/MovePeer.h"
#include "peers/TestScp.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>
#include <dcmtk/dcmnet/scu.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {
// Stores files on 127.0.0.1:port over one association; returns the status of each.
QList<int> storeFiles(const QStringList &files, int port, const char *callingAE, const char *calledAE)
{
    QList<int> statuses;
    DcmSCU scu;
    scu.setPeerHostName("127.0.0.1");
    scu.setPeerPort(Uint16(port));
    scu.setAETitle(callingAE);
    scu.setPeerAETitle(calledAE);
    scu.setACSETimeout(10);
    scu.setDIMSETimeout(10);
    scu.setConnectionTimeout(10);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    // There is one presentation context per distinct SOP Class UID, and both uncompressed Little
    // Endian syntaxes are offered for each. Files that do not load are skipped here and get 0xFFFF
    // below.
    std::set<std::string> classes;
    for (const QString &f : files) {
        DcmFileFormat ff;
        if (ff.loadFile(f.toLocal8Bit().constData()).bad()) continue;
        OFString cls;
        ff.getDataset()->findAndGetOFString(DCM_SOPClassUID, cls);
        if (classes.insert(cls.c_str()).second) scu.addPresentationContext(cls, syntaxes);
    }
    // When the network or the association fails, every file reports 0xFFFF, so the result still
    // has one status per file, in the order of files.
    if (scu.initNetwork().bad() || scu.negotiateAssociation().bad()) {
        for (int i = 0; i < files.size(); ++i) statuses << 0xFFFF;
        return statuses;
    }
    for (const QString &f : files) {
        Uint16 status = 0xFFFF;
        DcmFileFormat ff;
        if (ff.loadFile(f.toLocal8Bit().constData()).good()) {
            OFString cls;
            ff.getDataset()->findAndGetOFString(DCM_SOPClassUID, cls);
            // A file whose SOP class has no accepted context yields pc 0 and counts as 0xFFFF, as
            // does a failed send.
            const T_ASC_PresentationContextID pc = scu.findAnyPresentationContextID(cls, "");
            if (pc == 0 || scu.sendSTORERequest(pc, OFFilename(), ff.getDataset(), status).bad()) status = 0xFFFF;
        }
        statuses << status;
    }
    scu.releaseAssociation();
    return statuses;
}

// A C-STORE status counts as stored when it is success (0x0000) or a warning (0xBxxx). For example
// 0xB007 counts, while 0xA700 and the 0xFFFF from storeFiles do not.
bool stored(int status) { return status == 0x0000 || (status & 0xF000) == 0xB000; }
} // namespace

class MovePeer::Scp : public DcmSCP {
public:
    Plan plan;
    // Set by the destructor and read by both stop hooks and by the loops in handleIncomingCommand,
    // which lets a move that is still running end early.
    std::atomic<bool> stop{false};
    // Guards studies and the three counts, which the SCP thread writes and the getters read from
    // the test thread.
    mutable std::mutex mutex;
    QStringList studies;
    int storedCount = 0, failedCount = 0, intruderStatus = -1;

protected:
    // Both hooks return the stop flag, so acceptAssociations returns once the destructor has set
    // it.
    OFBool stopAfterConnectionTimeout() override { return stop.load(); }
    OFBool stopAfterCurrentAssociation() override { return stop.load(); }

    OFCondition handleIncomingCommand(T_DIMSE_Message *msg, const DcmPresentationContextInfo &info) override
    {
        // Every command other than C-MOVE goes to the base class.
        if (msg->CommandField != DIMSE_C_MOVE_RQ)
            return DcmSCP::handleIncomingCommand(msg, info);
        T_DIMSE_C_MoveRQ &req = msg->msg.CMoveRQ;
        DcmDataset *identifier = nullptr;
        OFString destination;
        OFCondition cond = receiveMOVERequest(req, info.presentationContextID, identifier, destination);
        if (cond.bad())
            return cond;
        OFString study;
        identifier->findAndGetOFString(DCM_StudyInstanceUID, study);
        delete identifier;
        {
            std::lock_guard<std::mutex> lock(mutex);
            studies << QString::fromLatin1(study.c_str());
        }
        // idle stays -1 unless a connection is held, so it is closed below only when one was
        // opened.
        int idle = -1;
        if (plan.holdIdleConnection) {
            idle = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(uint16_t(plan.destinationPort));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(idle, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            // Waits 100 ms after connecting, so the idle connection is in place before the first
            // association opens.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        int done = 0, failed = 0;
        // Each planned association is a separate storeFiles call, opened and released in turn, and
        // the stop flag is checked before each one.
        for (int a = 0; a < plan.associations.size() && !stop.load(); ++a) {
            if (a > 0 && plan.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(plan.pauseMs));
            for (int status : storeFiles(plan.associations[a], plan.destinationPort, "MOVEPEER", destination.c_str()))
                stored(status) ? ++done : ++failed;
            // The intruder stores only after association a has been released, calling the same AE
            // title that the move request named as its destination.
            if (a == plan.intruderAfter) {
                const QList<int> s = storeFiles(plan.intruderFiles, plan.destinationPort, "INTRUDER", destination.c_str());
                std::lock_guard<std::mutex> lock(mutex);
                // Only the first status is kept; an empty intruder file list gives -1.
                intruderStatus = s.isEmpty() ? -1 : s.first();
            }
        }
        if (idle >= 0)
            ::close(idle);
        {
            // The counts are written only after every association is done, so until then the
            // getters return 0.
            std::lock_guard<std::mutex> lock(mutex);
            storedCount = done;
            failedCount = failed;
        }
        // Holds the move's association without a response until the peer is stopped, then returns
        // an error condition instead of a response.
        if (plan.noFinalResponse) {
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return DIMSE_ILLEGALASSOCIATION;
        }
        // Example: three files with one failed store and reportFailed 2 give done 2 and failed 3,
        // and, with finalStatus -1, the warning status.
        failed += plan.reportFailed;
        const Uint16 status = plan.finalStatus >= 0 ? Uint16(plan.finalStatus)
                              : failed > 0          ? STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures
                                                    : STATUS_Success;
        // The response carries no data set, and its remaining and warning counts are 0.
        return sendMOVEResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, nullptr, status,
                                nullptr, 0, Uint16(done), Uint16(failed), 0);
    }
};

// The plan is copied into the Scp before its thread starts, and the SCP is opened for the two
// C-MOVE query/retrieve models only.
MovePeer::MovePeer(const Plan &plan, const QString &aeTitle) : ae_(aeTitle), scp_(std::make_unique<Scp>())
{
    scp_->plan = plan;
    openTestScp(*scp_, ae_, {UID_MOVEStudyRootQueryRetrieveInformationModel,
                             UID_MOVEPatientRootQueryRetrieveInformationModel});
    thread_ = std::thread([this] { scp_->acceptAssociations(); });
}

// Joining waits for a move in progress to end, which it does soon because the association loop and
// the noFinalResponse wait both check stop.
MovePeer::~MovePeer()
{
    scp_->stop = true;
    if (thread_.joinable())
        thread_.join();
}

int MovePeer::port() const { return scp_->getPort(); }

QStringList MovePeer::movedStudies() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->studies;
}

int MovePeer::storedCount() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->storedCount;
}

int MovePeer::failedCount() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->failedCount;
}

int MovePeer::intruderStatus() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->intruderStatus;
}
