#pragma once
// Internal: the storage receiver behind DicomViewer::StartListening. One thread watches the
// listening port and gives every new connection a thread of its own (up to a bound far
// above what a site sees), so idle or slow callers never hold the port: a connection that
// sends no association request within a few seconds is closed, an idle association ends
// after the DIMSE time-out. Which objects are taken is decided by the viewer's
// ReceiveGate; every object is handed to the user-interface thread as a queued call before
// its C-STORE response goes out, so a sender that has its responses (an archive that reports
// a move done) has its objects queued ahead of anything it does next.
#include "dicom/DicomViewer.h"

#include <QString>
#include <memory>
#include <mutex>

namespace Dicom {

// The objects a receiver takes: none, or those of one study. Shared by the viewer (which
// opens and closes it) and the receiver's threads (which ask it per object).
class ReceiveGate {
public:
    void open(const QString &studyUID);
    void close();
    bool takes(const QString &studyUID) const; // open, and the object's study is the one
    bool isOpen() const;

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    QString studyUID_;
};

class StorageReceiver {
public:
    // Connections served at the same time; a further caller waits in the listen queue.
    static constexpr int kMaxAssociations = 64;
    // Seconds a new connection has to send its association request.
    static constexpr int kRequestWait = 5;

    // Raises when the port cannot be opened.
    StorageReceiver(DicomViewer *viewer, int port, std::shared_ptr<ReceiveGate> gate);
    // Stops; does not wait (see stop()).
    ~StorageReceiver();
    int port() const { return port_; }
    // The port is free again at once, no new association is accepted, associations in
    // progress are aborted within a second, and nothing more is handed to the viewer. A
    // thread that still waits for an idle connection's association request ends by itself
    // (after kRequestWait seconds, or when the caller closes the connection).
    void stop();

    struct Core;

private:
    int port_;
    std::shared_ptr<Core> core_;
};

}
