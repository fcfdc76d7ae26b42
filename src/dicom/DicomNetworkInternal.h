#pragma once
// Internal network helpers shared by the layer's sources.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class DcmSCU;
class DcmFileFormat;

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
}
