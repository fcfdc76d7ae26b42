#pragma once
// Retiring the original study in the archive, by an update of the archive's study table
// on each SQL server or by a private DICOM request to the archive node, and the
// original-study window's Delete Study and Update Study buttons (frmOriginal members).
#include <QString>

class QWidget;
class StudyForm;

namespace mnuMain {

// Whether some loaded study window other than `except` holds images that were not sent.
// Such images exist only in memory: the original study must not be retired meanwhile.
bool OtherWindowsHoldUnsentImages(const StudyForm *except);

// Whether a new study that was just sent completes the split: the original-study window is
// loaded, holds no image any more, and no study window holds unsent images.
bool OriginalDueForRetire();
// When the original-study window is empty but other windows still hold unsent images, says
// in the status bar that the retire waits for them.
void ShowRetireWaiting();

// The SQL connection string for one server and the retire statement for one study.
QString RetireConnectionString(const QString &server);
QString RetireStatement(const QString &studyUID);

// Retires the study: with DirectSQL 1 the statement on every server of SQLServerIPs (each
// with its own connection through SqlConn, opened before and closed after), otherwise the
// retire request to the archive node. The network work runs off the user-interface thread
// while the status (on `statusWindow`) names the server being worked on. Raises AppError
// on the first failure (servers updated before it stay updated; the description then says
// per server what was done, what failed and what was not tried), for a study UID that is
// not a valid UID, and when no server holds the study.
void RetireStudy(const QString &studyUID, QWidget *statusWindow = nullptr);

} // namespace mnuMain
