#include "workspace/StudySend.h"

#include "dicom/DicomViewer.h"
#include "dicom/ToolkitGlobal.h"
#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"
#include "workspace/StudyOps.h"
#include "workspace/StudyRetire.h"
#include "frame/ProgramLanguage.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"
#include "workspace/mnuLabels.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace {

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

// The new identity of a study: everything needed to rename a window's objects, decided
// once and applied to any list of the same objects (the copies that are sent, then the
// window's own objects once all were stored).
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
    Fields fields;
    // The objects the renewal was made for, in order (to tell whether a retry sends the same).
    std::vector<std::weak_ptr<ViewerImage>> images;
    std::vector<std::weak_ptr<ViewerImage>> prs;

    bool madeFor(const QList<ViewerImagePtr> &imgs, const QList<ViewerImagePtr> &states, const Fields &f) const {
        if (!(fields == f) || images.size() != size_t(imgs.size()) || prs.size() != size_t(states.size()))
            return false;
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i].lock() != imgs.at(qsizetype(i)))
                return false;
        for (size_t i = 0; i < prs.size(); ++i)
            if (prs[i].lock() != states.at(qsizetype(i)))
                return false;
        return true;
    }
};

Renewal makeRenewal(const QList<ViewerImagePtr> &images, const QList<ViewerImagePtr> &prs, const Fields &fields,
                    ToolkitGlobal &global) {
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
        const ViewerImage &img = *images.at(i);
        const QString oldSeries = img.SeriesUID().toString();
        if (i == 0 || oldSeries != lastOldSeries) {
            lastOldSeries = oldSeries;
            currentSeries = global.MakeUID();
        }
        r.seriesUIDs << currentSeries;
        r.instanceUIDs << global.MakeUID();

        const QString oldInstance = img.InstanceUID().toString();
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

// Renames the objects (image i of the renewal is images[i], likewise the presentation
// states) and writes the fields. progress(i) runs before image i (1-based).
void applyRenewal(const Renewal &r, const QList<ViewerImagePtr> &images, const QList<ViewerImagePtr> &prs,
                  const std::function<void(int)> &progress = {}) {
    for (int i = 0; i < images.size(); ++i) {
        if (progress)
            progress(i + 1);
        const ViewerImagePtr &img = images.at(i);
        if (!img)
            continue;
        img->setStudyUID(r.studyUID);
        img->setSeriesUID(r.seriesUIDs.at(i));
        img->setInstanceUID(r.instanceUIDs.at(i));
        writeFields(*img, r.fields);
    }
    for (const Renewal::Rewire &w : r.rewires) {
        const ViewerImagePtr &pr = prs.at(w.pr);
        if (!pr)
            continue;
        AttributeSetCollection series = pr->Attributes().Item(0x0008, 0x1115).Sequence();
        AttributeSet seriesItem = series.Item(1);
        AttributeSetCollection refs = seriesItem.Attributes().Item(0x0008, 0x1140).Sequence();
        refs.Item(1).Attributes().Add(0x0008, 0x1155, r.instanceUIDs.at(w.image));
        seriesItem.Attributes().Add(0x0020, 0x000E, r.seriesUIDs.at(w.image));
        seriesItem.Attributes().Add(0x0008, 0x1140, QVariant::fromValue(refs));
        pr->Attributes().Add(0x0008, 0x1115, QVariant::fromValue(series));
        pr->setStudyUID(r.studyUID);
        pr->setSeriesUID(w.seriesUID);
        pr->setInstanceUID(w.instanceUID);
        // The presentation state belongs to the corrected study: it carries its patient and
        // study attributes, not those of the study it came from.
        writeFields(*pr, r.fields);
    }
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

// The renewal of a send that stored some objects and then failed, kept with its window.
class PendingRenewal : public QObject {
public:
    PendingRenewal(QObject *parent, Renewal r) : QObject(parent), renewal(std::move(r)) {
        setObjectName(QStringLiteral("pendingRenewal"));
    }
    Renewal renewal;
};

PendingRenewal *pendingOf(StudyForm *frm) {
    return frm->findChild<PendingRenewal *>(QStringLiteral("pendingRenewal"), Qt::FindDirectChildrenOnly);
}

void dropPending(StudyForm *frm) {
    delete pendingOf(frm);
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
    throw AppError(ErrorNumber::TypeMismatch, QStringLiteral("Type mismatch: the study date \"%1\" is not a date").arg(t));
}

bool SendStudy(StudyForm *frm) {
    AppState &s = State();
    QPointer<StudyForm> window(frm);
    int stored = 0;
    int total = 0;
    QString partialStudy;
    std::optional<Renewal> sent; // the renewal whose objects are going out
    if (sendRunning()) {
        // Reached through the events that run while another send is under way.
        const QString text = ProgramLanguage::Text(QStringLiteral("MSG_SendRunning"),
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
            const auto label = [frm](int index) {
                return frm->lblStudy[size_t(index)]->text().remove(QLatin1Char(':')).trimmed();
            };
            if (frm->txtPatSurename->text().isEmpty())
                empty << label(4);
            if (frm->txtSex->text().isEmpty())
                empty << label(5);
            if (frm->txtPatID->text().isEmpty())
                empty << label(1);
            if (frm->dtpBirth->isNull())
                empty << label(2);
            MsgBox(s.MsgText[8] + QStringLiteral("\r\n\r\n") + empty.join(QStringLiteral(", ")), MsgBoxStyle::vbCritical,
                   QStringLiteral("Vantrel"));
            return false;
        }
        if (frm->dcmViewer->Images().Count() == 0) {
            MsgBox(s.MsgText[7], MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
            stateBar(false, QString(), frm);
            return false;
        }

        const Fields fields = readFields(frm);
        const QList<ViewerImagePtr> images = objectsOf(frm->dcmViewer);
        const QList<ViewerImagePtr> prs = objectsOf(frm->dcmPRs);
        const int n = int(images.size());
        total = n + int(prs.size());

        if (!s.DicomGlobalObj)
            s.DicomGlobalObj = std::make_shared<ToolkitGlobal>();
        // A retry of a send that failed part-way, with the same objects and fields, completes
        // the study that was partly stored.
        PendingRenewal *pending = pendingOf(frm);
        const bool retry = pending && pending->renewal.madeFor(images, prs, fields);
        Renewal renewal = retry ? pending->renewal : makeRenewal(images, prs, fields, *s.DicomGlobalObj);

        // The renamed objects are copies; the window keeps its objects until all were stored.
        QList<ViewerImagePtr> outImages;
        QList<ViewerImagePtr> outPrs;
        for (const ViewerImagePtr &img : images)
            outImages << copyOf(img);
        for (const ViewerImagePtr &pr : prs)
            outPrs << copyOf(pr);
        applyRenewal(renewal, outImages, outPrs,
                     [&](int i) { stateBar(true, progressText(s.StatebarText[1], i, n), frm); });

        stateBar(true, s.StatebarText[2], frm);
        const bool toArchive = s.SendMode == -1;
        const QString host = toArchive ? s.ArchiveHost : s.TargetHost;
        const QString calledAE = toArchive ? s.ArchiveAET : s.TargetAET;
        const QString portText = toArchive ? s.ArchivePort : s.TargetPort;
        const qint32 port = ToInt32(portText);
        const long answer = s.DicomGlobalObj->VerifyNode(host, port, s.LocalAET, calledAE);
        if (answer != 0)
            throw AppError(ErrorNumber::DicomError,
                           QStringLiteral("The DICOM node %1 at %2:%3 does not answer (verification result %4). "
                                          "Nothing was sent.")
                               .arg(calledAE, host)
                               .arg(port)
                               .arg(answer));

        if (!CheckInI(frm))
            return false;

        sendRunning() = true;
        struct RunningEnds {
            ~RunningEnds() { sendRunning() = false; }
        } runningEnds;
        InputHeld held(frm);
        partialStudy = renewal.studyUID;
        sent = renewal;
        // One association for the whole study (as far as its SOP classes allow), each object
        // still sent and confirmed one at a time.
        StoreSession session(outImages + outPrs, host, port, s.LocalAET, calledAE);
        for (int i = 1; i <= n; ++i) {
            if (toArchive)
                QCoreApplication::processEvents();
            stateBar(true, progressText(s.StatebarText[3], i, n), frm);
            if (!toArchive)
                QCoreApplication::processEvents();
            session.Send(i - 1);
            ++stored;
        }
        for (int k = 0; k < outPrs.size(); ++k) {
            session.Send(n + k);
            ++stored;
        }
        session.Finish();
        if (!window)
            throw AppError(91, QStringLiteral("The study window was closed while its study was being sent"));

        // Every object was stored: the window's objects take the identity they were sent with.
        applyRenewal(renewal, images, prs);
        dropPending(frm);
        for (const ViewerImagePtr &img : images)
            mnuLabels::SetLabels(img);
        if (toArchive)
            SetCaption(frm);
        frm->dcmViewer->Refresh();
        stateBar(false, QString(), frm);
        return true;
    } catch (const std::exception &e) {
        const AppError *app = dynamic_cast<const AppError *>(&e);
        const long number = app ? app->number() : ErrorNumber::DicomError;
        QString description = app ? app->description() : QString::fromLocal8Bit(e.what());
        if (stored > 0) {
            description += QStringLiteral(" - ") +
                           ProgramLanguage::Text(QStringLiteral("MSG_PartlySent"),
                                                 QStringLiteral("%1 of %2 objects were stored under the new Study Instance UID %3 before "
                                                                "the failure. The window still holds the study unchanged, and sending it "
                                                                "again unchanged completes that study."))
                               .arg(stored)
                               .arg(total)
                               .arg(partialStudy);
            if (window && sent) {
                // The retry of an unchanged window reuses these UIDs.
                delete pendingOf(window);
                new PendingRenewal(window, *sent);
            }
        }
        mnuError::WriteErrorLog(description, number, mainStatusText(), QStringLiteral("SendStudy"));
        stateBar(false, QString(), window);
        MsgBox(QString::number(number) + QStringLiteral(" - ") + description, MsgBoxStyle::vbCritical,
               QStringLiteral("Vantrel"));
        return false;
    }
}

} // namespace mnuMain

// ---- the new-study window's Send Study and the Send-to buttons ----------------------------

void frmStudy::cmdSend_Click() {
    mnuMain::AppState &s = mnuMain::State();
    s.SendMode = -1;
    if (!mnuMain::SendStudy(this))
        return;
    stateBar(true, s.StatebarText[3], this);
    mnuMain::FillFields(this, dcmViewer->Images().Count() > 0 ? dcmViewer->Images().Item(1) : ViewerImagePtr());
    stateBar(false, QString(), this); // sending has ended while the box is up
    MsgBox(s.MsgText[4], MsgBoxStyle::vbOKOnly, QStringLiteral("Vantrel"));
    setTag(QStringLiteral("Send"));
    stateBar(false, QString(), this);
    if (mnuMain::OriginalDueForRetire())
        frmOriginal::Instance()->HideStudy();
    else
        mnuMain::ShowRetireWaiting();
}

void StudyForm::cmdTo_Click() {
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
