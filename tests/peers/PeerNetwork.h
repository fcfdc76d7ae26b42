#pragma once
// The listening side of a test peer: a DCMTK acceptor network on a free loopback port.
#include "peers/FreePort.h"
#include "platform/AppError.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <QString>

#include <cstring>

// Opens the network on a free port (a few attempts, as another process may take the port
// first); raises AppError naming the peer when none could be opened.
inline T_ASC_Network *openPeerNetwork(int &port, const char *peer)
{
    T_ASC_Network *net = nullptr;
    for (int attempt = 0; attempt < 5 && !net; ++attempt) {
        port = freeLoopbackPort();
        if (ASC_initializeNetwork(NET_ACCEPTOR, port, 10, &net).bad()) net = nullptr;
    }
    if (!net) throw AppError(1, QStringLiteral("%1: no port").arg(QLatin1String(peer)));
    return net;
}

// Answers a request with a response without data set. `part(message)` gives the response
// part of the zeroed message (C-STORE-RSP, N-ACTION-RSP, ...) and may set fields of its own
// there; the message ID, status, affected SOP class and instance and the options are set here.
template <typename Part>
OFCondition sendResponse(T_ASC_Association *assoc, T_ASC_PresentationContextID presID, T_DIMSE_Command command,
                         Part part, DIC_US messageID, DIC_US status, const char *sopClass, const char *sopInstance,
                         unsigned int opts)
{
    T_DIMSE_Message rsp;
    std::memset(&rsp, 0, sizeof rsp);
    rsp.CommandField = command;
    auto &r = part(rsp);
    r.MessageIDBeingRespondedTo = messageID;
    r.DimseStatus = status;
    r.DataSetType = DIMSE_DATASET_NULL;
    OFStandard::strlcpy(r.AffectedSOPClassUID, sopClass, sizeof r.AffectedSOPClassUID);
    OFStandard::strlcpy(r.AffectedSOPInstanceUID, sopInstance, sizeof r.AffectedSOPInstanceUID);
    r.opts = opts;
    return DIMSE_sendMessageUsingMemoryData(assoc, presID, &rsp, nullptr, nullptr, nullptr, nullptr);
}
