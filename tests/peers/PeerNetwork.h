#pragma once
// The listening side of a test peer: a DCMTK acceptor network on a free loopback port.
#include "peers/FreePort.h"
#include "platform/AppError.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

#include <QString>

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
