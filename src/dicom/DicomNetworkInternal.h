#pragma once
// Internal network helpers shared by the layer's sources.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DcmSCU;
class DcmFileFormat;
class DcmDataset;
class OFCondition;

namespace Dicom {
struct NodeAddress {
    QString host;
    long port = 0;
    QString callingAE;
    QString calledAE;
};
void configureScu(DcmSCU &scu, const NodeAddress &node);
// Ends the association after a call that failed with `cond`: aborts it, unless the peer has
// aborted it already or the connection is gone; then it is only cleaned up (an abort has
// nothing left to act on there, and the toolkit logs it as a failed abort).
void dropAfterFailure(DcmSCU &scu, const OFCondition &cond);
void connectScu(DcmSCU &scu, const NodeAddress &node); // raises on refusal
QString nodeText(const NodeAddress &n);
// C-STORE of the objects (worker thread); `stored(i)` after each success. Raises at the first
// failure; objects before it stay stored.
void storeObjects(const std::vector<std::shared_ptr<DcmFileFormat>> &objects, const NodeAddress &node,
                  const std::function<void(size_t)> &stored = {});

// C-STORE of a known list of objects, one call per object, over as few associations as
// their presentation contexts allow (at most 128 contexts each). Every object is announced
// up front by its SOP class and encoding. Each SOP class present is proposed once per
// transfer syntax present for it, plus Explicit and Implicit VR Little Endian, one transfer
// syntax per context, so every object can go out on a context of its own encoding.
// Not thread-safe: one call at a time, from any thread.
class StoreRun {
public:
    struct Object {
        std::string sopClass;
        int transferSyntax = 0; // E_TransferSyntax of the held encoding
    };
    // How an object goes out on what the node accepted.
    enum class Route {
        AsIs,         // on a context of its own encoding (or a native one for a native object)
        Decompressed, // losslessly compressed, the node takes it only uncompressed: decoded first
        Refused,      // compressed, the node does not take its encoding, and it must not or cannot be decoded
        NotAccepted,  // the node accepted no context of its SOP class
    };
    StoreRun(const std::vector<Object> &objects, const NodeAddress &node);
    ~StoreRun();
    StoreRun(const StoreRun &) = delete;
    StoreRun &operator=(const StoreRun &) = delete;

    // Negotiates every association of the run (the first stays open) and gives each
    // object's route. Raises when the node refuses an association. Nothing is stored.
    std::vector<Route> negotiate();
    // Stores object i (its data set, which may be decoded in place); raises unless stored.
    // Returns the node's status: 0x0000 or a warning under which the object was stored.
    unsigned short store(size_t i, DcmDataset *dataset);
    // Releases the open association; abort() drops it without the release handshake.
    void finish();
    void abort();

    static Object describe(const DcmFileFormat &file);
    // Whether the layer can decode this encoding without loss (JPEG lossless, JPEG-LS
    // lossless, RLE).
    static bool losslesslyDecodable(int transferSyntax);

private:
    struct Ctx {
        std::string sopClass;
        std::string xfer;
    };
    void openBatch(size_t batch);
    Route routeIn(size_t batch, size_t object) const;
    std::vector<Object> objects_;
    std::vector<Ctx> contexts_;
    std::vector<size_t> batchOf_;                // batch index per object
    std::vector<std::vector<size_t>> batchCtx_;  // contexts per batch
    std::vector<std::vector<bool>> accepted_;    // per batch, per context of contexts_: accepted
    NodeAddress node_;
    std::unique_ptr<DcmSCU> scu_;
    size_t openBatch_ = SIZE_MAX;
};
}
