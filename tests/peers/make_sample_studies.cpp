// Writes a few sample studies (generated images, German and English names, several series,
// a presentation state) into a folder, for the demonstration archive.
//   vantrel_sample_studies <folder>
#include "peers/StudyMaker.h"
#include "platform/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
            plan.rows = plan.columns = 256;
            const MadeStudy made = makeStudy(QDir(folder).filePath(plan.patientID), plan);
            std::printf("%s: %d objects\n", s.id, made.objectCount());
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
