/*
 * Reads the archive's address and AE titles from a key=value file, then talks to its REST
 * interface by running one curl process per call. rest is the single transport. restJson parses
 * its reply, and the upload, registration, query and clear helpers are built on those two. rest
 * reports failures as AppError; load catches them and records them in problem, so a fixture that
 * cannot reach the archive is still returned, only marked invalid.
 */
#include "peers/ArchiveFixture.h"
#include "platform/AppError.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

ArchiveFixture ArchiveFixture::load()
{
    ArchiveFixture f;
    QString path = qEnvironmentVariable("VANTREL_ARCHIVE_ENV");
    // When the variable is unset or empty, the path compiled into the build is used.
    if (path.isEmpty()) path = QStringLiteral(VANTREL_ARCHIVE_ENV);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        f.problem = QStringLiteral("the archive fixture is not running (no %1)").arg(path);
        return f;
    }
    QHash<QString, QString> v;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // Lines without '=' or starting with it are skipped, and a repeated key replaces the
        // earlier one. Trimming also drops a trailing '\r', so "ARCHIVE_PORT = 4242\r" gives the
        // key ARCHIVE_PORT and the value 4242.
        if (eq > 0) v.insert(QString::fromLatin1(line.left(eq)).trimmed(), QString::fromLatin1(line.mid(eq + 1)).trimmed());
    }
    f.host = v.value(QStringLiteral("ARCHIVE_HOST"));
    // toInt yields 0 for a missing or non-numeric value. Only the two archive ports decide
    // validity; the other keys may be empty.
    f.port = v.value(QStringLiteral("ARCHIVE_PORT")).toInt();
    f.httpPort = v.value(QStringLiteral("ARCHIVE_HTTP_PORT")).toInt();
    f.aet = v.value(QStringLiteral("ARCHIVE_AET"));
    f.localAET = v.value(QStringLiteral("LOCAL_AET"));
    f.localPort = v.value(QStringLiteral("LOCAL_PORT")).toInt();
    f.secondAET = v.value(QStringLiteral("SECOND_AET"));
    f.secondPort = v.value(QStringLiteral("SECOND_PORT")).toInt();
    f.valid = f.port > 0 && f.httpPort > 0;
    if (!f.valid) {
        f.problem = QStringLiteral("%1 names no archive ports").arg(path);
        return f;
    }
    try {
        // This is a liveness probe; its reply body is discarded.
        f.rest(QStringLiteral("GET"), QStringLiteral("/system"));
    } catch (const std::exception &e) {
        f.valid = false;
        f.problem = QStringLiteral("the archive of %1 does not answer: %2").arg(path, QString::fromLocal8Bit(e.what()).trimmed());
    }
    return f;
}

QByteArray ArchiveFixture::rest(const QString &method, const QString &path, const QByteArray &body) const
{
    QProcess curl;
    // -s hides the progress output and -S keeps errors on stderr. -w appends a newline and the
    // HTTP status as the last line of stdout, which is split off below. The 60 s curl limit sits
    // inside the 70 s wait.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--max-time"), QStringLiteral("60"),
                     QStringLiteral("-X"), method, QStringLiteral("-w"), QStringLiteral("\n%{http_code}")};
    // The body is fed through stdin ("@-"). A null body, the default, sends none, while an empty
    // but non-null body is sent as empty data.
    if (!body.isNull()) args << QStringLiteral("--data-binary") << QStringLiteral("@-");
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(path);
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForStarted(10000)) throw AppError(1, QStringLiteral("curl did not start"));
    if (!body.isNull()) curl.write(body);
    // Closing stdin lets curl see the end of the body; without it, a call with a body would wait
    // on input.
    curl.closeWriteChannel();
    if (!curl.waitForFinished(70000)) {
        curl.kill();
        throw AppError(1, QStringLiteral("curl %1 %2 timed out").arg(method, path));
    }
    QByteArray out = curl.readAllStandardOutput();
    // For the output "{"ID":"x"}\n200", the code is 200 and out keeps only the JSON. With no
    // newline, nl is -1: the whole output is read as the code and out becomes empty.
    const int nl = out.lastIndexOf('\n');
    const int code = out.mid(nl + 1).trimmed().toInt();
    out.truncate(std::max(0, nl));
    // A code of 0 means curl got no HTTP reply, for example on a refused connection, so the
    // AppError then carries 0.
    if (curl.exitCode() != 0 || code >= 400 || code == 0)
        throw AppError(code, QStringLiteral("REST %1 %2 failed (%3): %4 %5")
                                 .arg(method, path).arg(code).arg(QString::fromUtf8(out), QString::fromUtf8(curl.readAllStandardError())));
    return out;
}

QJsonValue ArchiveFixture::restJson(const QString &method, const QString &path, const QByteArray &body) const
{
    // A reply that is not valid JSON, or is a bare value, comes back as an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(rest(method, path, body));
    if (doc.isArray()) return doc.array();
    return doc.object();
}

QString ArchiveFixture::upload(const QString &file) const
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(53, QStringLiteral("Cannot read %1").arg(file));
    // The returned ID is empty when the reply has no "ID" field.
    return restJson(QStringLiteral("POST"), QStringLiteral("/instances"), f.readAll()).toObject().value(QStringLiteral("ID")).toString();
}

void ArchiveFixture::uploadAll(const QStringList &files) const
{
    // The first failing file ends the loop with its exception; files uploaded before it stay in
    // the archive.
    for (const QString &f : files) upload(f);
}

void ArchiveFixture::registerModality(const QString &name, const QString &aeTitle, int port) const
{
    const QJsonObject o{{QStringLiteral("AET"), aeTitle}, {QStringLiteral("Host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("Port"), port}};
    rest(QStringLiteral("PUT"), QStringLiteral("/modalities/%1").arg(name), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QStringList ArchiveFixture::instanceUIDsOfStudy(const QString &studyUID) const
{
    const QJsonObject q{{QStringLiteral("Level"), QStringLiteral("Instance")},
                        {QStringLiteral("Expand"), true},
                        {QStringLiteral("Query"), QJsonObject{{QStringLiteral("StudyInstanceUID"), studyUID}}}};
    QStringList uids;
    // With Expand, each match is an object holding MainDicomTags. The UIDs are sorted so that
    // tests can compare lists in a stable order.
    for (const QJsonValue &v : restJson(QStringLiteral("POST"), QStringLiteral("/tools/find"), QJsonDocument(q).toJson()).toArray())
        uids << v.toObject().value(QStringLiteral("MainDicomTags")).toObject().value(QStringLiteral("SOPInstanceUID")).toString();
    uids.sort();
    return uids;
}

QJsonObject ArchiveFixture::tagsOfInstance(const QString &sopInstanceUID) const
{
    const QJsonObject q{{QStringLiteral("Level"), QStringLiteral("Instance")},
                        {QStringLiteral("Query"), QJsonObject{{QStringLiteral("SOPInstanceUID"), sopInstanceUID}}}};
    // Without Expand, the find answers with bare Orthanc ids. Only the first match is used, and no
    // match gives an empty object.
    const QJsonArray ids = restJson(QStringLiteral("POST"), QStringLiteral("/tools/find"), QJsonDocument(q).toJson()).toArray();
    if (ids.isEmpty()) return {};
    return restJson(QStringLiteral("GET"), QStringLiteral("/instances/%1/simplified-tags").arg(ids.first().toString())).toObject();
}

void ArchiveFixture::clear() const
{
    // Each patient is deleted by its Orthanc id.
    for (const QJsonValue &p : restJson(QStringLiteral("GET"), QStringLiteral("/patients")).toArray())
        rest(QStringLiteral("DELETE"), QStringLiteral("/patients/%1").arg(p.toString()));
}

QByteArray ArchiveFixture::settingsIni() const
{
    // The two-argument arg fills the lowest markers left after %1 and %2, that is %3 and %4;
    // localPort then fills %5.
    return QStringLiteral("[Settings]\r\ntxtNode=%1\r\ntxtPort=%2\r\ntxtAET=%3\r\ntxtAETMe =%4\r\ntxtPortMe=%5\r\n")
        .arg(host)
        .arg(port)
        .arg(aet, localAET)
        .arg(localPort)
        .toLatin1();
}
