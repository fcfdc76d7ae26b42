#pragma once
// A small query peer for the search tests: it accepts study-root C-FIND requests, keeps a
// copy of every identifier it receives and answers each with the configured matches.
// It runs on its own thread and stops when destroyed.
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class FindPeer {
public:
    // One match: element tag "gggg,eeee" -> value text.
    using Match = QMap<QString, QString>;

    explicit FindPeer(const QString &aeTitle = QStringLiteral("FINDPEER"));
    ~FindPeer();

    int port() const { return port_; }
    QString aeTitle() const { return ae_; }

    void setMatches(const QList<Match> &matches);
    // Answers with `count` generated matches instead (patient ID "GEN<n>", a study UID of
    // its own each), looking for a C-CANCEL after each; a cancel ends the answer with the
    // cancel status. 0 goes back to the configured matches.
    void setGeneratedMatches(int count);
    // Whether a C-CANCEL came, and how many matches had been sent by then.
    bool cancelled() const { return cancelled_.load(); }
    int sentBeforeCancel() const { return sentBeforeCancel_.load(); }
    // The identifiers received so far, each as tag -> value text (empty elements included).
    QList<Match> queries() const;
    // The patient-name element exactly as its bytes arrived (for character-set checks).
    QList<QByteArray> rawNames() const;

private:
    class Scp;
    QString ae_;
    int port_ = 0;
    std::unique_ptr<Scp> scp_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> sentBeforeCancel_{-1};
    std::thread thread_;
};
