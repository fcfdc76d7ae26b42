#include "workspace/StudySend.h"

#include "dicom/DicomInternal.h"
#include "dicom/DicomTexts.h"
#include "dicom/DicomViewer.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/NetworkBusy.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"
#include "workspace/FieldRules.h"
#include "workspace/StudyOps.h"
#include "workspace/StudyRetire.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"
#include "workspace/mnuLabels.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmdata/dcostrmb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// A node as the operator is told of it, and as a stored study remembers where it went.
QString nodeName(const QString &aeTitle, const QString &host, const QString &port) {
    return Dicom::label("Net_Node").arg(aeTitle, host, port.trimmed());
}

constexpr long kStudyDate[2] = {0x0008, 0x0020};
constexpr long kStudyComments[2] = {0x0032, 0x4000};

// The values a send writes, read once from the window's fields.
struct Fields {
    QString studyDate; // DA text, possibly empty
    QString comment;
    QString patientID;
    QString description;
    QString accession;
    QVariant birth; // QDate
    QString name;
    QString sex;

    bool operator==(const Fields &o) const {
        return studyDate == o.studyDate && comment == o.comment && patientID == o.patientID &&
               description == o.description && accession == o.accession && birth == o.birth && name == o.name &&
               sex == o.sex;
    }
};

Fields readFields(const StudyForm *frm) {
    Fields f;
    f.studyDate = mnuMain::StudyDateValue(frm->txtStudyDate->text());
    f.comment = frm->txtComment->text();
    f.patientID = frm->txtPatID->text();
    f.description = frm->txtStuDesc->text();
    f.accession = frm->txtAccNum->text();
    f.birth = frm->dtpBirth->Value();
    f.name = frm->txtPatSurename->text() + QStringLiteral("^") + frm->txtPatName->text();
    if (!frm->txtMiddleName->text().isEmpty())
        f.name += QStringLiteral("^") + frm->txtMiddleName->text();
    f.sex = frm->txtSex->text();
    return f;
}

void writeFields(ViewerImage &object, const Fields &f) {
    AttributeCollection attributes = object.Attributes();
    attributes.Add(kStudyDate[0], kStudyDate[1], f.studyDate);
    attributes.Add(kStudyComments[0], kStudyComments[1], f.comment);
    object.setPatientID(f.patientID);
    object.setStudyDescription(f.description);
    object.setAccessionNumber(f.accession);
    object.setDateOfBirth(f.birth);
    object.setName(f.name);
    object.setSex(f.sex);
}

// The first Referenced SOP Instance UID of a presentation state: (0008,1115) item 1,
// (0008,1140) item 1, (0008,1155). Empty when a sequence or the element is missing, so
// such a presentation state matches no image.
QString firstReferencedInstance(const ViewerImage &pr) {
    const AttributeSetCollection series = pr.Attributes().Item(0x0008, 0x1115).Sequence();
    if (series.Count() < 1)
        return {};
    const AttributeSetCollection images = series.Item(1).Attributes().Item(0x0008, 0x1140).Sequence();
    if (images.Count() < 1)
        return {};
    return images.Item(1).Attributes().Item(0x0008, 0x1155).ValueText(false);
}

// ---- references of a presentation state ----------------------------------------------------

// The new identity of each image of the study, by its old SOP Instance UID.
struct NewReference {
    OFString instance;
    OFString series;
};
using ReferenceMap = std::unordered_map<std::string, NewReference>;

OFString stringOf(DcmItem *item, const DcmTagKey &key) {
    OFString value;
    item->findAndGetOFString(key, value);
    return value;
}

// Maps the items of a Referenced Image Sequence to the new UIDs; items naming an image
// outside the study are removed.
void rewireImageReferences(DcmSequenceOfItems *refs, const ReferenceMap &map) {
    for (long k = long(refs->card()) - 1; k >= 0; --k) {
        DcmItem *ref = refs->getItem(static_cast<unsigned long>(k));
        const auto it = map.find(stringOf(ref, DCM_ReferencedSOPInstanceUID).c_str());
        if (it == map.end())
            delete refs->remove(static_cast<unsigned long>(k));
        else
            ref->putAndInsertOFStringArray(DCM_ReferencedSOPInstanceUID, it->second.instance);
    }
}

// A Referenced Series Sequence made again from its image references: one item per new
// series, in the order of first use, each with the references of its images; the other
// elements of an item come from the old item of its first reference.
void rebuildSeriesReferences(DcmSequenceOfItems *seq, const ReferenceMap &map) {
    std::vector<std::pair<OFString, DcmItem *>> out;
    for (unsigned long k = 0; k < seq->card(); ++k) {
        DcmItem *old = seq->getItem(k);
        DcmSequenceOfItems *refs = nullptr;
        if (old->findAndGetSequence(DCM_ReferencedImageSequence, refs).bad() || !refs)
            continue;
        for (unsigned long r = 0; r < refs->card(); ++r) {
            DcmItem *ref = refs->getItem(r);
            const auto it = map.find(stringOf(ref, DCM_ReferencedSOPInstanceUID).c_str());
            if (it == map.end())
                continue;
            auto bucket = std::find_if(out.begin(), out.end(), [&](const auto &b) { return b.first == it->second.series; });
            if (bucket == out.end()) {
                auto *item = new DcmItem(*old);
                item->findAndDeleteElement(DCM_ReferencedImageSequence);
                item->putAndInsertOFStringArray(DCM_SeriesInstanceUID, it->second.series);
                item->insert(new DcmSequenceOfItems(DCM_ReferencedImageSequence), OFTrue);
                out.emplace_back(it->second.series, item);
                bucket = out.end() - 1;
            }
            DcmSequenceOfItems *target = nullptr;
            bucket->second->findAndGetSequence(DCM_ReferencedImageSequence, target);
            auto *copy = new DcmItem(*ref);
            copy->putAndInsertOFStringArray(DCM_ReferencedSOPInstanceUID, it->second.instance);
            target->append(copy);
        }
    }
    seq->clear();
    for (auto &b : out)
        seq->append(b.second);
}

// Rewires every reference in the item and its sequences, at any depth. True when the item
// had image references and none of them is left (the item then no longer applies to any
// image of the study; without references it would apply to all).
bool rewireItem(DcmItem *item, const ReferenceMap &map) {
    bool emptied = false;
    for (unsigned long e = 0; e < item->card(); ++e) {
        DcmElement *element = item->getElement(e);
        const DcmTagKey key = element->getTag().getXTag();
        if (element->ident() == EVR_SQ) {
            auto *seq = static_cast<DcmSequenceOfItems *>(element);
            if (key == DCM_ReferencedSeriesSequence) {
                rebuildSeriesReferences(seq, map);
            } else if (key == DCM_ReferencedImageSequence) {
                const bool had = seq->card() > 0;
                rewireImageReferences(seq, map);
                emptied = emptied || (had && seq->card() == 0);
            } else {
                for (long k = long(seq->card()) - 1; k >= 0; --k)
                    if (rewireItem(seq->getItem(static_cast<unsigned long>(k)), map))
                        delete seq->remove(static_cast<unsigned long>(k));
            }
        } else if (key == DCM_ReferencedSOPInstanceUID) {
            OFString uid;
            element->getOFStringArray(uid);
            const auto it = map.find(uid.c_str());
            if (it != map.end())
                element->putOFStringArray(it->second.instance);
        }
    }
    return emptied;
}

// A fingerprint of everything an object would carry when sent: its data set as encoded.
// `buffer` is the encoder's work space, of `size` bytes.
QByteArray fingerprint(const ViewerImage &object, char *buffer, size_t size) {
    DcmDataset *ds = object.fileFormat().getDataset();
    E_TransferSyntax xfer = ds->getOriginalXfer();
    if (xfer == EXS_Unknown)
        xfer = EXS_LittleEndianExplicit;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    DcmOutputBufferStream out(buffer, offile_off_t(size));
    ds->transferInit();
    OFCondition cond;
    do {
        cond = ds->write(out, xfer, EET_ExplicitLength, nullptr);
        void *data = nullptr;
        offile_off_t length = 0;
        out.flushBuffer(data, length);
        hash.addData(QByteArrayView(static_cast<const char *>(data), qsizetype(length)));
    } while (cond == EC_StreamNotifyClient);
    ds->transferEnd();
    if (cond.bad()) // cannot be compared: never taken for unchanged
        return ToolkitGlobal().MakeUID().toLatin1();
    return hash.result();
}

QByteArray fingerprint(const ViewerImage &object) {
    constexpr size_t kBuffer = size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    return fingerprint(object, buffer.get(), kBuffer);
}

// The fingerprint of an object no other thread uses until it is taken, on a thread of its
// own (on this one when no thread can be started).
std::future<QByteArray> fingerprintLater(const ViewerImagePtr &object) {
    try {
        return std::async(std::launch::async, [object] { return fingerprint(*object); });
    } catch (const std::system_error &) {
        std::promise<QByteArray> now;
        now.set_value(fingerprint(*object));
        return now.get_future();
    }
}

// Encoding a whole study takes long: it runs off the user-interface thread, which keeps
// painting meanwhile, on several threads at once (each object on one of them, each thread
// with one work space for all its objects).
std::vector<QByteArray> fingerprints(const QList<ViewerImagePtr> &objects) {
    std::vector<QByteArray> list(size_t(objects.size()));
    // An object listed twice is encoded by one thread only: encoding changes its state.
    QSet<const ViewerImage *> distinct;
    for (const ViewerImagePtr &object : objects)
        distinct.insert(object.get());
    const size_t threads = distinct.size() < objects.size()
                               ? 1
                               : std::clamp<size_t>(list.size(), 1, size_t(std::clamp(QThread::idealThreadCount(), 1, 4)));
    Dicom::runBlocking([&] {
        std::atomic<size_t> next{0};
        std::mutex failedLock;
        std::exception_ptr failed;
        const auto work = [&] {
            try {
                constexpr size_t kBuffer = size_t(1) << 20;
                const std::unique_ptr<char[]> buffer(new char[kBuffer]);
                for (size_t i = next++; i < list.size(); i = next++)
                    list[i] = fingerprint(*objects.at(qsizetype(i)), buffer.get(), kBuffer);
            } catch (...) {
                const std::lock_guard lock(failedLock);
                failed = std::current_exception();
                next = list.size(); // the others stop after their current object
            }
        };
        std::vector<std::thread> helpers;
        try {
            for (size_t t = 1; t < threads; ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error &) {
            // fewer helpers: the objects are shared among those that started
        }
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (failed)
            std::rethrow_exception(failed);
    });
    return list;
}

// ---- the new identity of a study -----------------------------------------------------------

// Everything needed to rename a window's objects, decided once and applied to each object
// that is sent (a copy) and, once all were stored, to the window's own objects.
struct Renewal {
    QString studyUID;
    QStringList seriesUIDs;   // per image
    QStringList instanceUIDs; // per image
    struct Rewire {
        int pr;          // index into the presentation states
        int image;       // index of the image it follows
        QString instanceUID;
        QString seriesUID;
    };
    std::vector<Rewire> rewires;
    // Presentation states of other windows that also refer to images of this study: each
    // goes into this study as a copy of its own, with only this study's references.
    struct Borrowed {
        ViewerImagePtr pr;                      // the state where it is kept
        std::shared_ptr<DcmFileFormat> source;  // what it held before any send rewired it
        ReferenceMap references;                // its references to this study's images
        QString instanceUID;
        QString seriesUID;
    };
    std::vector<Borrowed> borrowed;
    ReferenceMap references; // old image SOP Instance UID -> new UIDs
    Fields fields;
    QString node; // the destination it was sent to
    // The objects the renewal was made for, in order, and what they held when a send with
    // it failed (to tell whether a retry sends the same).
    std::vector<std::weak_ptr<ViewerImage>> images;
    std::vector<std::weak_ptr<ViewerImage>> prs;
    std::vector<QByteArray> content;

    bool madeFor(const QList<ViewerImagePtr> &imgs, const QList<ViewerImagePtr> &states, const Fields &f,
                 const QString &destination) const {
        if (!(fields == f) || node != destination || images.size() != size_t(imgs.size()) ||
            prs.size() != size_t(states.size()))
            return false;
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i].lock() != imgs.at(qsizetype(i)))
                return false;
        for (size_t i = 0; i < prs.size(); ++i)
            if (prs[i].lock() != states.at(qsizetype(i)))
                return false;
        return content == fingerprints(imgs + states);
    }
    const Rewire *rewireOf(int pr) const {
        for (const Rewire &w : rewires)
            if (w.pr == pr)
                return &w;
        return nullptr;
    }
};

Renewal makeRenewal(const QList<ViewerImagePtr> &images, const QList<ViewerImagePtr> &prs, const Fields &fields,
                    ToolkitGlobal &global, const std::function<void(int)> &progress) {
    Renewal r;
    r.fields = fields;
    r.studyUID = global.MakeUID();
    for (const ViewerImagePtr &img : images)
        r.images.push_back(img);
    for (const ViewerImagePtr &pr : prs)
        r.prs.push_back(pr);

    QStringList prReferences;
    for (const ViewerImagePtr &pr : prs)
        prReferences << firstReferencedInstance(*pr);
    std::vector<bool> rewired(size_t(prs.size()), false);
    // A presentation state moves into the new study with a series of the new study: one new
    // series per old series of the rewired presentation states.
    QHash<QString, QString> prSeries;

    QString lastOldSeries;
    QString currentSeries;
    for (int i = 0; i < images.size(); ++i) {
        progress(i + 1);
        const ViewerImage &img = *images.at(i);
        const QString oldSeries = img.SeriesUID().toString();
        if (i == 0 || oldSeries != lastOldSeries) {
            lastOldSeries = oldSeries;
            currentSeries = global.MakeUID();
        }
        r.seriesUIDs << currentSeries;
        r.instanceUIDs << global.MakeUID();

        const QString oldInstance = img.InstanceUID().toString();
        r.references.try_emplace(oldInstance.toStdString(),
                                 NewReference{OFString(r.instanceUIDs.last().toLatin1().constData()),
                                              OFString(currentSeries.toLatin1().constData())});
        for (int p = 0; p < prs.size(); ++p) {
            if (rewired[size_t(p)] || oldInstance.isEmpty() || prReferences.at(p) != oldInstance)
                continue;
            rewired[size_t(p)] = true;
            const QString oldPrSeries = prs.at(p)->SeriesUID().toString();
            if (!prSeries.contains(oldPrSeries))
                prSeries.insert(oldPrSeries, global.MakeUID());
            r.rewires.push_back({p, i, global.MakeUID(), prSeries.value(oldPrSeries)});
            break;
        }
    }
    return r;
}

// Renames image i of the renewal and writes the fields.
void renameImage(ViewerImage &img, const Renewal &r, int i) {
    img.setStudyUID(r.studyUID);
    img.setSeriesUID(r.seriesUIDs.at(i));
    img.setInstanceUID(r.instanceUIDs.at(i));
    writeFields(img, r.fields);
}

// Moves a presentation state into the new study: every image reference names the image's
// new UIDs, references to images outside the study are taken out, and it gets its own UIDs.
void renamePresentationState(ViewerImage &pr, const Renewal &r, const Renewal::Rewire &w) {
    rewireItem(pr.fileFormat().getDataset(), r.references);
    pr.Attributes().Reread();
    pr.setStudyUID(r.studyUID);
    pr.setSeriesUID(w.seriesUID);
    pr.setInstanceUID(w.instanceUID);
    // The presentation state belongs to the corrected study: it carries its patient and
    // study attributes, not those of the study it came from.
    writeFields(pr, r.fields);
}

// ---- presentation states spanning several new studies --------------------------------------

// Every SOP Instance UID an image had before a send renamed it, with the image: a state made
// before the send still names the image so.
QHash<QString, std::weak_ptr<ViewerImage>> &formerImageUIDs() {
    static QHash<QString, std::weak_ptr<ViewerImage>> uids;
    return uids;
}

// The data set of a presentation state before the first send rewired it to its own study
// (its references to images that went to other studies are then gone from it).
std::vector<std::pair<std::weak_ptr<ViewerImage>, std::shared_ptr<DcmFileFormat>>> &stateOrigins() {
    static std::vector<std::pair<std::weak_ptr<ViewerImage>, std::shared_ptr<DcmFileFormat>>> origins;
    return origins;
}

std::shared_ptr<DcmFileFormat> originOf(const ViewerImagePtr &pr) {
    auto &origins = stateOrigins();
    origins.erase(std::remove_if(origins.begin(), origins.end(), [](const auto &o) { return o.first.expired(); }),
                  origins.end());
    for (const auto &[state, origin] : origins)
        if (state.lock() == pr)
            return origin;
    return nullptr;
}

void keepOrigin(const ViewerImagePtr &pr) {
    if (!originOf(pr))
        stateOrigins().emplace_back(pr, std::make_shared<DcmFileFormat>(pr->fileFormat()));
}

void noteRenamed(const ViewerImagePtr &image) {
    if (const QString uid = image->InstanceUID().toString(); !uid.isEmpty())
        formerImageUIDs().insert(uid, image);
}

// Images no longer loaded are no longer looked for.
void forgetUnloadedImages() {
    auto &uids = formerImageUIDs();
    for (auto it = uids.begin(); it != uids.end();)
        it = it.value().expired() ? uids.erase(it) : std::next(it);
}

void collectReferences(DcmItem *item, QStringList &uids) {
    for (unsigned long e = 0; e < item->card(); ++e) {
        DcmElement *element = item->getElement(e);
        if (element->ident() == EVR_SQ) {
            auto *seq = static_cast<DcmSequenceOfItems *>(element);
            for (unsigned long k = 0; k < seq->card(); ++k)
                collectReferences(seq->getItem(k), uids);
        } else if (element->getTag().getXTag() == DCM_ReferencedSOPInstanceUID) {
            OFString uid;
            element->getOFStringArray(uid);
            uids << QString::fromLatin1(uid.c_str());
        }
    }
}

// The states of the other study windows that refer to any image of this window, each with
// its references to this window's images mapped to their new UIDs.
void borrowStates(Renewal &r, const StudyForm *frm, const QList<ViewerImagePtr> &images, ToolkitGlobal &global) {
    QHash<const ViewerImage *, int> indexOf;
    QHash<QString, int> indexOfUID;
    for (int i = 0; i < images.size(); ++i) {
        indexOf.insert(images.at(i).get(), i);
        indexOfUID.insert(images.at(i)->InstanceUID().toString(), i);
    }
    forgetUnloadedImages();
    QHash<QString, QString> newSeries; // old series of a state -> its series in the new study
    for (const StudyForm *other : StudyForm::LoadedForms()) {
        if (other == frm)
            continue;
        for (const ViewerImagePtr &pr : other->dcmPRs->Images()) {
            std::shared_ptr<DcmFileFormat> source = originOf(pr);
            if (!source)
                source = std::make_shared<DcmFileFormat>(pr->fileFormat());
            QStringList uids;
            collectReferences(source->getDataset(), uids);
            ReferenceMap refs;
            for (const QString &uid : uids) {
                int i = indexOfUID.value(uid, -1);
                if (i < 0)
                    if (const ViewerImagePtr image = formerImageUIDs().value(uid).lock())
                        i = indexOf.value(image.get(), -1);
                if (i >= 0)
                    refs.try_emplace(uid.toStdString(),
                                     NewReference{OFString(r.instanceUIDs.at(i).toLatin1().constData()),
                                                  OFString(r.seriesUIDs.at(i).toLatin1().constData())});
            }
            if (refs.empty())
                continue;
            const QString oldSeries = pr->SeriesUID().toString();
            if (!newSeries.contains(oldSeries))
                newSeries.insert(oldSeries, global.MakeUID());
            r.borrowed.push_back({pr, source, std::move(refs), global.MakeUID(), newSeries.value(oldSeries)});
        }
    }
}

// The copy of a borrowed state that goes into the new study.
ViewerImagePtr borrowedCopy(const Renewal &r, const Renewal::Borrowed &b) {
    auto copy = std::make_shared<ViewerImage>(std::make_unique<DcmFileFormat>(*b.source));
    rewireItem(copy->fileFormat().getDataset(), b.references);
    copy->setStudyUID(r.studyUID);
    copy->setSeriesUID(b.seriesUID);
    copy->setInstanceUID(b.instanceUID);
    writeFields(*copy, r.fields);
    return copy;
}

ViewerImagePtr copyOf(const ViewerImagePtr &object) {
    return std::make_shared<ViewerImage>(std::make_unique<DcmFileFormat>(object->fileFormat()));
}

QList<ViewerImagePtr> objectsOf(const DicomViewer *viewer) {
    QList<ViewerImagePtr> list;
    for (const ViewerImagePtr &img : viewer->Images())
        list << img;
    return list;
}

// A study that a failed send left on a node under UIDs that no later send completes.
struct Leftover {
    QString studyUID;
    int objects;
    QString node;
};

// The renewal of a send that stored some objects and then failed, kept with its window,
// with the partial studies of earlier failed sends of the window.
class PendingRenewal : public QObject {
public:
    PendingRenewal(QObject *parent, Renewal r, int storedObjects, QList<Leftover> before)
        : QObject(parent), renewal(std::move(r)), stored(storedObjects), earlier(std::move(before)) {
        setObjectName(QStringLiteral("pendingRenewal"));
    }
    Renewal renewal;
    int stored;
    QList<Leftover> earlier;
    QList<Leftover> all() const { return earlier + QList<Leftover>{{renewal.studyUID, stored, renewal.node}}; }
};

PendingRenewal *pendingOf(StudyForm *frm) {
    return frm->findChild<PendingRenewal *>(QStringLiteral("pendingRenewal"), Qt::FindDirectChildrenOnly);
}

void dropPending(StudyForm *frm) {
    delete pendingOf(frm);
}

// What a send stored on one node, kept with the window: the study it made there and what
// the window held at that moment (objects, fields, content), one record per node.
class StoredRecord : public QObject {
public:
    StoredRecord(QObject *parent, Renewal r, int objectCount)
        : QObject(parent), renewal(std::move(r)), objects(objectCount) {
        setObjectName(QStringLiteral("storedStudy"));
    }
    Renewal renewal;
    int objects;

    mnuMain::StoredStudy study() const {
        return {renewal.studyUID, objects, renewal.node,
                QString(renewal.fields.name).replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed(),
                renewal.fields.patientID};
    }
    bool holdsImage(const ViewerImagePtr &image) const {
        return std::any_of(renewal.images.cbegin(), renewal.images.cend(),
                           [&image](const std::weak_ptr<ViewerImage> &w) { return w.lock() == image; });
    }
};

// Images whose leaving a sent window the operator has confirmed, until they leave it or
// are sent again.
std::vector<std::weak_ptr<ViewerImage>> &takeOutConfirmed() {
    static std::vector<std::weak_ptr<ViewerImage>> images;
    return images;
}

void forgetConfirmed(const QList<ViewerImagePtr> &images) {
    auto &confirmed = takeOutConfirmed();
    confirmed.erase(std::remove_if(confirmed.begin(), confirmed.end(),
                                   [&images](const auto &w) {
                                       const ViewerImagePtr image = w.lock();
                                       return !image || images.contains(image);
                                   }),
                    confirmed.end());
}

QList<StoredRecord *> recordsOf(const StudyForm *frm) {
    return frm->findChildren<StoredRecord *>(QStringLiteral("storedStudy"), Qt::FindDirectChildrenOnly);
}

StoredRecord *recordFor(const StudyForm *frm, const QString &node) {
    for (StoredRecord *r : recordsOf(frm))
        if (r->renewal.node == node)
            return r;
    return nullptr;
}

// "<patient> (patient ID <id>), Study Instance UID <uid>, <n> objects, on <node>"
QString studyText(const mnuMain::StoredStudy &st) {
    return mnuMain::LabelText(QStringLiteral("Stored_Study"),
                              QStringLiteral("%1 (patient ID %2), Study Instance UID %3, %4 objects, on %5"))
        .arg(st.patientName, st.patientID, st.studyUID)
        .arg(st.objects)
        .arg(st.node);
}

QString earlierStudyText(const mnuMain::StoredStudy &st) {
    return mnuMain::LabelText(QStringLiteral("Send_Earlier"),
                              QStringLiteral("This window's study was stored before as %1. The window was changed since, "
                                             "so it was sent as a new study under new UIDs. The earlier study is still in "
                                             "the archive with what the window held then. This program cannot take "
                                             "anything out of it. Have it removed there if it is wrong."))
        .arg(studyText(st));
}

QString leftoverText(const QList<Leftover> &leftovers) {
    QString text;
    for (const Leftover &l : leftovers)
        text += QStringLiteral("\n") +
                mnuMain::LabelText(QStringLiteral("Send_Leftover"),
                          QStringLiteral("An earlier send of this window failed part-way and left %1 objects under the "
                                         "Study Instance UID %2 on %3. The window was changed since, so its study was "
                                         "sent under new UIDs: that partial study is not part of it and should be "
                                         "removed."))
                    .arg(l.objects)
                    .arg(l.studyUID, l.node);
    return text;
}

// What the node cannot take, one line per object (window, image or presentation-state
// number, and the SOP class or the encoding), under a heading per reason. `n` is the number
// of images: objects after them are the presentation states.
QString refusalText(const QList<StoreSession::Refusal> &refusals, const QString &window, int n,
                    const QString &destination) {
    QString classes;
    QString encodings;
    for (const StoreSession::Refusal &r : refusals) {
        const QString object =
            r.index < n ? mnuMain::LabelText(QStringLiteral("Send_RefusedObjectImage"), QStringLiteral("%1, image %2"))
                              .arg(window)
                              .arg(r.index + 1)
                        : mnuMain::LabelText(QStringLiteral("Send_RefusedObjectState"), QStringLiteral("%1, presentation state %2"))
                              .arg(window)
                              .arg(r.index - n + 1);
        if (r.classRefused) {
            const char *name = dcmFindNameOfUID(r.sopClass.toLatin1().constData(), nullptr);
            classes += QStringLiteral("\n") + mnuMain::LabelText(QStringLiteral("Send_RefusedClass"), QStringLiteral("%1: SOP class %2 (%3)"))
                                                 .arg(object, r.sopClass, name ? QString::fromLatin1(name) : r.sopClass);
        } else {
            encodings += QStringLiteral("\n") + mnuMain::LabelText(QStringLiteral("Send_RefusedImage"), QStringLiteral("%1: %2 (%3)"))
                                                   .arg(object, r.syntax,
                                                        r.lossy ? mnuMain::LabelText(QStringLiteral("Send_Lossy"), QStringLiteral("lossy"))
                                                                : mnuMain::LabelText(QStringLiteral("Send_NotDecodable"),
                                                                            QStringLiteral("cannot be decompressed")));
        }
    }
    QString text;
    if (!classes.isEmpty())
        text += mnuMain::LabelText(QStringLiteral("Send_NotAccepted"), QStringLiteral("%1 does not accept objects of these SOP classes."))
                    .arg(destination) +
                classes;
    if (!encodings.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                mnuMain::LabelText(QStringLiteral("Send_Refused"),
                          QStringLiteral("%1 does not accept these images in their compression, and they are not sent "
                                         "decompressed."))
                    .arg(destination) +
                encodings;
    return text + QStringLiteral("\n") + mnuMain::LabelText(QStringLiteral("Send_NothingSent"), QStringLiteral("Nothing was sent."));
}

// The window takes no input while its objects are on the way, so nothing is moved into or
// out of it in the middle of a send.
class InputHeld {
public:
    explicit InputHeld(StudyForm *frm) : frm_(frm), wasEnabled_(frm->isEnabled()) { frm->setEnabled(false); }
    ~InputHeld() {
        if (frm_)
            frm_->setEnabled(wasEnabled_);
    }

private:
    QPointer<StudyForm> frm_;
    bool wasEnabled_;
};

bool &sendRunning() {
    static bool running = false;
    return running;
}

QString mainStatusText() {
    const frmMain *main = frmMain::Instance();
    return main ? main->StatusText() : QString();
}

void stateBar(bool busy, const QString &text, QWidget *frm) {
    if (frmMain *main = frmMain::Instance())
        main->StateBar(busy, text, frm);
}

// A loop over every image of a window lets pending events run at least this often (ms).
constexpr qint64 kEventSliceMs = 15;

QString progressText(const QString &status, int i, int n) {
    return status + QStringLiteral(" (") + QString::number(i) + QStringLiteral(" / ") + QString::number(n) +
           QStringLiteral(") ...");
}

} // namespace

namespace mnuMain {

QString StudyDateValue(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QLocale system = QLocale::system();
    for (const QString &format : {QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy"),
                                  system.dateFormat(QLocale::ShortFormat), system.dateFormat(QLocale::LongFormat)}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return d.toString(QStringLiteral("yyyyMMdd"));
    }
    throw AppError(ErrorNumber::TypeMismatch,
                   mnuMain::LabelText(QStringLiteral("Err_StudyDateNoDate"),
                                      QStringLiteral("Type mismatch: the study date \"%1\" is not a date"), {t}));
}

bool SendStudy(StudyForm *frm) {
    const BusyScope busy;
    AppState &s = State();
    QPointer<StudyForm> window(frm);
    int stored = 0;
    int total = 0;
    QList<ViewerImagePtr> images;
    QList<ViewerImagePtr> prs;
    std::optional<Renewal> sent; // the renewal whose objects are going out
    QList<Leftover> leftovers;   // partial studies of earlier failed sends that this one does not complete
    std::optional<bool> redrawBefore;
    if (sendRunning()) {
        // Reached through the events that run while another send is under way.
        const QString text = mnuMain::LabelText(QStringLiteral("MSG_SendRunning"),
                                                   QStringLiteral("Another study is being sent. Send this one when that send has ended."));
        mnuError::WriteErrorLog(text, 5, mainStatusText(), QStringLiteral("SendStudy"));
        MsgBox(QStringLiteral("5 - ") + text, MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
        return false;
    }
    try {
        if (!frm)
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        stateBar(true, s.StatebarText[6], frm);

        if (frm->txtSex->text().isEmpty() || frm->txtPatSurename->text().isEmpty() || frm->txtPatID->text().isEmpty() ||
            frm->dtpBirth->isNull()) {
            stateBar(false, QString(), frm);
            // The message names the fields still empty, by their labels in the window.
            QStringList empty;
            QWidget *firstEmpty = nullptr;
            const auto label = [frm, &firstEmpty](int index, QWidget *field) {
                if (!firstEmpty)
                    firstEmpty = field;
                return frm->lblStudy[size_t(index)]->text().remove(QLatin1Char(':')).trimmed();
            };
            if (frm->txtPatSurename->text().isEmpty())
                empty << label(4, frm->txtPatSurename);
            if (frm->txtSex->text().isEmpty())
                empty << label(5, frm->txtSex);
            if (frm->txtPatID->text().isEmpty())
                empty << label(1, frm->txtPatID);
            if (frm->dtpBirth->isNull())
                empty << label(2, frm->dtpBirth);
            MsgBox(s.MsgText[8] + QStringLiteral("\r\n\r\n") + empty.join(QStringLiteral(", ")), MsgBoxStyle::vbCritical,
                   QStringLiteral("Vantrel"));
            // The operator is taken to the first field the message names.
            FieldRules::FocusField(firstEmpty);
            return false;
        }
        if (frm->dcmViewer->Images().Count() == 0) {
            MsgBox(s.MsgText[7], MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
            stateBar(false, QString(), frm);
            return false;
        }
        if (!FieldRules::CheckStudyFields(frm)) {
            stateBar(false, QString(), frm);
            return false;
        }

        // From here on, nothing is moved into or out of the window and no second send starts
        // while this one waits for the node: what is compared with a failed send's objects
        // is what goes out.
        sendRunning() = true;
        struct RunningEnds {
            ~RunningEnds() { sendRunning() = false; }
        } runningEnds;
        InputHeld held(frm);

        const Fields fields = readFields(frm);
        images = objectsOf(frm->dcmViewer);
        prs = objectsOf(frm->dcmPRs);
        const int n = int(images.size());
        total = n + int(prs.size());

        const bool toArchive = s.SendMode == -1;
        const QString host = toArchive ? s.ArchiveHost : s.TargetHost;
        const QString calledAE = toArchive ? s.ArchiveAET : s.TargetAET;
        const QString portText = toArchive ? s.ArchivePort : s.TargetPort;
        const QString destination = nodeName(calledAE, host, portText);

        if (!s.DicomGlobalObj)
            s.DicomGlobalObj = std::make_shared<ToolkitGlobal>();
        // A retry of a send that failed part-way, to the same node with nothing changed that
        // goes into the objects, completes the study that was partly stored. Anything else
        // gets new UIDs, and the partial study is named to the operator.
        PendingRenewal *pending = pendingOf(frm);
        const bool retry = pending && pending->renewal.madeFor(images, prs, fields, destination);
        // The node already holds this window's study: sent unchanged again, it would hold it
        // twice. Changed since, the earlier study is named once the send has ended.
        std::optional<mnuMain::StoredStudy> earlier;
        if (const StoredRecord *record = retry ? nullptr : recordFor(frm, destination)) {
            if (record->renewal.madeFor(images, prs, fields, destination)) {
                const QString question =
                    mnuMain::LabelText(QStringLiteral("Send_Again"),
                                       QStringLiteral("This window's study is already stored as %1, and the window was not "
                                                      "changed since. Sending it again stores the whole study a second time, "
                                                      "under new UIDs. Send it again?"))
                        .arg(studyText(record->study()));
                if (MsgBox(question, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2,
                           QStringLiteral("Vantrel")) != MsgBoxResult::vbYes) {
                    stateBar(false, QString(), frm);
                    return false;
                }
            } else {
                earlier = record->study();
            }
        }
        if (pending)
            leftovers = retry ? pending->earlier : pending->all();
        Renewal renewal = retry ? pending->renewal
                                : makeRenewal(images, prs, fields, *s.DicomGlobalObj, [&](int i) {
                                      stateBar(true, progressText(s.StatebarText[1], i, n), frm);
                                  });
        renewal.node = destination;
        if (!retry)
            borrowStates(renewal, frm, images, *s.DicomGlobalObj);
        QList<ViewerImagePtr> borrowed;
        for (const Renewal::Borrowed &b : renewal.borrowed)
            borrowed << b.pr;
        total += int(borrowed.size());

        stateBar(true, s.StatebarText[2], frm);
        // The Send-to command has checked its node's port already.
        const qint32 port = toArchive ? PortSetting(QStringLiteral("txtPort"), portText) : ToInt32(portText);
        const long answer = s.DicomGlobalObj->VerifyNode(host, port, s.LocalAET, calledAE);
        if (answer != 0)
            throw AppError(ErrorNumber::DicomError,
                           mnuMain::LabelText(QStringLiteral("Send_NoAnswer"),
                                              QStringLiteral("The DICOM node %1 at %2:%3 does not answer (verification "
                                                             "result %4). Nothing was sent."))
                               .arg(calledAE, host)
                               .arg(port)
                               .arg(answer));

        if (!CheckInI(frm))
            return false;

        // One association for the whole study (as far as its SOP classes allow), each object
        // still sent and confirmed one at a time.
        StoreSession session(images + prs + borrowed, host, port, s.LocalAET, calledAE);
        // Objects of a SOP class the node accepts on no context, and images it takes neither
        // in their compression nor (losslessly) decoded, stop the send before anything is
        // stored, on every association the objects need.
        const QList<StoreSession::Refusal> refusals = session.Refusals();
        if (!refusals.isEmpty())
            throw AppError(ErrorNumber::DicomError, refusalText(refusals, frm->windowTitle(), n, destination));
        sent = renewal;
        const QList<ViewerImagePtr> objects = images + prs + borrowed;
        QMap<int, int> warnings; // status -> objects stored with it
        // Copied, renamed and stored one at a time: the window keeps its objects until
        // every object was stored.
        const int ownObjects = n + int(prs.size());
        // A copy of one of the window's own objects is renamed exactly as the object itself
        // is once every object was stored: its fingerprint, taken before it goes out, is the
        // object's after the send. It is taken on a thread of its own while the node stores
        // the object before.
        struct Copy {
            ViewerImagePtr object;
            std::future<QByteArray> print;
        };
        std::vector<QByteArray> sentPrints(static_cast<size_t>(ownObjects));
        const auto renamedCopy = [&](int index) {
            if (index >= ownObjects) // another window's state, drawn on images of this study
                return Copy{borrowedCopy(renewal, renewal.borrowed.at(size_t(index - ownObjects))), {}};
            const ViewerImagePtr copy = copyOf(objects.at(index));
            if (index < n)
                renameImage(*copy, renewal, index);
            else if (const Renewal::Rewire *w = renewal.rewireOf(index - n))
                renamePresentationState(*copy, renewal, *w);
            return Copy{copy, fingerprintLater(copy)};
        };
        // The copy of the next object is made, and the copy sent before is freed, while the
        // node stores this one; a copy that fails there is made again in its turn, where its
        // error is raised.
        Copy prepared;
        ViewerImagePtr sentBefore;
        const auto sendCopy = [&](int index) {
            Copy copy = prepared.object ? std::exchange(prepared, {}) : renamedCopy(index);
            // The node is sent the copy only once its fingerprint is taken.
            if (copy.print.valid())
                sentPrints[size_t(index)] = copy.print.get();
            int status = 0;
            {
                const Dicom::WhileBlocked ahead([&] {
                    sentBefore.reset();
                    if (index + 1 >= objects.size())
                        return;
                    try {
                        prepared = renamedCopy(index + 1);
                    } catch (...) {
                        prepared = {};
                    }
                });
                status = session.Send(index, *copy.object);
            }
            sentBefore = std::move(copy.object);
            ++stored;
            if (status != 0)
                ++warnings[status];
        };
        for (int i = 1; i <= n; ++i) {
            if (toArchive)
                QCoreApplication::processEvents();
            stateBar(true, progressText(s.StatebarText[3], i, n), frm);
            if (!toArchive)
                QCoreApplication::processEvents();
            sendCopy(i - 1);
        }
        for (int k = 0; k < prs.size(); ++k)
            sendCopy(n + k);
        // Copies of the other windows' states that are drawn on images of this study.
        for (int k = 0; k < int(renewal.borrowed.size()); ++k)
            sendCopy(ownObjects + k);
        session.Finish();
        const auto windowClosed = [] {
            return AppError(91, mnuMain::LabelText(QStringLiteral("Err_WindowClosedWhileSending"),
                                                   QStringLiteral("The study window was closed while its study was being sent")));
        };
        if (!window)
            throw windowClosed();

        // Every object was stored: the window's objects take the identity they were sent
        // with. The viewer is drawn once, after the last one.
        redrawBefore = frm->dcmViewer->RedrawEnabled();
        frm->dcmViewer->setRedrawEnabled(false);
        QElapsedTimer slice;
        slice.start();
        for (int i = 0; i < n; ++i) {
            stateBar(true, progressText(s.StatebarText[1], i + 1, n), frm);
            noteRenamed(images.at(i)); // under the UID it had until now
            renameImage(*images.at(i), renewal, i);
            mnuLabels::SetLabels(images.at(i), mnuLabels::PendingEvents::LeftToCaller);
            // Pending events run every few milliseconds rather than after each image: the
            // progress text is still set per image, and drawn as often as a screen shows it.
            if (slice.elapsed() >= kEventSliceMs || i + 1 == n) {
                QCoreApplication::processEvents();
                slice.restart();
            }
            if (!window)
                throw windowClosed();
        }
        for (const Renewal::Rewire &w : renewal.rewires) {
            keepOrigin(prs.at(w.pr));
            renamePresentationState(*prs.at(w.pr), renewal, w);
        }
        frm->dcmViewer->setRedrawEnabled(*redrawBefore);
        dropPending(frm);
        // What the node now holds of this window, to compare the next send with.
        renewal.content = std::move(sentPrints);
        delete recordFor(frm, destination);
        Renewal record = renewal;
        record.borrowed.clear(); // the record keeps no other window's states alive
        new StoredRecord(frm, std::move(record), total);
        forgetConfirmed(images);
        if (toArchive)
            SetCaption(frm);
        frm->dcmViewer->Refresh();

        if (!warnings.isEmpty() || !leftovers.isEmpty() || earlier) {
            QString text;
            if (!warnings.isEmpty()) {
                int warned = 0;
                QStringList statuses;
                for (auto it = warnings.cbegin(); it != warnings.cend(); ++it) {
                    warned += it.value();
                    statuses << QStringLiteral("0x%1 (%2)").arg(it.key(), 4, 16, QLatin1Char('0')).toUpper().replace(
                                    QLatin1String("0X"), QLatin1String("0x")).arg(it.value());
                }
                text = mnuMain::LabelText(QStringLiteral("Send_Warning"),
                                 QStringLiteral("%1 of %2 objects were stored by %3 with a warning status: %4. The "
                                                "node may have changed them."))
                           .arg(warned)
                           .arg(total)
                           .arg(destination, statuses.join(QStringLiteral(", ")));
            }
            text = (text + leftoverText(leftovers)).trimmed();
            if (earlier)
                text = (text + QStringLiteral("\n") + earlierStudyText(*earlier)).trimmed();
            mnuError::WriteErrorLog(text, 0, mainStatusText(), QStringLiteral("SendStudy"));
            MsgBox(text, MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
        }
        stateBar(false, QString(), frm);
        return true;
    } catch (const std::exception &e) {
        const AppError *app = dynamic_cast<const AppError *>(&e);
        const long number = app ? app->number() : ErrorNumber::DicomError;
        QString description = app ? app->description() : QString::fromLocal8Bit(e.what());
        if (stored > 0 && sent) {
            description += QStringLiteral(" - ") +
                           mnuMain::LabelText(QStringLiteral("MSG_PartlySent"),
                                                 QStringLiteral("%1 of %2 objects were stored under the new Study Instance UID %3 before "
                                                                "the failure. The window still holds the study unchanged, and sending it "
                                                                "again unchanged completes that study."))
                               .arg(stored)
                               .arg(total)
                               .arg(sent->studyUID);
            if (window) {
                // The retry of an unchanged window reuses these UIDs. What the objects held
                // now is what the retry compares with.
                PendingRenewal *before = pendingOf(window);
                const int storedBefore = before && before->renewal.studyUID == sent->studyUID ? before->stored : 0;
                sent->content = fingerprints(images + prs);
                delete before;
                new PendingRenewal(window, *sent, std::max(stored, storedBefore), leftovers);
            }
        }
        description += leftoverText(leftovers);
        if (window && redrawBefore)
            window->dcmViewer->setRedrawEnabled(*redrawBefore);
        mnuError::WriteErrorLog(description, number, mainStatusText(), QStringLiteral("SendStudy"));
        stateBar(false, QString(), window);
        MsgBox(mnuMain::ErrorBoxText(number, description), MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
        return false;
    }
}

QList<StoredStudy> StudiesHolding(const StudyForm *frm, const QList<ViewerImagePtr> &images) {
    QList<StoredStudy> studies;
    if (!frm)
        return studies;
    for (const StoredRecord *r : recordsOf(frm))
        if (std::any_of(images.cbegin(), images.cend(), [r](const ViewerImagePtr &i) { return r->holdsImage(i); }))
            studies << r->study();
    return studies;
}

bool ConfirmTakeOut(const StudyForm *frm, const QList<ViewerImagePtr> &images) {
    // Asked once for each image: a cut that was confirmed is not asked again at its paste.
    auto &confirmed = takeOutConfirmed();
    confirmed.erase(std::remove_if(confirmed.begin(), confirmed.end(), [](const auto &w) { return w.expired(); }),
                    confirmed.end());
    QList<ViewerImagePtr> asked;
    for (const ViewerImagePtr &image : images)
        if (std::none_of(confirmed.cbegin(), confirmed.cend(), [&image](const auto &w) { return w.lock() == image; }))
            asked << image;
    const QList<StoredStudy> studies = StudiesHolding(frm, asked);
    if (studies.isEmpty())
        return true;
    QStringList lines;
    for (const StoredStudy &st : studies)
        lines << studyText(st);
    const QList<StoredRecord *> records = recordsOf(frm);
    const auto held = std::count_if(asked.cbegin(), asked.cend(), [&records](const ViewerImagePtr &image) {
        return std::any_of(records.cbegin(), records.cend(), [&image](const StoredRecord *r) { return r->holdsImage(image); });
    });
    const QString text =
        LabelText(QStringLiteral("TakeOut_SentStudy"),
                  QStringLiteral("%1 of these images were sent with this window's study, which keeps them in the archive:"))
            .arg(qint64(held)) +
        QStringLiteral("\n") + lines.join(QStringLiteral("\n")) + QStringLiteral("\n") +
        LabelText(QStringLiteral("TakeOut_Question"),
                  QStringLiteral("This program cannot take them out of that study. Take them out of this window all the "
                                 "same? The window then counts as not sent."));
    if (MsgBox(text, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion | MsgBoxStyle::vbDefaultButton2,
               QStringLiteral("Vantrel")) != MsgBoxResult::vbYes)
        return false;
    for (const ViewerImagePtr &image : asked)
        confirmed.emplace_back(image);
    return true;
}

bool UnchangedSinceStored(StudyForm *frm) {
    const AppState &s = State();
    const QString destination = nodeName(s.ArchiveAET, s.ArchiveHost, s.ArchivePort);
    const StoredRecord *record = frm ? recordFor(frm, destination) : nullptr;
    if (!record)
        return false;
    try {
        return record->renewal.madeFor(objectsOf(frm->dcmViewer), objectsOf(frm->dcmPRs), readFields(frm), destination);
    } catch (const AppError &) {
        return false; // a study date that cannot be read is not what was stored
    }
}

} // namespace mnuMain

// ---- the new-study window's Send Study and the Send-to buttons ----------------------------

void frmStudy::cmdSend_Click() {
    if (mnuMain::CommandRefused(this))
        return;
    const mnuMain::BusyScope busy;
    mnuMain::AppState &s = mnuMain::State();
    s.SendMode = -1;
    if (!mnuMain::SendStudy(this))
        return;
    frmOriginal::NoteStored(this);
    stateBar(true, s.StatebarText[3], this);
    mnuMain::FillFields(this, dcmViewer->Images().Count() > 0 ? dcmViewer->Images().Item(1) : ViewerImagePtr());
    stateBar(false, QString(), this); // sending has ended while the box is up
    MsgBox(s.MsgText[4], MsgBoxStyle::vbOKOnly, QStringLiteral("Vantrel"));
    setTag(QStringLiteral("Send"));
    if (mnuMain::OriginalDueForRetire())
        frmOriginal::Instance()->HideStudy();
    else
        mnuMain::ShowRetireWaiting();
}

void StudyForm::cmdTo_Click() {
    if (mnuMain::CommandRefused(this))
        return;
    mnuMain::AppState &s = mnuMain::State();
    // The Send-to menu sends the window whose button popped it up.
    s.ActiveForm = this;
    s.ActiveViewer = dcmViewer;
    frmMain *main = frmMain::Instance();
    if (!main)
        return;
    const bool hasImages = dcmViewer->Images().Count() >= 1;
    for (int k = 1; k <= 10; ++k)
        main->mnuAlias[size_t(k)]->setEnabled(hasImages);
    // Position in the window's twips, from the button's place in the field panel.
    const double left = Twips::fromPixels(cmdTo->x());
    const double top = Twips::fromPixels(cmdTo->y());
    const double width = Twips::fromPixels(cmdTo->width());
    const double height = Twips::fromPixels(cmdTo->height());
    QPoint at;
    if (FormName() == QLatin1String("frmOriginal"))
        at = QPoint(Twips::toPixels(left), Twips::toPixels(top + height));
    else
        at = QPoint(Twips::toPixels(left + width + 50), Twips::toPixels(top + height + 220));
    main->mnuSendTo->exec(mapToGlobal(at));
}
