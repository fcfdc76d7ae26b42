#pragma once
// Test senders that speak to the program's storage receiver by hand: RawSender opens one
// association with one presentation context and sends C-STOREs whose request and data set
// the test chooses, down to the bytes; nestedObjectBytes makes an object no toolkit would
// write.
#include <QString>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// One association to the viewer's receiver with one presentation context, on which C-STOREs
// are sent by hand: the tests choose what each request and data set hold.
class RawSender {
public:
    RawSender(int port, const char *sopClass) : sopClass_(sopClass)
    {
        T_ASC_Parameters *params = nullptr;
        ASC_initializeNetwork(NET_REQUESTOR, 0, 10, &net_);
        ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
        ASC_setAPTitles(params, "SENDER", "VANTREL", nullptr);
        ASC_setPresentationAddresses(params, "localhost", QStringLiteral("127.0.0.1:%1").arg(port).toLatin1().constData());
        const char *ts[] = {UID_LittleEndianExplicitTransferSyntax};
        ASC_addPresentationContext(params, 1, sopClass_.c_str(), ts, 1);
        if (ASC_requestAssociation(net_, params, &assoc_).bad() && assoc_)
            ASC_destroyAssociation(&assoc_);
    }
    ~RawSender()
    {
        if (assoc_) {
            ASC_abortAssociation(assoc_);
            ASC_destroyAssociation(&assoc_);
        }
        ASC_dropNetwork(&net_);
    }
    RawSender(const RawSender &) = delete;
    RawSender &operator=(const RawSender &) = delete;
    bool isOpen() const { return assoc_ != nullptr; }
    // The response status; 0xFFFF when no response came.
    Uint16 store(DcmDataset *ds, const char *instance)
    {
        if (!assoc_) return 0xFFFF;
        T_DIMSE_C_StoreRQ req;
        memset(&req, 0, sizeof req);
        req.MessageID = assoc_->nextMsgID++;
        OFStandard::strlcpy(req.AffectedSOPClassUID, sopClass_.c_str(), sizeof req.AffectedSOPClassUID);
        OFStandard::strlcpy(req.AffectedSOPInstanceUID, instance, sizeof req.AffectedSOPInstanceUID);
        req.DataSetType = DIMSE_DATASET_PRESENT;
        req.Priority = DIMSE_PRIORITY_MEDIUM;
        T_DIMSE_C_StoreRSP rsp;
        memset(&rsp, 0, sizeof rsp);
        rsp.DimseStatus = 0xFFFF;
        DcmDataset *detail = nullptr;
        const OFCondition cond = DIMSE_storeUser(assoc_, 1, &req, nullptr, ds, nullptr, nullptr, DIMSE_NONBLOCKING, 10, &rsp, &detail);
        delete detail;
        return cond.good() ? rsp.DimseStatus : Uint16(0xFFFF);
    }
    // A C-STORE whose data set goes out as the bytes given (encoded in Explicit VR Little
    // Endian), unparsed: objects the toolkit could not even write can be sent this way.
    Uint16 storeBytes(const std::vector<unsigned char> &data, const char *instance)
    {
        if (!assoc_) return 0xFFFF;
        std::vector<unsigned char> command;
        auto put16 = [&](std::vector<unsigned char> &v, unsigned x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); };
        auto put32 = [&](std::vector<unsigned char> &v, unsigned long x) { put16(v, x & 0xFFFF); put16(v, (x >> 16) & 0xFFFF); };
        auto element = [&](unsigned e, const std::string &value) {
            std::string v = value;
            if (v.size() % 2) v.push_back('\0');
            put16(command, 0x0000);
            put16(command, e);
            put32(command, v.size());
            command.insert(command.end(), v.begin(), v.end());
        };
        auto us = [&](unsigned e, unsigned x) { element(e, std::string{char(x & 0xFF), char((x >> 8) & 0xFF)}); };
        element(0x0002, sopClass_.c_str());
        us(0x0100, 0x0001); // C-STORE-RQ
        us(0x0110, assoc_->nextMsgID++);
        us(0x0700, 0x0000);
        us(0x0800, 0x0000); // a data set follows
        element(0x1000, instance);
        std::vector<unsigned char> group;
        put16(group, 0x0000);
        put16(group, 0x0000);
        put32(group, 4);
        put32(group, command.size());
        command.insert(command.begin(), group.begin(), group.end());
        auto send = [&](std::vector<unsigned char> &bytes, DUL_DATAPDV type) {
            const size_t chunk = assoc_->sendPDVLength;
            for (size_t at = 0; at < bytes.size(); at += chunk) {
                DUL_PDV pdv;
                pdv.fragmentLength = std::min(chunk, bytes.size() - at);
                pdv.presentationContextID = 1;
                pdv.pdvType = type;
                pdv.lastPDV = at + chunk >= bytes.size();
                pdv.data = bytes.data() + at;
                DUL_PDVLIST list{};
                list.count = 1;
                list.pdv = &pdv;
                if (DUL_WritePDVs(&assoc_->DULassociation, &list).bad()) return false;
            }
            return true;
        };
        std::vector<unsigned char> dataCopy = data;
        if (!send(command, DUL_COMMANDPDV) || !send(dataCopy, DUL_DATASETPDV)) return 0xFFFF;
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message rsp;
        if (DIMSE_receiveCommand(assoc_, DIMSE_NONBLOCKING, 30, &presID, &rsp, nullptr).bad()
            || rsp.CommandField != DIMSE_C_STORE_RSP)
            return 0xFFFF;
        return rsp.msg.CStoreRSP.DimseStatus;
    }
    void release()
    {
        if (!assoc_) return;
        ASC_releaseAssociation(assoc_);
        ASC_destroyAssociation(&assoc_);
    }

private:
    OFString sopClass_;
    T_ASC_Network *net_ = nullptr;
    T_ASC_Association *assoc_ = nullptr;
};


// A data set as it goes over the network (Explicit VR Little Endian): `base` with the SOP
// Instance UID `instance`, and a Digital Signatures Sequence (FFFA,FFFA, which sorts after
// every other element) nesting `depth` undefined-length sequences.
inline std::vector<unsigned char> nestedObjectBytes(const DcmDataset &base, int depth, const OFString &instance)
{
    DcmDataset ds(base);
    ds.putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
    std::vector<unsigned char> bytes(ds.calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength) + 16);
    DcmOutputBufferStream out(bytes.data(), offile_off_t(bytes.size()));
    ds.transferInit();
    ds.write(out, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
    ds.transferEnd();
    void *written = nullptr;
    offile_off_t length = 0;
    out.flushBuffer(written, length);
    bytes.resize(size_t(length));
    const unsigned char open[] = {0xFA, 0xFF, 0xFA, 0xFF, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char close[] = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    for (int k = 0; k < depth; ++k) bytes.insert(bytes.end(), open, open + sizeof open);
    for (int k = 0; k < depth; ++k) bytes.insert(bytes.end(), close, close + sizeof close);
    return bytes;
}
