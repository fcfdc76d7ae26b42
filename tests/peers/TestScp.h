#pragma once
// Sets up a DCMTK service class provider for a test peer: a free loopback port, the AE
// title, short time-outs, polling accept (so a stop flag is seen every second) and the
// given abstract syntaxes (plus verification) in the three uncompressed encodings. Raises
// std::runtime_error when the port cannot be opened. Returns the port.
#include "peers/FreePort.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <QString>
#include <initializer_list>
#include <stdexcept>

inline int openTestScp(DcmSCP &scp, const QString &aeTitle, std::initializer_list<const char *> abstractSyntaxes)
{
    const int port = freeLoopbackPort();
    scp.setPort(Uint16(port));
    scp.setAETitle(aeTitle.toLatin1().constData());
    scp.setConnectionBlockingMode(DUL_NOBLOCK);
    scp.setConnectionTimeout(1);
    scp.setACSETimeout(10);
    scp.setDIMSETimeout(10);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    for (const char *model : abstractSyntaxes)
        scp.addPresentationContext(model, syntaxes);
    scp.addPresentationContext(UID_VerificationSOPClass, syntaxes);
    if (scp.openListenPort().bad())
        throw std::runtime_error("a test peer cannot listen");
    return port;
}
