#pragma once
// The Orthanc archive started by the "archive" CTest fixture: its address, AE titles and a
// few REST helpers (through curl). Tests that need it list FIXTURES archive.
#include <QJsonArray>
#include <QTest>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

struct ArchiveFixture {
    QString host;       // 127.0.0.1
    int port = 0;       // DICOM
    int httpPort = 0;   // REST
    QString aet;        // the archive's AE title
    QString localAET;   // registered as a move destination ("VANTREL") ...
    int localPort = 0;  // ... on this port
    QString secondAET;  // a second registered node (for a storescp the test starts)
    int secondPort = 0;
    bool valid = false;
    QString problem;    // why it is not valid: no fixture file, or an archive that does not answer

    // Reads the file the fixture wrote (path from VANTREL_ARCHIVE_ENV or the build) and
    // asks the archive whether it runs; valid only when it answers.
    static ArchiveFixture load();

    // A Settings.ini whose archive node is this archive and whose own AE title and port
    // are the registered move destination.
    QByteArray settingsIni() const;

    // REST call; raises AppError on a transport error or an HTTP status >= 400.
    QByteArray rest(const QString &method, const QString &path, const QByteArray &body = {}) const;
    QJsonValue restJson(const QString &method, const QString &path, const QByteArray &body = {}) const;

    // Stores a DICOM file through REST (POST /instances); returns the Orthanc instance id.
    QString upload(const QString &file) const;
    void uploadAll(const QStringList &files) const;
    // Registers (or changes) a move destination: AE title on 127.0.0.1:port.
    void registerModality(const QString &name, const QString &aeTitle, int port) const;
    // SOP Instance UIDs of the instances of a study (empty when the archive lacks it).
    QStringList instanceUIDsOfStudy(const QString &studyUID) const;
    // Main DICOM tags of one instance by SOP Instance UID (the "MainDicomTags" merged with
    // the parent study/patient tags through /instances/{id}/tags?simplify).
    QJsonObject tagsOfInstance(const QString &sopInstanceUID) const;
    // Deletes every patient, study and instance (a clean archive).
    void clear() const;
};

// Runs a step that talks to the archive from a test function. When the archive is gone
// (a refused connection, a time-out) the test fails with the error's text; an exception
// left to QtTest would end the whole test program instead.
#define ARCHIVE_STEP(...)                                                                          \
    do {                                                                                           \
        QString archiveStepError_;                                                                 \
        try {                                                                                      \
            __VA_ARGS__;                                                                           \
        } catch (const std::exception &e) {                                                        \
            archiveStepError_ = QString::fromLocal8Bit(e.what());                                  \
        }                                                                                          \
        if (!archiveStepError_.isNull())                                                           \
            QFAIL(qPrintable(QStringLiteral("the archive failed: ") + archiveStepError_));        \
    } while (false)
