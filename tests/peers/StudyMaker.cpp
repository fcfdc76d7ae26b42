/*
 * Writes a synthetic study to a directory as DICOM files. makeStudy creates one MR series of
 * monochrome ramps for each entry of seriesSizes, then, as the spec asks, a colour secondary
 * capture, one object per compressed transfer syntax, a JPEG 2000 object and a presentation state
 * made by the external dcmpsmk tool. putCommon gives every object the shared patient and study
 * fields and a fresh SOP Instance UID, while putMono and putColour add the pixel module. The
 * returned MadeStudy lists each file with its UIDs in the order written.
 */
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QDir>
#include <QProcess>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <mutex>
#include <vector>

namespace {

void ok(const OFCondition &c, const char *what)
{
    // Turns a failed DCMTK condition into an AppError whose text is what was being done, followed
    // by the condition text.
    if (c.bad()) throw AppError(1, QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(c.text())));
}

QByteArray encode(const QString &text, const QString &charset)
{
    // Text is written as UTF-8 only for ISO_IR 192. Any other value, empty included, gives
    // Latin-1, in which characters outside that set do not survive.
    if (charset == QLatin1String("ISO_IR 192")) return text.toUtf8();
    return text.toLatin1();
}

QString newUID()
{
    char buf[100];
    dcmGenerateUniqueIdentifier(buf, SITE_INSTANCE_UID_ROOT);
    return QString::fromLatin1(buf);
}

void putCommon(DcmDataset *ds, const StudySpec &s, const QString &studyUID, const QString &seriesUID, int seriesNo,
               int instanceNo, const char *sopClass, const char *modality)
{
    // Specific Character Set is left out when the spec names none.
    if (!s.charset.isEmpty()) ds->putAndInsertString(DCM_SpecificCharacterSet, s.charset.toLatin1().constData());
    ds->putAndInsertString(DCM_SOPClassUID, sopClass);
    ds->putAndInsertString(DCM_SOPInstanceUID, newUID().toLatin1().constData());
    ds->putAndInsertString(DCM_StudyInstanceUID, studyUID.toLatin1().constData());
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUID.toLatin1().constData());
    const QByteArray name = encode(s.patientName, s.charset);
    ds->putAndInsertString(DCM_PatientName, name.constData(), OFTrue);
    ds->putAndInsertString(DCM_PatientID, s.patientID.toLatin1().constData());
    ds->putAndInsertString(DCM_PatientSex, s.sex.toLatin1().constData());
    ds->putAndInsertString(DCM_PatientBirthDate, s.birthDate.toString(QStringLiteral("yyyyMMdd")).toLatin1().constData());
    ds->putAndInsertString(DCM_StudyDate, s.studyDate.toString(QStringLiteral("yyyyMMdd")).toLatin1().constData());
    ds->putAndInsertString(DCM_StudyTime, s.studyTime.toLatin1().constData());
    ds->putAndInsertString(DCM_StudyDescription, encode(s.studyDescription, s.charset).constData());
    ds->putAndInsertString(DCM_AccessionNumber, s.accessionNumber.toLatin1().constData());
    // Study ID, KVP, content time and the empty referring physician are the same for every object.
    ds->putAndInsertString(DCM_StudyID, "1");
    ds->putAndInsertString(DCM_Modality, modality);
    ds->putAndInsertString(DCM_SeriesNumber, QByteArray::number(seriesNo).constData());
    ds->putAndInsertString(DCM_InstanceNumber, QByteArray::number(instanceNo).constData());
    ds->putAndInsertString(DCM_ReferringPhysicianName, "");
    ds->putAndInsertString(DCM_KVP, "70");
    ds->putAndInsertString(DCM_ContentTime, "101702");
}

void putMono(DcmDataset *ds, const StudySpec &s, int seed, bool mono1)
{
    ds->putAndInsertUint16(DCM_Rows, Uint16(s.rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(s.columns));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, mono1 ? "MONOCHROME1" : "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The window centre 2048 and width 4096 span the 12-bit stored range 0 to 4095.
    ds->putAndInsertString(DCM_WindowCenter, "2048");
    ds->putAndInsertString(DCM_WindowWidth, "4096");
    // With 5 columns, the ramp gives x 0, 2 and 4 the values 0, 2047 and 4095. std::max keeps a
    // single column from dividing by zero and leaves that column at 0.
    std::vector<Uint16> px(size_t(s.rows) * size_t(s.columns));
    // A horizontal ramp (dark left, bright right) with the seed in the top row.
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.columns; ++x)
            px[size_t(y) * s.columns + x] = Uint16((x * 4095) / std::max(1, s.columns - 1));
    // The top-left pixel is replaced with the seed's low 12 bits, so objects of the same size
    // still differ in their pixel data; seed 1 gives px[0] = 1.
    px[0] = Uint16(seed & 0xFFF);
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), Uint32(px.size()));
}

void putColour(DcmDataset *ds, const StudySpec &s)
{
    ds->putAndInsertUint16(DCM_Rows, Uint16(s.rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(s.columns));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    // Three interleaved 8-bit samples per pixel, so the pixel data holds rows × columns × 3 bytes.
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_ConversionType, "WSD");
    std::vector<Uint8> px(size_t(s.rows) * size_t(s.columns) * 3);
    // Pure red everywhere: a colour image that a grey rendering cannot produce.
    for (size_t i = 0; i < px.size(); i += 3) { px[i] = 255; px[i + 1] = 0; px[i + 2] = 0; }
    ds->putAndInsertUint8Array(DCM_PixelData, px.data(), Uint32(px.size()));
}

} // namespace

MadeStudy makeStudy(const QString &dirPath, const StudySpec &plan)
{
    static std::once_flag once;
    // The JPEG, RLE and JPEG-LS encoders are registered once per process, before any
    // chooseRepresentation below needs them.
    std::call_once(once, [] {
        DJEncoderRegistration::registerCodecs();
        DcmRLEEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
    });
    QDir().mkpath(dirPath);
    const QDir dir(dirPath);
    MadeStudy m;
    m.studyUID = newUID();
    int fileNo = 0, seriesNo = 0;
    // save names the files obj001.dcm, obj002.dcm and so on, and appends the path, SOP Instance
    // UID and Series Instance UID to the three lists in step.
    auto save = [&](DcmFileFormat &ff, E_TransferSyntax xfer) {
        const QString path = dir.filePath(QStringLiteral("obj%1.dcm").arg(++fileNo, 3, 10, QLatin1Char('0')));
        ok(ff.saveFile(OFFilename(path.toLocal8Bit().constData()), xfer), "saving a test object");
        OFString inst, series;
        ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, inst);
        ff.getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, series);
        m.files << path;
        m.imageUIDs << QString::fromLatin1(inst.c_str());
        m.seriesUIDs << QString::fromLatin1(series.c_str());
        return path;
    };
    int seed = 1;
    // Each entry of seriesSizes becomes a series, numbered from 1, with instances numbered from 1,
    // and seed rises by one per object. Sizes {2, 3}, for example, give series 1 with instances 1
    // and 2 and series 2 with instances 1 to 3, using seeds 1 to 5.
    for (int n : plan.seriesSizes) {
        const QString series = newUID();
        ++seriesNo;
        for (int i = 1; i <= n; ++i) {
            DcmFileFormat ff;
            putCommon(ff.getDataset(), plan, m.studyUID, series, seriesNo, i, UID_MRImageStorage, "MR");
            putMono(ff.getDataset(), plan, seed++, plan.monochrome1);
            save(ff, EXS_LittleEndianExplicit);
        }
    }
    // The colour object and each object below form a series of their own, with a new series UID
    // and the next series number.
    if (plan.colour) {
        DcmFileFormat ff;
        putCommon(ff.getDataset(), plan, m.studyUID, newUID(), ++seriesNo, 1, UID_SecondaryCaptureImageStorage, "OT");
        putColour(ff.getDataset(), plan);
        save(ff, EXS_LittleEndianExplicit);
    }
    // compressed converts a fresh MONOCHROME2 MR object to the given syntax; when no codec can
    // produce it, chooseRepresentation or the canWriteXfer check throws.
    auto compressed = [&](E_TransferSyntax xfer, const DcmRepresentationParameter *parameter = nullptr) {
        DcmFileFormat ff;
        putCommon(ff.getDataset(), plan, m.studyUID, newUID(), ++seriesNo, 1, UID_MRImageStorage, "MR");
        putMono(ff.getDataset(), plan, seed++, false);
        ok(ff.getDataset()->chooseRepresentation(xfer, parameter), "compressing a test object");
        if (!ff.getDataset()->canWriteXfer(xfer)) throw AppError(1, QStringLiteral("cannot compress a test object"));
        save(ff, xfer);
    };
    if (plan.jpeg) compressed(EXS_JPEGProcess14SV1);
    if (plan.rle) compressed(EXS_RLELossless);
    if (plan.jpegLS) compressed(EXS_JPEGLSLossless);
    if (plan.jpegLossy) {
        // The lossy JPEG object is encoded at quality 90.
        const DJ_RPLossy quality(90);
        compressed(EXS_JPEGProcess2_4, &quality);
    }
    if (plan.jpeg2000) {
        // A JPEG 2000 object: its fragment is no real code stream (nothing here can encode
        // one), which is fine: the layer must hold, move and send it without decoding.
        DcmFileFormat ff;
        DcmDataset *ds = ff.getDataset();
        putCommon(ds, plan, m.studyUID, newUID(), ++seriesNo, 1, UID_MRImageStorage, "MR");
        putMono(ds, plan, seed++, false);
        // The native pixel data from putMono is replaced by an encapsulated sequence of an empty
        // item and one 64-byte fragment; insert with OFTrue replaces any element with the same
        // tag.
        ds->findAndDeleteElement(DCM_PixelData);
        auto *pixseq = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
        pixseq->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB))); // empty offset table
        auto *frag = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        Uint8 bytes[64];
        for (int i = 0; i < 64; ++i) bytes[i] = Uint8(i * 7);
        bytes[0] = 0xFF; bytes[1] = 0x4F; bytes[2] = 0xFF; bytes[3] = 0x51; // SOC, SIZ markers
        frag->putUint8Array(bytes, 64);
        pixseq->insert(frag);
        auto *pixel = new DcmPixelData(DCM_PixelData);
        pixel->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, pixseq);
        ds->insert(pixel, OFTrue);
        save(ff, EXS_JPEG2000LosslessOnly);
    }
    // At least one file must exist, because dcmpsmk is given the first one as its source.
    if (plan.presentationState && !m.files.isEmpty()) {
        const QString pr = dir.filePath(QStringLiteral("pr.dcm"));
        QProcess p;
        p.start(QStringLiteral("dcmpsmk"), {m.files.first(), pr});
        // Waits up to 30 seconds; a timeout or a non-zero exit throws with the tool's standard
        // error.
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            throw AppError(1, QStringLiteral("dcmpsmk failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
        DcmFileFormat ff;
        ok(ff.loadFile(OFFilename(pr.toLocal8Bit().constData())), "reading the presentation state");
        OFString inst;
        ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, inst);
        m.prFile = pr;
        m.prUID = QString::fromLatin1(inst.c_str());
        // The presentation state is added to files but not to imageUIDs or seriesUIDs, so files
        // then has one entry more than those lists.
        m.files << pr;
    }
    return m;
}
