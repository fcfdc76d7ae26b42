// Times the operator's work through the real windows, the code the buttons run, against
// DCMTK's tools doing the same transfer in the same run:
//   - retrieve: a double-click in the search result grid until the original-study window is
//     usable again (movescu + storescp of the same study),
//   - cut and paste of every image from the original-study window into a new-study window
//     (clicks, Ctrl+A and the menu bar's Cut and Paste),
//   - Send Study of that window to the archive (storescu of a study of the same size).
// For each the longest stall of the user-interface thread (a 10 ms heartbeat timer) and the
// resident memory against the study's size on disk are printed.
//
//   bench_windows [image counts ...]      default: 500 1000
#include "BenchSupport.h"
#include "TestSupport.h"
#include "workspace/SendSupport.h"

#include "dicom/DicomViewer.h"
#include "frame/frmMain.h"
#include "frame/mnuMain.h"
#include "search/frmSearch.h"
#include "workspace/frmOriginal.h"
#include "workspace/StudyMouse.h"
#include "workspace/frmStudy.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Bench;

namespace {

// A 10 ms timer on the user-interface thread: the longest gap between two of its ticks is
// the longest time the thread did not serve events; each tick also samples the resident
// memory.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
        reset();
    }
    void reset()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        peakKiB_ = rssKiB();
    }
    // The longest gap so far, the end of the phase included.
    double longestMs()
    {
        tick();
        return longest_ / 1e6;
    }
    long peakKiB()
    {
        tick();
        return peakKiB_;
    }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        peakKiB_ = std::max(peakKiB_, rssKiB());
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    long peakKiB_ = 0;
};

// Lets events run until the condition holds; false after the time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

[[noreturn]] void fail(const char *what) { throw Failure(what); }

frmStudy *emptyNewStudyWindow()
{
    for (StudyForm *form : StudyForm::LoadedForms())
        if (auto *study = qobject_cast<frmStudy *>(form); study && study->dcmViewer->Images().Count() == 0) return study;
    return nullptr;
}

void click(DicomViewer *viewer, const QPoint &at, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(viewer, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(viewer, Qt::LeftButton, modifiers, at);
}

struct Figures {
    int images = 0;
    double diskMB = 0;
    double retrieve = 0, movescu = 0, retrieveStallMs = 0, retrieveRssMB = 0;
    double paste = 0, pasteStallMs = 0, repaintMs = 0;
    double send = 0, storescu = 0, sendStallMs = 0, sendRssMB = 0;
};

double mb(long kib) { return kib / 1024.0; }

Figures run(const ArchiveFixture &archive, const QString &work, int n, Heartbeat &heartbeat)
{
    Figures f;
    f.images = n;
    const QString dir = work + QStringLiteral("/%1").arg(n);
    const QString patientID = QStringLiteral("BENCH-%1").arg(n);
    std::printf("\n%d images: making the studies ...\n", n);
    std::fflush(stdout);
    const MadeStudy study = makeImages(dir + QStringLiteral("/study"), n, patientID);
    const MadeStudy other = makeImages(dir + QStringLiteral("/other"), n, patientID + QStringLiteral("-S"));
    const qint64 bytes = bytesOnDisk(study.files);
    f.diskMB = bytes / 1048576.0;
    archive.clear();
    runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, study.files));
    f.movescu = movescuStudy(archive, study.studyUID, dir + QStringLiteral("/moved"));

    // A fresh program session against the archive.
    TestSupport::ProgramFolder folder;
    TestSupport::MessageBoxes boxes;
    if (!folder.installLanguageDb()) fail("no label database");
    folder.writeFile(QStringLiteral("Settings.ini"), archive.settingsIni());
    mnuMain::ResetState();
    frmMain *main = frmMain::Load();
    main->resize(1600, 1000);
    main->show();
    frmSearch *search = frmSearch::Load();
    search->Show();
    search->txtPatID->setText(patientID);
    search->cmdSearch->click();
    if (search->grid1->Rows() != 1 || search->grid1->CellTextAt(1, 3) != patientID) fail("the search did not find the study");
    QCoreApplication::processEvents();

    // Retrieve: double-click until the original-study window is usable.
    const long baseKiB = rssKiB();
    heartbeat.reset();
    QElapsedTimer t;
    t.start();
    search->grid1_DblClick(1, 3);
    frmOriginal *original = frmOriginal::Instance();
    if (!original || !waitUntil([original] { return original->isEnabled(); }, 600000)) fail("the retrieve did not end");
    f.retrieve = t.elapsed() / 1000.0;
    f.retrieveStallMs = heartbeat.longestMs();
    f.retrieveRssMB = mb(heartbeat.peakKiB() - baseKiB);
    if (original->dcmViewer->Images().Count() != n) fail("the retrieve did not bring every image");

    // Cut every image of the original and paste them into the new-study window.
    frmStudy *target = emptyNewStudyWindow();
    if (!target) fail("no empty new-study window");
    QCoreApplication::processEvents();
    heartbeat.reset();
    t.restart();
    click(original->dcmViewer, original->dcmViewer->TileRect(1).center());
    QTest::keyClick(original->dcmViewer, Qt::Key_A, Qt::ControlModifier);
    if (!main->mnuCut->isEnabled()) fail("Cut is not enabled");
    main->mnuCut->trigger();
    // A right click in the new-study window and Paste from its pop-up menu.
    bool pasted = false;
    mnuMain::SetPopupMenuHandler([main, &pasted](QMenu *) {
        if (!main->mnuPaste->isEnabled()) return;
        main->mnuPaste->trigger();
        pasted = true;
    });
    const QPoint beside(target->dcmViewer->width() - 3, target->dcmViewer->height() - 3);
    QTest::mousePress(target->dcmViewer, Qt::RightButton, {}, beside);
    QTest::mouseRelease(target->dcmViewer, Qt::RightButton, {}, beside);
    mnuMain::SetPopupMenuHandler({});
    if (!pasted) fail("Paste is not enabled");
    // The drawing of both windows, until no paint makes new tile pictures any more.
    qint64 drawn = t.elapsed();
    for (int made = -1; made != target->dcmViewer->PicturesMade() || t.elapsed() - drawn < 100;) {
        if (made != target->dcmViewer->PicturesMade()) {
            made = target->dcmViewer->PicturesMade();
            drawn = t.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    f.paste = drawn / 1000.0;
    f.pasteStallMs = heartbeat.longestMs();
    if (target->dcmViewer->Images().Count() != n) fail("the paste did not move every image");
    // A repaint of the new-study window, every tile shown before.
    constexpr int repaints = 5;
    t.restart();
    for (int k = 0; k < repaints; ++k) target->dcmViewer->repaint();
    f.repaintMs = t.nsecsElapsed() / 1e6 / repaints;

    // Send Study of the new-study window, against storescu of a study of the same size.
    f.storescu = runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, other.files));
    SendSupport::fill(target);
    const long sendBaseKiB = rssKiB();
    heartbeat.reset();
    t.restart();
    target->cmdSend->click();
    f.send = t.elapsed() / 1000.0;
    f.sendStallMs = heartbeat.longestMs();
    f.sendRssMB = mb(heartbeat.peakKiB());
    if (target->Tag() != QLatin1String("Send")) fail("Send Study did not end as sent");
    std::printf("  resident memory before the send %.0f MB\n", mb(sendBaseKiB));
    for (const MsgBoxCall &box : boxes.calls)
        std::printf("  message box: %s\n", qPrintable(box.prompt.simplified()));

    for (StudyForm *form : StudyForm::LoadedForms()) {
        form->setTag(QStringLiteral("Send"));
        if (form->subWindow()) delete form->subWindow();
        else delete form;
    }
    frmMain::Unload();
    QDir(dir).removeRecursively();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TCP_NODELAY", "1");
    qputenv("VANTREL_LANGUAGE_DB", VANTREL_LANGUAGE_DB);
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        if (const int n = atoi(argv[i]); n > 0) counts << n;
    if (counts.isEmpty()) counts = {500, 1000};

    const QString work = QStringLiteral(VANTREL_BENCH_DIR "/windows");
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QList<Figures> all;
    try {
        const Archive started(work + QStringLiteral("/archive"));
        Heartbeat heartbeat;
        for (int n : counts) {
            const Figures f = run(started.fixture, work, n, heartbeat);
            std::printf("  retrieve %.2f s (movescu+storescp %.2f s), cut and paste %.2f s, send %.2f s (storescu %.2f s)\n",
                        f.retrieve, f.movescu, f.paste, f.send, f.storescu);
            std::fflush(stdout);
            all << f;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_windows: %s (files kept in %s)\n", e.what(), qPrintable(work));
        return 1;
    }
    QDir(work).removeRecursively();

    std::printf("\n%7s %8s | %9s %8s %6s %8s %8s | %8s %8s %10s | %8s %8s %6s %8s %8s %6s\n", "images", "disk MB",
                "retrieve", "movescu", "ratio", "stall ms", "+RSS MB", "paste", "stall ms", "repaint ms", "send", "storescu",
                "ratio", "stall ms", "RSS MB", "x disk");
    for (const Figures &f : all)
        std::printf("%7d %8.1f | %9.2f %8.2f %6.2f %8.0f %8.0f | %8.2f %8.0f %10.1f | %8.2f %8.2f %6.2f %8.0f %8.0f %6.2f\n",
                    f.images, f.diskMB, f.retrieve, f.movescu, f.retrieve / f.movescu, f.retrieveStallMs, f.retrieveRssMB,
                    f.paste, f.pasteStallMs, f.repaintMs, f.send, f.storescu, f.send / f.storescu, f.sendStallMs, f.sendRssMB,
                    f.sendRssMB / f.diskMB);
    std::printf("\nretrieve: seconds from the double-click until the original-study window is usable; +RSS: the growth of\n"
                "resident memory during it. paste: the clicks, Ctrl+A, Cut, Paste and the drawing of both windows until\n"
                "every tile is drawn; "
                "repaint: one more drawing of the new-study window afterwards.\n"
                "send: the Send Study button until it returns; RSS: the peak resident memory of the process during it.\n"
                "stall: the longest gap between two ticks of a 10 ms timer on the user-interface thread.\n");
    return 0;
}
