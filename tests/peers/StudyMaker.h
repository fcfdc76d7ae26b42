#pragma once
// Generates small DICOM studies for the tests (DCMTK) and, on request, loads them into the
// archive. Default: patient "Müller^Jürgen" in ISO_IR 100, three series (2 + 2 + 1 images,
// 64 x 64, 16-bit MONOCHROME2 MR), a colour secondary capture, one JPEG lossless image and a
// presentation state made by dcmpsmk that references the first image.
#include <QDate>
#include <QString>
#include <QStringList>

struct StudySpec {
    QString patientName = QString::fromUtf8("Müller^Jürgen");
    QString patientID = QStringLiteral("VT-0001");
    QString sex = QStringLiteral("M");
    QDate birthDate = QDate(1961, 4, 12);
    QDate studyDate = QDate(2023, 11, 3);
    QString studyTime = QStringLiteral("101530");
    QString studyDescription = QStringLiteral("Knee left");
    QString accessionNumber = QStringLiteral("ACC-17");
    QString charset = QStringLiteral("ISO_IR 100"); // "", "ISO_IR 100" or "ISO_IR 192"
    QList<int> seriesSizes{2, 2, 1};   // monochrome images per series
    bool colour = true;                // one RGB secondary capture (own series)
    bool jpeg = true;                  // one JPEG lossless (process 14 SV1) MR image (own series)
    bool rle = false;                  // one RLE lossless image
    bool jpegLS = false;               // one JPEG-LS lossless image
    bool jpegLossy = false;            // one lossy JPEG (extended, 12 bit) image
    bool jpeg2000 = false;             // one JPEG 2000 object (its pixel data cannot be decoded)
    bool monochrome1 = false;          // the monochrome images as MONOCHROME1
    bool presentationState = true;     // dcmpsmk on the first image
    int rows = 64;
    int columns = 64;
};

struct MadeStudy {
    QString studyUID;
    QStringList files;        // every file, images first, the presentation state last
    QStringList imageUIDs;    // SOP Instance UIDs of the images, in file order
    QStringList seriesUIDs;   // Series Instance UID of each image, in file order
    QString prFile;           // empty without a presentation state
    QString prUID;
    int objectCount() const { return int(files.size()); }
};

// Writes the study's files into dir (created); raises AppError on failure.
MadeStudy makeStudy(const QString &dir, const StudySpec &plan = {});
