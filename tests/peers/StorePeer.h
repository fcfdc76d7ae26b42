#pragma once
// A storage node of the tests' own: accepts every proposed presentation context (with the
// first transfer syntax proposed; with nativeOnly only those of an uncompressed Little
// Endian syntax), answers verifications, and answers the n-th C-STORE
// (1-based, counted over all associations) with the status that statusOf(n) gives,
// recording the SOP Instance UID of every object it answered with a success or warning.
// Options: refuse every context of one SOP class, listen on a given port.
// Serves one association after the other until it is destroyed.
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct T_ASC_Network;
struct T_ASC_Association;

class StorePeer {
public:
    struct Options {
        bool nativeOnly = false;
        QString refusedClass; // SOP Class UID whose contexts are all refused
        int port = 0;         // 0: a free loopback port
    };
    explicit StorePeer(std::function<unsigned short(int)> statusOf, bool nativeOnly = false);
    StorePeer(std::function<unsigned short(int)> statusOf, const Options &options);
    ~StorePeer();
    StorePeer(const StorePeer &) = delete;
    StorePeer &operator=(const StorePeer &) = delete;

    int port() const { return port_; }
    QStringList stored() const;
    // The transfer syntax UID each stored object came in, in the order of stored().
    QStringList syntaxes() const;
    // The Study Instance UID of each stored object, in the order of stored().
    QStringList studies() const;
    // Associations negotiated so far.
    int associations() const;

private:
    void run();
    void serve(T_ASC_Association *assoc);
    std::function<unsigned short(int)> statusOf_;
    Options options_;
    int port_ = 0;
    int associations_ = 0;
    int requests_ = 0;
    T_ASC_Network *net_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QStringList stored_;
    QStringList syntaxes_;
    QStringList studies_;
    std::thread thread_;
};
