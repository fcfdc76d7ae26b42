#pragma once
// Helpers for the frame window tests: a label database with chosen rows, the settings
// file as key/value lines, and the smallest study window.
#include "TestSupport.h"
#include "TestImages.h"
#include "dicom/DicomViewer.h"
#include "workspace/frmStudy.h"

#include <QProcess>
#include <QStringList>

#include <tuple>
#include <vector>

namespace FrameFixture {

// One label row: key, English text, German text (a null QString is SQL NULL).
using LabelRow = std::tuple<QString, QString, QString>;

inline QString sqlText(const QString &s) {
    if (s.isNull())
        return QStringLiteral("NULL");
    QString quoted = s;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Writes language.mdb (an SQLite label database) into the program folder.
inline bool writeLabelDb(const TestSupport::ProgramFolder &folder, const std::vector<LabelRow> &rows) {
    QString sql = QStringLiteral(
        "CREATE TABLE tblComponents (ComponentName TEXT, EnglishValue TEXT, DeutschValue TEXT);");
    for (const auto &[key, en, de] : rows)
        sql += QStringLiteral("INSERT INTO tblComponents VALUES (%1, %2, %3);").arg(sqlText(key), sqlText(en), sqlText(de));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {folder.file(QStringLiteral("language.mdb")), sql});
    return sqlite.waitForFinished() && sqlite.exitCode() == 0;
}

// The lines of a file without their CR LF ends.
inline QStringList lines(const QByteArray &content) {
    QStringList out = QString::fromLatin1(content).split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The smallest study window: a new-study window with a tag and a number of generated images.
class TestStudy : public frmStudy {
public:
    explicit TestStudy(int images, const QString &tag = QString()) {
        setTag(tag);
        for (int i = 0; i < images; ++i)
            dcmViewer->Images().Add(TestImages::make({}, i, 16));
    }
};

} // namespace FrameFixture
