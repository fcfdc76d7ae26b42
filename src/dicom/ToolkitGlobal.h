#pragma once
// Process-wide services: new UIDs, node check, named options, network time-outs.
#include <QString>
#include <QVariant>

class ToolkitGlobal {
public:
    ToolkitGlobal();

    // A new unique UID under the program's root (valid: digits and dots, at most 64).
    QString MakeUID();

    // C-ECHO: 0 when the node answers success within the time-outs, otherwise non-zero
    // (1 refused or unreachable, 2 association rejected, 3 failure status). Never raises.
    long VerifyNode(const QString &host, long port, const QString &callingAE, const QString &calledAE);

    // Named options, kept for the run (shared by all ToolkitGlobal objects). Unknown names
    // are accepted and kept. Null when never set.
    QVariant GlobalSetting(const QString &name) const;
    void setGlobalSetting(const QString &name, const QVariant &value);

    // Network time-outs in seconds, for every association of the layer (defaults: connect
    // 10 s, DIMSE/ACSE 30 s). Values below 1 are taken as 1.
    static int ConnectTimeout();
    static void setConnectTimeout(int seconds);
    static int DimseTimeout();
    static void setDimseTimeout(int seconds);

    // Makes the layer ready: codec registration, TCP_NODELAY for every DICOM socket,
    // network start-up. Called by every entry point; callers need not call it.
    static void initialise();
};
