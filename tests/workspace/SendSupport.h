#pragma once
// Helpers for the send and retire tests: a program session with the main window, study
// windows loaded from generated studies, the operator's field values, and a second DICOM
// node (DCMTK's storescp) whose received objects can be read back.
#include "TestSupport.h"

#include "dicom/DicomViewer.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "peers/ArchiveFixture.h"
#include "peers/StudyMaker.h"
#include "workspace/StudyForm.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dctk.h>

#include <QJsonDocument>

#include <QDir>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SendSupport {

// A TCP port on 127.0.0.1 that nothing listens on.
inline int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The operator's values for a study window's fields.
struct FieldValues {
    QString surname = QString::fromUtf8("Müller");
    QString first = QString::fromUtf8("Jürgen");
    QString middle = QStringLiteral("Maria");
    QString sex = QStringLiteral("M");
    QString patientID = QStringLiteral("VT-9001");
    QDate birth = QDate(1961, 4, 12);
    QString studyDate = QStringLiteral("2023-11-03");
    QString accession = QStringLiteral("ACC-99");
    QString description = QStringLiteral("Knee right");
    QString comment = QString::fromUtf8("Geteilt für Röntgen");
};

inline void fill(StudyForm *form, const FieldValues &v = {}) {
    form->txtPatSurename->setText(v.surname);
    form->txtPatName->setText(v.first);
    form->txtMiddleName->setText(v.middle);
    form->txtSex->setText(v.sex);
    form->txtPatID->setText(v.patientID);
    form->dtpBirth->setValue(v.birth.isValid() ? QVariant(v.birth) : QVariant());
    form->txtStudyDate->setText(v.studyDate);
    form->txtAccNum->setText(v.accession);
    form->txtStuDesc->setText(v.description);
    form->txtComment->setText(v.comment);
}

// Puts the study's files into the window: the images in the order given (indexes into the
// study's image files), the presentation state into dcmPRs.
inline void load(StudyForm *form, const MadeStudy &study, const QList<int> &order, bool withPR = true) {
    for (int i : order)
        form->dcmViewer->Images().Add(ViewerImage::FromFile(study.files.at(i)));
    if (withPR && !study.prFile.isEmpty())
        form->dcmPRs->Images().Add(ViewerImage::FromFile(study.prFile));
}

inline QStringList instanceUIDs(const DicomViewer *viewer) {
    QStringList uids;
    for (const ViewerImagePtr &img : viewer->Images())
        uids << img->InstanceUID().toString();
    return uids;
}

// The first referenced SOP Instance UID and series of a presentation state.
inline QPair<QString, QString> prReference(const ViewerImage &pr) {
    const AttributeSetCollection series = pr.Attributes().Item(0x0008, 0x1115).Sequence();
    if (series.Count() < 1)
        return {};
    const AttributeSet item = series.Item(1);
    const AttributeSetCollection images = item.Attributes().Item(0x0008, 0x1140).Sequence();
    const QString instance = images.Count() < 1 ? QString() : images.Item(1).Attributes().Item(0x0008, 0x1155).ValueText();
    return {instance, item.Attributes().Item(0x0020, 0x000E).ValueText()};
}

// The program folder, recorded message boxes and the loaded main window, with the archive
// of the fixture as the archive node and the fixture's second node in the node list.
struct Session {
    ArchiveFixture archive = ArchiveFixture::load();
    TestSupport::ProgramFolder folder;
    TestSupport::MessageBoxes boxes;
    frmMain *main = nullptr;

    explicit Session(const QByteArray &extraSettings = {}) {
        folder.installLanguageDb();
        writeSettings(extraSettings);
        mnuMain::ResetState();
        main = frmMain::Load();
        main->resize(1200, 900);
        main->show();
    }
    ~Session() {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            form->setTag(QStringLiteral("Send")); // no closing question
            if (form->subWindow())
                delete form->subWindow();
            else
                delete form;
        }
        frmMain::Unload();
    }

    void writeSettings(const QByteArray &extra) const {
        const QByteArray ini = "[Settings]\r\ntxtAlias=ARCHIVE\r\ntxtNode=127.0.0.1\r\ntxtPort=" +
                               QByteArray::number(archive.port) + "\r\ntxtAET=" + archive.aet.toLatin1() +
                               "\r\ntxtAETMe=" + archive.localAET.toLatin1() + "\r\ntxtPortMe=" +
                               QByteArray::number(archive.localPort) + "\r\n" + extra + "[GridNodes]\r\n1=SECOND|" +
                               archive.secondAET.toLatin1() + "|127.0.0.1|" + QByteArray::number(archive.secondPort) +
                               "\r\n";
        folder.writeFile(QStringLiteral("Settings.ini"), ini);
    }

    QStringList logLines() const {
        return QString::fromLatin1(folder.readFile(QStringLiteral("Log/Error.txt"))).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    int archiveInstanceCount() const {
        return archive.restJson(QStringLiteral("GET"), QStringLiteral("/statistics")).toObject().value(QStringLiteral("CountInstances")).toInt();
    }
};

// DCMTK's storescp on the fixture's second port; `acceptOnly` restricts the storage
// classes it accepts to MR Image Storage (uncompressed), so other objects are refused.
class StoreNode {
public:
    StoreNode(const QString &aet, int port, bool mrOnly = false) : port_(port) {
        QStringList args{QStringLiteral("-aet"), aet, QStringLiteral("-od"), dir_.path(), QStringLiteral("-dhl")};
        if (mrOnly) {
            QFile cfg(profile_.filePath(QStringLiteral("mr.cfg")));
            cfg.open(QIODevice::WriteOnly);
            cfg.write("[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LocalEndianExplicit\n"
                      "TransferSyntax2 = OppositeEndianExplicit\nTransferSyntax3 = LittleEndianImplicit\n"
                      "[[PresentationContexts]]\n[MROnly]\nPresentationContext1 = MRImageStorage\\Uncompressed\n"
                      "PresentationContext2 = VerificationSOPClass\\Uncompressed\n"
                      "[[Profiles]]\n[MR]\nPresentationContexts = MROnly\n");
            cfg.close();
            args << QStringLiteral("-xf") << cfg.fileName() << QStringLiteral("MR");
        }
        args << QString::number(port);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("storescp"), args);
        ready = process_.waitForStarted(10000);
        // Ready once it answers a verification (each attempt has the layer's time-outs).
        ready = false;
        for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
            ready = ToolkitGlobal().VerifyNode(QStringLiteral("127.0.0.1"), port, QStringLiteral("PROBE"), aet) == 0;
            if (!ready)
                QThread::msleep(100);
        }
    }
    ~StoreNode() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // SOP Instance UID -> file of every object received so far.
    QHash<QString, QString> files() const {
        QHash<QString, QString> objects;
        for (const QFileInfo &info : QDir(dir_.path()).entryInfoList(QDir::Files)) {
            DcmFileFormat ff;
            const char *sop = nullptr;
            if (ff.loadFile(OFFilename(info.filePath().toLocal8Bit().constData())).good() &&
                ff.getDataset()->findAndGetString(DCM_SOPInstanceUID, sop).good())
                objects.insert(QString::fromLatin1(sop), info.filePath());
        }
        return objects;
    }
    // SOP Instance UID -> Study Instance UID of every object received so far.
    QHash<QString, QString> received() const {
        QHash<QString, QString> objects;
        for (const QFileInfo &info : QDir(dir_.path()).entryInfoList(QDir::Files)) {
            DcmFileFormat ff;
            if (ff.loadFile(OFFilename(info.filePath().toLocal8Bit().constData())).bad())
                continue;
            const char *sop = nullptr;
            const char *study = nullptr;
            ff.getDataset()->findAndGetString(DCM_SOPInstanceUID, sop);
            ff.getDataset()->findAndGetString(DCM_StudyInstanceUID, study);
            objects.insert(QString::fromLatin1(sop), QString::fromLatin1(study));
        }
        return objects;
    }
    bool ready = false;

private:
    int port_;
    QTemporaryDir dir_;
    QTemporaryDir profile_;
    QProcess process_;
};

// A DICOM file read into memory (nullptr when it cannot be read).
inline std::unique_ptr<DcmFileFormat> readDicom(const QString &path) {
    auto ff = std::make_unique<DcmFileFormat>();
    if (ff->loadFile(OFFilename(path.toLocal8Bit().constData())).bad())
        return nullptr;
    ff->loadAllDataIntoMemory();
    return ff;
}

// The object the archive holds under a SOP Instance UID, as stored (nullptr when absent).
inline std::unique_ptr<DcmFileFormat> archivedObject(const ArchiveFixture &archive, const QString &sopInstanceUID) {
    const QJsonObject q{{QStringLiteral("Level"), QStringLiteral("Instance")},
                        {QStringLiteral("Query"), QJsonObject{{QStringLiteral("SOPInstanceUID"), sopInstanceUID}}}};
    const QJsonArray ids =
        archive.restJson(QStringLiteral("POST"), QStringLiteral("/tools/find"), QJsonDocument(q).toJson()).toArray();
    if (ids.isEmpty())
        return nullptr;
    const QByteArray bytes = archive.rest(QStringLiteral("GET"), QStringLiteral("/instances/%1/file").arg(ids.first().toString()));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("object.dcm")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return nullptr;
    file.close();
    return readDicom(file.fileName());
}

// The transfer syntax an object was stored in.
inline E_TransferSyntax storedSyntax(DcmFileFormat &ff) {
    return ff.getDataset()->getOriginalXfer();
}

// The pixel values of an object, decoded (empty when it has none or cannot be decoded).
inline QByteArray pixelValues(DcmFileFormat &ff) {
    DcmDataset *ds = ff.getDataset();
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return {};
    const Uint8 *data = nullptr;
    unsigned long count = 0;
    DcmElement *pixel = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixel).bad() || pixel->getUint8Array(const_cast<Uint8 *&>(data)).bad())
        return {};
    count = pixel->getLength();
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
}

// Every Referenced SOP Instance UID (0008,1155) of an item, at any depth.
inline QStringList referencedInstances(DcmItem *item) {
    QStringList uids;
    for (unsigned long e = 0; e < item->card(); ++e) {
        DcmElement *element = item->getElement(e);
        if (element->ident() == EVR_SQ) {
            auto *seq = static_cast<DcmSequenceOfItems *>(element);
            for (unsigned long k = 0; k < seq->card(); ++k)
                uids << referencedInstances(seq->getItem(k));
        } else if (element->getTag() == DCM_ReferencedSOPInstanceUID) {
            OFString uid;
            element->getOFStringArray(uid);
            uids << QString::fromLatin1(uid.c_str());
        }
    }
    return uids;
}

} // namespace SendSupport
