#pragma once
// A DICOM peer that accepts every association (every presentation context, in the first
// transfer syntax proposed) and then never answers: it reads nothing more and keeps each
// connection open until it is destroyed. For the time-outs of every network step.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct T_ASC_Network;
struct T_ASC_Association;

class StalledPeer {
public:
    StalledPeer();
    ~StalledPeer();
    StalledPeer(const StalledPeer &) = delete;
    StalledPeer &operator=(const StalledPeer &) = delete;
    int port() const { return port_; }
    int associations() const { return accepted_.load(); }

private:
    void run();
    int port_ = 0;
    T_ASC_Network *net_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<T_ASC_Association *> held_;
    std::thread thread_;
};
