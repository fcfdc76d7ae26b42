// Times the operator's work through the real windows, on a screen of real size, against
// DCMTK's tools doing the same transfer in the same run, program and tool alternating
// (interleaved pairs), medians and spread printed:
//   - retrieve: a double-click in the search result grid until the original-study window is
//     usable again (movescu + storescp of the same study),
//   - paging: PageDown on the original window's scroll bar, each page drawn,
//   - Ctrl+A, Cut and Paste of every image from the original-study window into a new-study
//     window (a click, the keys, the menu bar's Cut, Paste from the right-click menu), until
//     every tile is drawn,
//   - Send Study of that window to the archive (storescu of a study of the same size), then
//     the time after it until the window is drawn again,
//   - closing both windows,
//   - the search window filling 400 rows (findscu with the same keys).
// For every phase the longest stall of the user-interface thread (a 10 ms heartbeat timer)
// is printed; each pair is one retrieve-split-send-close cycle in one process, with the
// resident memory at its peak and after the close against the study's bytes.
// What is timed is checked: every object arrived, was moved, stored by the archive, and
// tiles of a real size were drawn.
//
//   bench_windows [--pairs N] [image counts ...]      default: 5 pairs of 1000 and 2000
// Without a display it runs itself again under xvfb-run with a 1920x1080 screen.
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

#if __has_include("dicom/ObjectDisposal.h")
#include "dicom/ObjectDisposal.h"
#define WAIT_UNTIL_FREED() Dicom::WaitUntilFreed()
#define GIVE_LARGE_BLOCKS_BACK() Dicom::GiveLargeBlocksBack()
#else
#define WAIT_UNTIL_FREED() (void)0
#define GIVE_LARGE_BLOCKS_BACK() (void)0
#endif

#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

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
    }
    // The longest gap so far, the end of the phase included.
    double longestMs()
    {
        tick();
        return longest_ / 1e6;
    }
    void resetPeak() { peakKiB_ = rssKiB(); }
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

// Lets events run until the viewer made no new tile picture for 100 ms; returns the
// milliseconds until its last new picture.
qint64 untilDrawn(const QElapsedTimer &t, const DicomViewer *viewer)
{
    qint64 drawn = t.elapsed();
    for (int made = -1; made != viewer->PicturesMade() || t.elapsed() - drawn < 100;) {
        if (made != viewer->PicturesMade()) {
            made = viewer->PicturesMade();
            drawn = t.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return drawn;
}

[[noreturn]] void fail(const QString &what) { throw Failure(qPrintable(what)); }

frmStudy *emptyNewStudyWindow()
{
    for (StudyForm *form : StudyForm::LoadedForms())
        if (auto *study = qobject_cast<frmStudy *>(form); study && study->dcmViewer->Images().Count() == 0) return study;
    return nullptr;
}

// Where a key goes: the focus widget, or `fallback` when no window of the program is active.
QWidget *keyTarget(QWidget *fallback)
{
    QWidget *w = QApplication::focusWidget();
    return w ? w : fallback;
}

void click(DicomViewer *viewer, const QPoint &at, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(viewer, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(viewer, Qt::LeftButton, modifiers, at);
}

double mb(long kib) { return kib / 1024.0; }

// The archive's study with that UID is deleted (nothing when it has none).
void deleteStudy(const ArchiveFixture &archive, const QString &studyUID)
{
    const QJsonValue found = archive.restJson(QStringLiteral("POST"), QStringLiteral("/tools/lookup"), studyUID.toLatin1());
    for (const QJsonValue &hit : found.toArray())
        if (hit.toObject().value(QStringLiteral("Type")).toString() == QLatin1String("Study"))
            archive.rest(QStringLiteral("DELETE"), QStringLiteral("/studies/") + hit.toObject().value(QStringLiteral("ID")).toString());
}

// Figures of one kind, one value per pair.
struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        if (values.empty()) return NAN;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
};

// Every figure of one image count, by name, in the order first added.
struct Table {
    std::vector<std::string> order;
    std::map<std::string, Series> series;
    void add(const std::string &name, double v)
    {
        if (!series.count(name)) order.push_back(name);
        series[name].add(v);
    }
    const Series &operator[](const std::string &name) const { return series.at(name); }
};

void printSeries(const char *label, const Series &s, const char *unit)
{
    std::printf("  %-34s median %9.3f %-3s [min %9.3f  max %9.3f]  n=%zu\n", label, s.median(), unit, s.min(), s.max(),
                s.values.size());
}

// Ratios of program to tool within each pair, their median and spread.
Series ratios(const Series &ours, const Series &tool)
{
    Series r;
    for (size_t i = 0; i < std::min(ours.values.size(), tool.values.size()); ++i) r.add(ours.values[i] / tool.values[i]);
    return r;
}

struct Session {
    TestSupport::ProgramFolder folder;
    TestSupport::MessageBoxes boxes;
    frmMain *main = nullptr;

    explicit Session(const ArchiveFixture &archive)
    {
        if (!folder.installLanguageDb()) fail(QStringLiteral("no label database"));
        folder.writeFile(QStringLiteral("Settings.ini"), archive.settingsIni());
        mnuMain::ResetState();
        main = frmMain::Load();
        main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        main->showMaximized();
        if (!QTest::qWaitForWindowExposed(main)) fail(QStringLiteral("the main window was not shown"));
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main)) std::printf("  (the main window did not become active)\n");
    }
    ~Session()
    {
        for (StudyForm *form : StudyForm::LoadedForms()) {
            form->setTag(QStringLiteral("Send"));
            if (form->subWindow()) delete form->subWindow();
            else delete form;
        }
        frmMain::Unload();
        WAIT_UNTIL_FREED();
    }
};

// One retrieve-split-send-close cycle of the program: the phases' seconds and stalls.
void programCycle(const ArchiveFixture &archive, Session &session, const MadeStudy &study, int n,
                  const QString &patientID, Heartbeat &heartbeat, Table &table, qint64 bytes)
{
    frmMain *main = session.main;
    session.boxes.calls.clear();
    frmSearch *search = frmSearch::Load();
    search->Show();
    search->txtPatID->setText(patientID);
    search->cmdSearch->click();
    if (search->grid1->Rows() != 1 || search->grid1->CellTextAt(1, 3) != patientID)
        fail(QStringLiteral("the search did not find the study"));
    QCoreApplication::processEvents();

    const long cycleBaseKiB = rssKiB();
    heartbeat.resetPeak();
    // Retrieve: double-click until the original-study window is usable.
    heartbeat.reset();
    QElapsedTimer t;
    t.start();
    search->grid1_DblClick(1, 3);
    frmOriginal *original = frmOriginal::Instance();
    if (!original || !waitUntil([original] { return original->isEnabled(); }, 600000)) fail(QStringLiteral("the retrieve did not end"));
    table.add("retrieve s", t.elapsed() / 1000.0);
    table.add("retrieve stall ms", heartbeat.longestMs());
    if (original->dcmViewer->Images().Count() != n) fail(QStringLiteral("the retrieve did not bring every image"));
    if (original->dcmViewer->TileRect(1).width() < 32) fail(QStringLiteral("the original window's tiles are too small to draw"));

    // Paging through the original with the scroll bar.
    original->ScrBar->setFocus();
    heartbeat.reset();
    t.restart();
    const int madeBefore = original->dcmViewer->PicturesMade();
    for (int k = 0; k < 10; ++k) {
        QTest::keyClick(keyTarget(original->ScrBar), Qt::Key_PageDown);
        untilDrawn(t, original->dcmViewer);
    }
    table.add("paging s", t.elapsed() / 1000.0);
    table.add("paging stall ms", heartbeat.longestMs());
    if (original->dcmViewer->PicturesMade() == madeBefore) fail(QStringLiteral("paging drew nothing"));

    // Ctrl+A and Cut in the original, Paste in an empty new-study window.
    frmStudy *target = emptyNewStudyWindow();
    if (!target) fail(QStringLiteral("no empty new-study window"));
    QCoreApplication::processEvents();
    click(original->dcmViewer, original->dcmViewer->TileRect(original->dcmViewer->FirstShownIndex()).center());
    heartbeat.reset();
    t.restart();
    QTest::keyClick(keyTarget(original->dcmViewer), Qt::Key_A, Qt::ControlModifier);
    table.add("Ctrl+A stall ms", heartbeat.longestMs());
    if (!main->mnuCut->isEnabled()) fail(QStringLiteral("Cut is not enabled"));
    heartbeat.reset();
    main->mnuCut->trigger();
    untilDrawn(t, original->dcmViewer);
    table.add("cut stall ms", heartbeat.longestMs());
    // The operator gives the new study the whole frame, so its tiles are of a size to draw.
    target->subWindow()->showMaximized();
    QCoreApplication::processEvents();
    bool pasted = false;
    mnuMain::SetPopupMenuHandler([main, &pasted](QMenu *) {
        if (!main->mnuPaste->isEnabled()) return;
        main->mnuPaste->trigger();
        pasted = true;
    });
    heartbeat.reset();
    t.restart();
    const QPoint beside(target->dcmViewer->width() - 3, target->dcmViewer->height() - 3);
    QTest::mousePress(target->dcmViewer, Qt::RightButton, {}, beside);
    QTest::mouseRelease(target->dcmViewer, Qt::RightButton, {}, beside);
    mnuMain::SetPopupMenuHandler({});
    if (!pasted) fail(QStringLiteral("Paste is not enabled"));
    table.add("paste s", untilDrawn(t, target->dcmViewer) / 1000.0);
    table.add("paste stall ms", heartbeat.longestMs());
    if (target->dcmViewer->Images().Count() != n) fail(QStringLiteral("the paste did not move every image"));
    // Tiles too small for a picture show the "cannot show" text instead; either is drawn.
    const QRect tile = target->dcmViewer->TileRect(1);
    if (tile.width() < 1 || tile.height() < 1) fail(QStringLiteral("the new-study window's tiles have no size"));
    table.add("new-study tile px", tile.width());
    table.add("new-study pictures made", target->dcmViewer->PicturesMade());

    // Send Study, then the window drawn again.
    SendSupport::fill(target);
    QCoreApplication::processEvents();
    heartbeat.reset();
    t.restart();
    target->cmdSend->click();
    table.add("send s", t.elapsed() / 1000.0);
    table.add("send stall ms", heartbeat.longestMs());
    if (target->Tag() != QLatin1String("Send")) fail(QStringLiteral("Send Study did not end as sent"));
    for (const MsgBoxCall &box : session.boxes.calls)
        std::printf("    message box: %s\n", qPrintable(box.prompt.simplified()));
    const QString sentUID = target->dcmViewer->Images().Item(1)->StudyUID().toString();
    heartbeat.reset();
    t.restart();
    untilDrawn(t, target->dcmViewer);
    table.add("after the send stall ms", heartbeat.longestMs());

    // Close both windows (the original asks nothing once its images are gone).
    QMdiSubWindow *targetFrame = target->subWindow();
    QMdiSubWindow *originalFrame = original->subWindow();
    heartbeat.reset();
    t.restart();
    targetFrame->close();
    originalFrame->close();
    waitUntil([] { return !frmOriginal::Instance(); }, 10000);
    const qint64 closed = t.elapsed();
    QCoreApplication::processEvents();
    table.add("close s", closed / 1000.0);
    table.add("close stall ms", heartbeat.longestMs());
    const long peakKiB = heartbeat.peakKiB();
    WAIT_UNTIL_FREED();
    QCoreApplication::processEvents();
    const long afterKiB = rssKiB();
    table.add("peak RSS / study bytes", peakKiB * 1024.0 / double(bytes));
    table.add("peak growth / study bytes", (peakKiB - cycleBaseKiB) * 1024.0 / double(bytes));
    table.add("RSS after close MB", mb(afterKiB));
    table.add("RSS before retrieve MB", mb(cycleBaseKiB));

    const int stored = int(archive.instanceUIDsOfStudy(sentUID).size());
    if (stored != n) fail(QStringLiteral("the archive holds %1 of %2 objects sent").arg(stored).arg(n));
    deleteStudy(archive, sentUID);
    // A new-study window for the next cycle.
    if (!emptyNewStudyWindow()) main->NewStudyForm();
}

void runCount(const ArchiveFixture &archive, const QString &work, int n, int pairs, Heartbeat &heartbeat)
{
    const QString dir = work + QStringLiteral("/%1").arg(n);
    const QString patientID = QStringLiteral("BENCH-%1").arg(n);
    std::printf("\n%d images: making the studies ...\n", n);
    std::fflush(stdout);
    const MadeStudy study = makeImages(dir + QStringLiteral("/study"), n, patientID);
    const MadeStudy other = makeImages(dir + QStringLiteral("/other"), n, patientID + QStringLiteral("-S"));
    const qint64 bytes = bytesOnDisk(study.files);
    archive.clear();
    runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, study.files));

    Table table;
    Session session(archive);
    for (int pair = 0; pair < pairs; ++pair) {
        // The tools first in even pairs, the program first in odd ones.
        const auto tools = [&] {
            table.add("movescu+storescp s", movescuStudy(archive, study.studyUID, dir + QStringLiteral("/moved%1").arg(pair)));
            QDir(dir + QStringLiteral("/moved%1").arg(pair)).removeRecursively();
            deleteStudy(archive, other.studyUID);
            table.add("storescu s", runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, other.files)));
            if (archive.instanceUIDsOfStudy(other.studyUID).size() != n) fail(QStringLiteral("storescu did not store every object"));
        };
        if (pair % 2 == 0) tools();
        programCycle(archive, session, study, n, patientID, heartbeat, table, bytes);
        if (pair % 2 == 1) tools();
        std::printf("  pair %d: retrieve %.2f s (movescu %.2f s), send %.2f s (storescu %.2f s)\n", pair + 1,
                    table["retrieve s"].values.back(), table["movescu+storescp s"].values.back(),
                    table["send s"].values.back(), table["storescu s"].values.back());
        std::fflush(stdout);
    }
    std::printf("\n%d images, %.1f MB on disk, %d pairs (medians, [min max]):\n", n, bytes / 1048576.0, pairs);
    for (const std::string &name : table.order) printSeries(name.c_str(), table[name], "");
    printSeries("ratio retrieve / movescu+storescp", ratios(table["retrieve s"], table["movescu+storescp s"]), "");
    printSeries("ratio send / storescu", ratios(table["send s"], table["storescu s"]), "");
    std::fflush(stdout);
    QDir(dir).removeRecursively();
}

// The search window filling `rows` rows, against findscu with the same keys.
void runSearch(const ArchiveFixture &archive, const QString &work, int rows, int pairs, Heartbeat &heartbeat)
{
    std::printf("\nsearch: making %d studies ...\n", rows);
    std::fflush(stdout);
    archive.clear();
    QStringList files;
    for (int i = 0; i < rows; ++i) {
        StudySpec plan;
        plan.patientID = QStringLiteral("SRCH-%1").arg(i, 4, 10, QLatin1Char('0'));
        plan.seriesSizes = {1};
        plan.colour = plan.jpeg = plan.presentationState = false;
        plan.rows = plan.columns = 16;
        files << makeStudy(work + QStringLiteral("/search/%1").arg(i), plan).files;
    }
    runTool(QStringLiteral("storescu"), storescuArgs(archive.aet, archive.host, archive.port, files));
    Session session(archive);
    frmSearch *search = frmSearch::Load();
    search->Show();
    Table table;
    const QStringList findArgs{QStringLiteral("-S"), QStringLiteral("-aet"), QStringLiteral("BENCH"), QStringLiteral("-aec"), archive.aet,
                               QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"), QStringLiteral("PatientID=SRCH*"),
                               QStringLiteral("-k"), QStringLiteral("StudyInstanceUID"), QStringLiteral("-k"), QStringLiteral("StudyDate"),
                               QStringLiteral("-k"), QStringLiteral("StudyTime"), QStringLiteral("-k"), QStringLiteral("PatientName"),
                               QStringLiteral("-k"), QStringLiteral("PatientSex"), QStringLiteral("-k"), QStringLiteral("PatientBirthDate"),
                               QStringLiteral("-k"), QStringLiteral("StudyDescription"), QStringLiteral("-k"), QStringLiteral("AccessionNumber"),
                               QStringLiteral("-k"), QStringLiteral("ModalitiesInStudy"), QStringLiteral("-q"),
                               archive.host, QString::number(archive.port)};
    for (int pair = 0; pair < pairs; ++pair) {
        const auto tool = [&] { table.add("findscu s", runTool(QStringLiteral("findscu"), findArgs)); };
        if (pair % 2 == 0) tool();
        search->txtPatID->setText(QStringLiteral("SRCH*"));
        QCoreApplication::processEvents();
        heartbeat.reset();
        QElapsedTimer t;
        t.start();
        search->cmdSearch->click();
        table.add("search window s", t.elapsed() / 1000.0);
        table.add("search stall ms", heartbeat.longestMs());
        if (search->grid1->Rows() != rows) fail(QStringLiteral("the search window shows %1 of %2 rows").arg(search->grid1->Rows()).arg(rows));
        if (pair % 2 == 1) tool();
    }
    std::printf("\nsearch window, %d rows, %d pairs (medians, [min max]):\n", rows, pairs);
    for (const std::string &name : table.order) printSeries(name.c_str(), table[name], "");
    printSeries("ratio search window / findscu", ratios(table["search window s"], table["findscu s"]), "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // A screen of real size: under a display of its own when there is none.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("VANTREL_BENCH_XVFB")) {
        setenv("VANTREL_BENCH_XVFB", "1", 1);
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::fprintf(stderr, "bench_windows: cannot run xvfb-run\n");
        return 1;
    }
    // The program's own start-up setting of the allocator.
    GIVE_LARGE_BLOCKS_BACK();
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("TCP_NODELAY", "1");
    qputenv("VANTREL_LANGUAGE_DB", VANTREL_LANGUAGE_DB);
    QApplication app(argc, argv);
    QList<int> counts;
    int pairs = 5;
    int searchRows = 400;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--pairs" && i + 1 < argc) pairs = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--search" && i + 1 < argc) searchRows = atoi(argv[++i]);
        else if (const int n = atoi(argv[i]); n > 0) counts << n;
    }
    if (counts.isEmpty()) counts = {1000, 2000};
    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("screen %dx%d, %d pairs\n", screen.width(), screen.height(), pairs);

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantrel-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "bench_windows: no work folder\n");
        return 1;
    }
    try {
        const Archive started(work.path() + QStringLiteral("/archive"));
        Heartbeat heartbeat;
        if (searchRows > 0) runSearch(started.fixture, work.path(), searchRows, pairs, heartbeat);
        for (int n : counts) runCount(started.fixture, work.path(), n, pairs, heartbeat);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_windows: %s\n", e.what());
        return 1;
    }
    std::printf("\nretrieve: seconds from the double-click until the original-study window is usable. paging: ten PageDown\n"
                "on its scroll bar, each page drawn. paste: the right click, Paste and the drawing of the new-study window\n"
                "until every tile is drawn. send: the Send Study button until it returns; after the send: until the window\n"
                "is drawn again. close: both windows. stall: the longest gap between two ticks of a 10 ms timer on the\n"
                "user-interface thread. peak RSS: the process's resident memory at its highest during the cycle; peak\n"
                "growth: above what it held before the retrieve; both against the study's bytes on disk.\n");
    return 0;
}
