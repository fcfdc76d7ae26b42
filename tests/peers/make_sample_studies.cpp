// Writes a few sample studies (generated images, German and English names, several series,
// a presentation state) into a folder, for the demonstration archive.
//   vantrel_sample_studies <folder>
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <cstdio>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

namespace {
// Gives an uncompressed 16-bit monochrome sample image a picture an operator can tell
// apart from its neighbours: a round body with a bone whose place depends on `variant`.
void paintPhantom(const QString &file, int variant)
{
    // Unreadable files are left as they are. main calls this for every file of a study, including
    // the colour, JPEG and presentation state objects, and the checks below leave those files
    // untouched.
    DcmFileFormat ff;
    if (ff.loadFile(file.toLocal8Bit().constData()).bad())
        return;
    DcmDataset *ds = ff.getDataset();
    // The zero defaults make a missing attribute fail the 16-bit test below, or leave an empty
    // picture when Rows or Columns is absent.
    Uint16 rows = 0, columns = 0, bits = 0;
    OFString photometric;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, columns);
    ds->findAndGetUint16(DCM_BitsAllocated, bits);
    ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    // Only uncompressed 16-bit pictures qualify. Comparing the first 10 characters matches both
    // MONOCHROME1 and MONOCHROME2. Encapsulated transfer syntaxes are skipped because native pixel
    // words are written in their place.
    if (bits != 16 || photometric.compare(0, 10, "MONOCHROME") != 0
        || !ds->getOriginalXfer() || DcmXfer(ds->getOriginalXfer()).isEncapsulated())
        return;
    std::vector<Uint16> px(size_t(rows) * columns);
    const double cx = columns / 2.0, cy = rows / 2.0;
    // variant % 5 moves the bone across five places, from 35 % to 59 % of the width. With 256
    // columns, variant 0 centres it at column 89.6 and variant 4 at 151.04. Both reach 20.48
    // columns to each side.
    const double boneX = columns * (0.35 + 0.06 * (variant % 5)), boneW = columns * 0.08;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            // Normalises to an ellipse whose half-axes are 38 % of the width and 45 % of the
            // height, so r is below 1 inside the body.
            const double dx = (x - cx) / (columns * 0.38), dy = (y - cy) / (rows * 0.45);
            const double r = std::sqrt(dx * dx + dy * dy);
            // Inside the body the value falls from 2300 at the centre to 1400 at the edge. Outside
            // the body it is 60.
            double v = r < 1.0 ? 1400 + 900 * (1.0 - r) : 60;
            // Keeping the bone inside r 0.9 and between 15 % and 85 % of the height keeps it clear
            // of the body outline.
            if (r < 0.9 && std::abs(x - boneX) < boneW && y > rows * 0.15 && y < rows * 0.85)
                v = 3600;
            px[size_t(y) * columns + x] = Uint16(v);
        }
    // Only the pixel data is replaced. EXS_Unknown asks DCMTK to save in the transfer syntax the
    // dataset already has.
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), Uint32(px.size()));
    ff.saveFile(file.toLocal8Bit().constData(), EXS_Unknown);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 means a wrong call, 1 means a study failed, and 0 means success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    struct Sample {
        const char *name, *id, *sex, *description, *accession;
        QDate birth, study;
        QList<int> series;
    };
    const Sample samples[] = {
        {"Müller^Jürgen", "VT-1001", "M", "Knee left", "ACC-1001", {1961, 4, 12}, {2023, 11, 3}, {4, 3, 2}},
        {"Schäfer^Anna^Maria", "VT-1002", "F", "Thorax", "ACC-1002", {1975, 8, 30}, {2024, 2, 14}, {3, 3}},
        {"Doe^John", "VT-1003", "M", "Head CT", "ACC-1003", {1950, 1, 1}, {2024, 6, 21}, {6}},
        {"Weiß^Günther", "VT-1004", "M", "Lumbar spine", "ACC-1004", {1982, 12, 24}, {2025, 3, 9}, {2, 2, 2}},
    };
    try {
        for (const Sample &s : samples) {
            StudySpec plan;
            plan.patientName = QString::fromUtf8(s.name);
            plan.patientID = QString::fromLatin1(s.id);
            plan.sex = QString::fromLatin1(s.sex);
            plan.studyDescription = QString::fromLatin1(s.description);
            plan.accessionNumber = QString::fromLatin1(s.accession);
            plan.birthDate = s.birth;
            plan.studyDate = s.study;
            plan.seriesSizes = s.series;
            // Every sample uses 256 x 256 images rather than the 64 x 64 default.
            plan.rows = plan.columns = 256;
            // Each study goes into a subfolder named after its patient ID. The first AppError
            // stops the run, and studies written before it stay on disk.
            const MadeStudy made = makeStudy(QDir(folder).filePath(plan.patientID), plan);
            // The file index is the variant, so neighbouring images of one study show the bone at
            // different places.
            for (int i = 0; i < made.files.size(); ++i)
                paintPhantom(made.files[i], i);
            std::printf("%s: %d objects\n", s.id, made.objectCount());
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
