#pragma once
// Small generated DICOM images for the study-window tests and tools: a grey picture of a
// round "body" with a bright "bone" in it, and the attributes the test asks for.
#include "dicom/ViewerImage.h"

#include <dcmtk/dcmdata/dctk.h>

#include <QList>
#include <QPair>
#include <QString>

#include <cmath>
#include <memory>
#include <vector>

namespace TestImages {

using Elements = QList<QPair<DcmTagKey, QString>>;

inline QString newUid() {
    char uid[100];
    return QString::fromLatin1(dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
}

// An image with the given elements (an empty text puts the element with an empty value).
// `variant` shifts the picture so the images of a study differ.
inline ViewerImagePtr make(const Elements &elements, int variant = 0, int size = 128) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset *ds = file->getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, newUid().toLatin1().constData());
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, Uint16(size));
    ds->putAndInsertUint16(DCM_Columns, Uint16(size));
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(size_t(size) * size);
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = (x - c) / (size * 0.42), dy = (y - c) / (size * 0.46);
            const double r = std::sqrt(dx * dx + dy * dy);
            double v = r < 1.0 ? 90 + 60 * (1.0 - r) : 10;
            const double bx = x - c - (variant % 3 - 1) * size * 0.12, by = y - c + (variant % 2) * size * 0.1;
            if (std::abs(bx) < size * 0.05 + 0.04 * std::abs(by) && std::abs(by) < size * 0.32)
                v = 230;
            pixels[size_t(y) * size + x] = Uint8(v);
        }
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    for (const auto &e : elements)
        ds->putAndInsertString(e.first, e.second.toUtf8().constData());
    return std::make_shared<ViewerImage>(std::move(file));
}

} // namespace TestImages
