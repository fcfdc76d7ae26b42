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

namespace Dicom {
struct NodeAddress {
    QString host;
    long port = 0;
    QString callingAE;
    QString calledAE;
};
void configureScu(DcmSCU &scu, const NodeAddress &node);
void connectScu(DcmSCU &scu, const NodeAddress &node); // raises on refusal
QString nodeText(const NodeAddress &n);
// C-STORE of the objects (worker thread); `stored(i)` after each success. Raises at the first
// failure; objects before it stay stored.
void storeObjects(const std::vector<std::shared_ptr<DcmFileFormat>> &objects, const NodeAddress &node,
                  const std::function<void(size_t)> &stored = {});

// C-STORE of a known list of objects, one call per object, over as few associations as
// their presentation contexts allow (at most 128 contexts each). Every object is announced
// up front by its SOP class and encoding; store(i) opens the association of the batch
// holding object i when needed. Not thread-safe: one call at a time, from any thread.
class StoreRun {
public:
    struct Object {
        std::string sopClass;
        int transferSyntax = 0; // E_TransferSyntax of the held encoding
    };
    StoreRun(const std::vector<Object> &objects, const NodeAddress &node);
    ~StoreRun();
    StoreRun(const StoreRun &) = delete;
    StoreRun &operator=(const StoreRun &) = delete;

    // Stores object i (its data set, which may be re-encoded); raises unless stored.
    void store(size_t i, DcmDataset *dataset);
    // Releases the open association; abort() drops it without the release handshake.
    void finish();
    void abort();

    static Object describe(const DcmFileFormat &file);

private:
    struct Ctx {
        std::string sopClass;
        std::string xfer;
        bool fallback;
    };
    void openBatch(size_t batch);
    std::vector<Ctx> contexts_;
    std::vector<std::pair<size_t, size_t>> objectContexts_;
    std::vector<size_t> batchOf_;                 // batch index per object
    std::vector<std::vector<size_t>> batchCtx_;  // contexts per batch
    NodeAddress node_;
    std::unique_ptr<DcmSCU> scu_;
    size_t openBatch_ = SIZE_MAX;
};
}
