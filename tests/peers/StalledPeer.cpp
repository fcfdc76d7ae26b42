/*
 * Accepts associations on a loopback port on a background thread and keeps every acknowledged one
 * in held_ without ever reading from it. The destructor stops the thread, then drops and destroys
 * each held association and the network.
 */
#include "peers/StalledPeer.h"
#include "peers/PeerNetwork.h"

StalledPeer::StalledPeer()
{
    net_ = openPeerNetwork(port_, "StalledPeer");
    thread_ = std::thread([this] { run(); });
}

StalledPeer::~StalledPeer()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // held_ is written only by the run thread, which has been joined by now.
    for (T_ASC_Association *assoc : held_) {
        ASC_dropAssociation(assoc);
        ASC_destroyAssociation(&assoc);
    }
    if (net_) ASC_dropNetwork(&net_);
}

void StalledPeer::run()
{
    while (!stop_.load()) {
        T_ASC_Association *assoc = nullptr;
        // Waits at most a second at a time, so the loop notices stop_ soon after the destructor
        // sets it.
        const OFCondition cond = ASC_receiveAssociation(net_, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, OFFalse, DUL_NOBLOCK, 1);
        if (cond.bad()) {
            if (assoc) ASC_destroyAssociation(&assoc);
            continue;
        }
        const int n = ASC_countPresentationContexts(assoc->params);
        for (int i = 0; i < n; ++i) {
            T_ASC_PresentationContext pc;
            ASC_getPresentationContext(assoc->params, i, &pc);
            ASC_acceptPresentationContext(assoc->params, pc.presentationContextID, pc.proposedTransferSyntaxes[0]);
        }
        if (ASC_acknowledgeAssociation(assoc).good()) {
            held_.push_back(assoc);
            ++accepted_;
        } else {
            ASC_destroyAssociation(&assoc);
        }
    }
}
