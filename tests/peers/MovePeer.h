#pragma once
// A small archive for the retrieve tests: it answers a study-level C-MOVE by storing the
// files of a plan on the move destination the way a real archive may - over several
// associations, with pauses between them - and can let another caller push objects of its
// own into the destination in the middle of the transfer. The final response counts the
// sub-operations as stored. Runs on its own threads; stops when destroyed.
#include <QString>
#include <QStringList>
#include <QList>

#include <memory>
#include <thread>

class MovePeer {
public:
    struct Plan {
        QList<QStringList> associations; // the files each association stores, in order
        int pauseMs = 0;                 // before every association after the first
        // Stored by a caller of its own (AE title "INTRUDER") right after association
        // `intruderAfter` (0-based) has been released; -1 for none.
        QStringList intruderFiles;
        int intruderAfter = -1;
        int destinationPort = 0;         // where the move destination listens (127.0.0.1)
        // A TCP connection to the destination that never speaks, opened before the first
        // association and held until the move has ended.
        bool holdIdleConnection = false;
        // The final response: its status (-1: success, or the warning when a store failed
        // here), and failed sub-operations it counts on top of those that failed here
        // (objects the archive cannot send at all).
        int finalStatus = -1;
        int reportFailed = 0;
        // Stores the files, then sends no final response and holds the move's association.
        bool noFinalResponse = false;
    };

    explicit MovePeer(const Plan &plan, const QString &aeTitle = QStringLiteral("MOVEPEER"));
    ~MovePeer();

    int port() const;
    QString aeTitle() const { return ae_; }

    // What happened (read after the move ended).
    QStringList movedStudies() const;   // Study Instance UID of each move request
    int storedCount() const;            // sub-operations the destination accepted
    int failedCount() const;
    int intruderStatus() const;          // C-STORE status the intruder got (-1: not sent)

private:
    class Scp;
    QString ae_;
    std::unique_ptr<Scp> scp_;
    std::thread thread_;
};
