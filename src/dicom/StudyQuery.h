#pragma once
// Study-level query and retrieve against one node: C-FIND (Study Root) and C-MOVE of one
// study to a destination AE title. One association per call; connect and DIMSE time-outs
// from ToolkitGlobal.
#include "dicom/AttributeCollection.h"

#include <QString>

#include <algorithm>

class StudyQuery {
public:
    StudyQuery();

    QString CallingAE() const { return callingAE_; }
    void setCallingAE(const QString &v) { callingAE_ = v; }
    QString CalledAE() const { return calledAE_; }
    void setCalledAE(const QString &v) { calledAE_ = v; }
    QString RemoteNode() const { return remoteNode_; }
    void setRemoteNode(const QString &v) { remoteNode_ = v; }
    long RemotePort() const { return remotePort_; }
    void setRemotePort(long v) { remotePort_ = v; }
    // "STUDY" (Study Root) or "PATIENT" (Patient Root); anything else raises at the call.
    QString QueryRoot() const { return queryRoot_; }
    void setQueryRoot(const QString &v) { queryRoot_ = v; }
    // (0008,0052) of the move identifier; the find takes the level from its identifier.
    QString QueryLevel() const { return queryLevel_; }
    void setQueryLevel(const QString &v) { queryLevel_ = v; }
    QString MoveDestination() const { return moveDestination_; }
    void setMoveDestination(const QString &v) { moveDestination_ = v; }
    QString StudyUIDKey() const { return studyUIDKey_; }
    void setStudyUIDKey(const QString &v) { studyUIDKey_ = v; }

    // The identifier for RunFind; fill it through its named properties and Attributes.
    // Query/Retrieve Level (0008,0052) "STUDY" is added when missing.
    AttributeSet FindKeys() const { return findKeys_; }

    // The most matches a find is to bring (0, the default: no limit). The matches are
    // counted as they come: at the one past the limit the find is cancelled (C-CANCEL) and
    // returns MaxResults() + 1 matches, so the caller sees that there were more; no further
    // match is kept.
    int MaxResults() const { return maxResults_; }
    void setMaxResults(int n) { maxResults_ = std::max(0, n); }

    // C-FIND; returns the matches in the order received. Raises on a refused association, a
    // failure or cancel status (other than the answer to its own cancel), or a time-out.
    AttributeSetCollection RunFind(const AttributeSet &identifier);
    AttributeSetCollection RunFind() { return RunFind(findKeys_); }

    // C-MOVE of the study StudyUIDKey to MoveDestination. Returns when the node reports the
    // move ended with success or with the warning that sub-operations failed (the numbers
    // are in the counts: a partial move); raises on a refused association, a failure or
    // cancel status (the numbers are in the description), no final response, or a time-out.
    void RunMove();

    // The sub-operation counts of the final response of the last RunMove (also when it
    // raised); 0 without one.
    int CompletedCount() const { return completed_; }
    int FailedCount() const { return failed_; }
    int WarningCount() const { return warning_; }
    // Whether the last RunMove got the node's final response.
    bool FinalResponse() const { return finalResponse_; }

private:
    QString callingAE_, calledAE_, remoteNode_, queryRoot_, queryLevel_, moveDestination_, studyUIDKey_;
    long remotePort_ = 104;
    int maxResults_ = 0;
    AttributeSet findKeys_;
    int completed_ = 0, failed_ = 0, warning_ = 0;
    bool finalResponse_ = false;
};
