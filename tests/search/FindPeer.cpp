/*
 * Runs a DCMTK C-FIND service provider for the search tests on a background thread. The
 * constructor registers the study-root and patient-root FIND models through openTestScp, keeps the
 * port it gets and starts acceptAssociations on thread_. The destructor sets the stop flag and
 * joins. The test thread and the SCP thread share matches, queries, rawNames and generated under
 * Scp::mutex, while cancel results come back through atomics in FindPeer that the SCP reaches by
 * pointer. Answers are copied when a request arrives, so setMatches or setGeneratedMatches must be
 * called before the query they are meant to answer.
 */
#include "FindPeer.h"
#include "peers/TestScp.h"


#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>

class FindPeer::Scp : public DcmSCP {
public:
    // Read by both stop hooks while the destructor sets it from another thread, hence atomic.
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    QList<Match> matches;
    QList<Match> queries;
    QList<QByteArray> rawNames;
    int generated = 0;
    // These point into FindPeer's own atomics and are set in the constructor before the thread
    // starts.
    std::atomic<bool> *cancelled = nullptr;
    std::atomic<int> *sentBeforeCancel = nullptr;

protected:
    // DcmSCP asks these after a connection timeout and after each association; returning true ends
    // acceptAssociations, which lets the destructor's join return.
    OFBool stopAfterConnectionTimeout() override { return stop.load(); }
    OFBool stopAfterCurrentAssociation() override { return stop.load(); }

    OFCondition handleIncomingCommand(T_DIMSE_Message *msg, const DcmPresentationContextInfo &info) override
    {
        // Every command other than C-FIND gets the DcmSCP default handling.
        if (msg->CommandField != DIMSE_C_FIND_RQ)
            return DcmSCP::handleIncomingCommand(msg, info);
        T_DIMSE_C_FindRQ &req = msg->msg.CFindRQ;
        DcmDataset *identifier = nullptr;
        OFCondition cond = receiveFINDRequest(req, info.presentationContextID, identifier);
        if (cond.bad())
            return cond;
        QList<Match> answer;
        int generate = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            Match query;
            // Each element becomes a lowercase hex "gggg,eeee" key with its value text, for
            // example Patient Name (0010,0010) as "0010,0010", empty elements included.
            for (unsigned long i = 0; i < identifier->card(); ++i) {
                DcmElement *e = identifier->getElement(i);
                OFString value;
                e->getOFStringArray(value);
                const DcmTag &tag = e->getTag();
                query.insert(QString::asprintf("%04x,%04x", tag.getGTag(), tag.getETag()), QString::fromLatin1(value.c_str()));
                // The patient name is also kept as raw bytes, because fromLatin1 above would hide
                // how its characters were encoded.
                if (tag == DCM_PatientName)
                    rawNames.append(QByteArray(value.c_str(), int(value.length())));
            }
            queries.append(query);
            // Copying under the lock lets the responses go out without holding the mutex, so the
            // test thread can read queries meanwhile.
            answer = matches;
            generate = generated;
        }
        // receiveFINDRequest allocated the identifier; it is freed before either answer path.
        delete identifier;
        if (generate > 0) {
            for (int n = 1; n <= generate; ++n) {
                // A cancel seen before match n means n-1 were sent: one found before the third
                // match gives sentBeforeCancel 2.
                if (checkForCANCEL(info.presentationContextID, req.MessageID).good()) {
                    *sentBeforeCancel = n - 1;
                    *cancelled = true;
                    return sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, nullptr,
                                            STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest);
                }
                DcmDataset response;
                response.putAndInsertString(DCM_PatientID, QStringLiteral("GEN%1").arg(n).toLatin1().constData());
                response.putAndInsertString(DCM_StudyInstanceUID, QStringLiteral("1.2.826.0.1.3680043.9.7.%1").arg(n).toLatin1().constData());
                response.putAndInsertString(DCM_PatientName, "Generated^Patient");
                cond = sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, &response,
                                        STATUS_Pending);
                if (cond.bad())
                    return cond;
            }
            return sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, nullptr, STATUS_Success);
        }
        for (const Match &m : answer) {
            DcmDataset response;
            for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
                unsigned int g = 0, e = 0;
                // Turns the key back into a tag: "0010,0020" gives group 0x0010 and element
                // 0x0020.
                std::sscanf(it.key().toLatin1().constData(), "%x,%x", &g, &e);
                response.putAndInsertString(DcmTagKey(Uint16(g), Uint16(e)), it.value().toLatin1().constData());
            }
            cond = sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, &response,
                                    STATUS_Pending);
            if (cond.bad())
                return cond;
        }
        return sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, nullptr, STATUS_Success);
    }
};

FindPeer::FindPeer(const QString &aeTitle)
    : ae_(aeTitle), scp_(std::make_unique<Scp>())
{
    // Set before the thread starts, so the SCP never sees these pointers null.
    scp_->cancelled = &cancelled_;
    scp_->sentBeforeCancel = &sentBeforeCancel_;
    port_ = openTestScp(*scp_, ae_, {UID_FINDStudyRootQueryRetrieveInformationModel,
                                     UID_FINDPatientRootQueryRetrieveInformationModel});
    thread_ = std::thread([this] { scp_->acceptAssociations(); });
}

FindPeer::~FindPeer()
{
    // Stop takes effect only when the SCP next asks its stop hooks, so join may wait for the
    // current association or a timeout.
    scp_->stop = true;
    if (thread_.joinable())
        thread_.join();
}

void FindPeer::setMatches(const QList<Match> &matches)
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    scp_->matches = matches;
}

void FindPeer::setGeneratedMatches(int count)
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    scp_->generated = count;
    // Clearing the cancel results lets each run report its own; -1 means no cancel has been seen.
    cancelled_ = false;
    sentBeforeCancel_ = -1;
}

// Returns a copy taken under the lock, while the SCP thread may still be appending.
QList<FindPeer::Match> FindPeer::queries() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->queries;
}

QList<QByteArray> FindPeer::rawNames() const
{
    std::lock_guard<std::mutex> lock(scp_->mutex);
    return scp_->rawNames;
}
