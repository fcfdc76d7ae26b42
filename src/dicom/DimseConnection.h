#pragma once
// One association with one service request on it.
#include "dicom/AttributeCollection.h"

#include <QString>
#include <memory>

class DimseConnection {
public:
    DimseConnection();
    ~DimseConnection(); // releases an open association

    // Remembers the node; the association itself is negotiated by SendServiceRequest, which
    // knows the SOP class to propose. Raises when the node does not accept a TCP connection
    // within the connect time-out.
    void OpenAssociation(const QString &host, long port, const QString &callingAE, const QString &calledAE);

    // Sends one request and waits for its response; the association is released afterwards.
    // requestType 10: N-ACTION of the SOP class and instance, action type 10, the data set as
    // action information. Other types raise (not supported). A failure status (anything but
    // 0000 and the warnings 0001/0107/0116/Bxxx) raises, as do refusals and time-outs.
    void SendServiceRequest(const QString &sopClassUID, const QString &sopInstanceUID, int requestType,
                            const AttributeSet &dataSet);

    // Status of the last response.
    int LastStatus() const { return lastStatus_; }

private:
    QString host_, callingAE_, calledAE_;
    long port_ = 0;
    bool open_ = false;
    int lastStatus_ = -1;
};
