#pragma once
// Internal: the storage receiver behind DicomViewer::StartListening. One thread per
// listening port; associations are served one after the other on that thread, each object
// handed to the viewer's thread as a queued call.
#include "dicom/DicomViewer.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>

struct T_ASC_Network;
struct T_ASC_Association;

namespace Dicom {

class StorageReceiver {
public:
    StorageReceiver(DicomViewer *viewer, int port); // raises when the port cannot be opened
    ~StorageReceiver();                             // stops and joins
    int port() const { return port_; }
    void stop();

private:
    void run();
    void serve(T_ASC_Association *assoc);
    QPointer<DicomViewer> viewer_;
    int port_;
    T_ASC_Network *net_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}
