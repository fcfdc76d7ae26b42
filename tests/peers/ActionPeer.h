#pragma once
// A small DICOM peer for one association: accepts any presentation context, records the
// first DIMSE request it gets (command, classes, action type, data set as DICOM file bytes)
// and answers it with a chosen status. Used to check requests such as the retire N-ACTION.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

struct T_ASC_Network;

class ActionPeer {
public:
    explicit ActionPeer(unsigned short responseStatus = 0x0000);
    ~ActionPeer();
    int port() const { return port_; }

    // Waits (at most timeoutMs) until a request was recorded and the association ended.
    bool waitDone(int timeoutMs);

    // What was received.
    QString calledAE, callingAE;
    QString abstractSyntax;        // of the presentation context used
    int commandField = -1;         // DIMSE command field (N-ACTION-RQ is 0x0130)
    QString requestedSOPClass;
    QString requestedSOPInstance;
    int actionTypeID = -1;
    bool hadDataSet = false;
    QString dataSetDump;           // DCMTK's print of the data set
    std::shared_ptr<void> dataSet; // DcmDataset, for tests that read elements
    bool released = false;         // the requester released the association

private:
    void run();
    unsigned short status_;
    int port_ = 0;
    T_ASC_Network *net_ = nullptr;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
