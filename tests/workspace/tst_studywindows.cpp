// The study windows: their load and labels, layout, caption, sex filter, select-all,
// filling from an image, the empty-window test, the closing question, and the text
// overlays drawn over the images.
#include "TestImages.h"
#include "TestSupport.h"

#include "dicom/DicomViewer.h"
#include "dicom/ObjectDisposal.h"
#include "frame/mnuMain.h"
#include "workspace/StudyOps.h"
#include "workspace/frmOriginal.h"
#include "workspace/frmStudy.h"
#include "workspace/mnuLabels.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QMutex>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace TestSupport;
using TestImages::Elements;
// Drives the two study window kinds, frmStudy and the single frmOriginal, through Qt Test
// data-driven slots; each test builds a fresh label database folder with LabelFolder before
// creating a window through makeForm. Each LabelFolder resets the shared application state reached
// through mnuMain::State(), and cleanup deletes every window StudyForm::LoadedForms() still lists.
// A MessageBoxes object captures message boxes: tests read its recorded calls and queue answers to
// steer the closing question. Images come from TestImages::make and are added to a window's viewer
// before FillFields, EmptyStudyOpen or a close is exercised, while mnuLabels::SetLabels is checked
// on a bare image. The metatype declaration lets Elements serve as a QTest data column.
Q_DECLARE_METATYPE(Elements)

namespace {
// A program folder with the label database, an optional SQL change to it, and the state
// pointed at it.
struct LabelFolder {
    // Sets ok only when the language database was installed and, if sql is given, sqlite3 ran it
    // on language.mdb and exited with code 0; the state is pointed at the folder either way, so
    // each test must check ok itself.
    explicit LabelFolder(const QString &language = QStringLiteral("English"), const QString &sql = QString()) {
        ok = folder.installLanguageDb();
        if (ok && !sql.isEmpty()) {
            QProcess sqlite;
            // The SQL is passed as a second argument, so sqlite3 runs it against the file and
            // quits; if the tool cannot start, waitForFinished returns false and ok stays false.
            sqlite.start(QStringLiteral("sqlite3"), {folder.file(QStringLiteral("language.mdb")), sql});
            ok = sqlite.waitForFinished() && sqlite.exitCode() == 0;
        }
        // The state is reset before the language, connection and grid label are set, so nothing
        // from an earlier test carries over.
        mnuMain::ResetState();
        auto &s = mnuMain::State();
        s.Language = language;
        s.LangConnection.ConnectionString = mnuMain::LabelConnectionString(folder.path());
        // labelsFollowTheLanguage expects lblStudy_8 to show this grid label with a colon, and
        // descriptionLabelWithoutColumnHeader clears it to see the design caption kept instead.
        s.GridLabels[8] = language == QLatin1String("Deutsch") ? QStringLiteral("Studienbeschreibung")
                                                               : QStringLiteral("Study description");
    }
    // Reads the error log as Latin-1 and splits it on CRLF, dropping empty pieces, so a trailing
    // line break adds no entry.
    QStringList logLines() const {
        return QString::fromLatin1(folder.readFile(QStringLiteral("Log/Error.txt")))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Holds the program folder whose path the label connection string is built from.
    ProgramFolder folder;
    bool ok = false;
};

// The original window is obtained through frmOriginal::Load, the path later tests check with
// frmOriginal::Instance(), while frmStudy is built directly; either way the caller owns the
// result.
std::unique_ptr<StudyForm> makeForm(const QString &kind) {
    if (kind == QLatin1String("frmOriginal"))
        return std::unique_ptr<StudyForm>(frmOriginal::Load());
    return std::make_unique<frmStudy>();
}

// Sends a synthetic FocusIn straight to the widget, so its focus handling runs without a shown or
// active window.
void focusIn(QWidget *w) {
    QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &event);
}

// Renders each overlay label as text@top/alignment and joins them with " | "; for example an ID
// label P1 at top 60 with alignment 0 becomes P1@60/0.
QString overlayTexts(const ViewerImage &image) {
    QStringList texts;
    for (const OverlayLabel &l : image.OverlayLabels().labels())
        texts << QStringLiteral("%1@%2/%3").arg(l.OverlayText()).arg(l.OverlayTop()).arg(l.OverlayAlignment());
    return texts.join(QStringLiteral(" | "));
}
} // namespace

// Each private slot is a test; a slot ending in _data fills the table that its same-named test
// reads with QFETCH, one run per row.
class TestStudyWindows : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and every data row, so a window left open by a refused close never
    // reaches the next row.
    void cleanup() {
        // Windows a test left open (closing may be refused on purpose).
        for (StudyForm *form : StudyForm::LoadedForms())
            delete form;
    }

    // ---- load and labels -------------------------------------------------------------

    void labelsFollowTheLanguage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("labels"); // lblStudy_0 .. lblStudy_10
        // The expected caption of cmdSend, which differs between the two window kinds.
        QTest::addColumn<QString>("send");
        const QStringList english{"Study date:",   "Patient ID:",       "Date of birth:",          "First name:",
                                  "Last name:",    "Sex:",              "Study comment:",          "Accession number:",
                                  "Study description:", "Image count:", "Middle name:"};
        const QStringList german{"Studiendatum:",     "Patienten-ID:",   "Geburtsdatum:",         "Vorname:",
                                 "Nachname:",         "Geschlecht:",     "Studienkommentar:",     "Auftragsnummer:",
                                 "Studienbeschreibung:", "Bildanzahl:",  "Zweiter Vorname:"};
        // In the rows-missing case the rows for lblStudy_3 and lblStudy_10 are deleted, so those
        // two labels are expected to keep their design captions, spelled with a capital N, while
        // the rest still follow English.
        QStringList missing = english;
        missing[3] = "First Name:";
        missing[10] = "Middle Name:";
        const QString dropRows = "DELETE FROM tblComponents WHERE ComponentName IN ('lblStudy_3','lblStudy_10');";
        for (const char *kind : {"frmStudy", "frmOriginal"}) {
            // On the original window the send button reads as an update button, in each language.
            const bool original = QByteArray(kind) == "frmOriginal";
            QTest::addRow("%s English", kind) << kind << "English" << "" << english
                                              << (original ? "Update Study" : "Send Study");
            QTest::addRow("%s Deutsch", kind) << kind << "Deutsch" << "" << german
                                              << (original ? "Studie aktualisieren" : "Studie senden");
            QTest::addRow("%s rows missing", kind) << kind << "English" << dropRows << missing
                                                   << (original ? "Update Study" : "Send Study");
        }
    }
    void labelsFollowTheLanguage() {
        QFETCH(QString, kind);
        QFETCH(QString, language);
        QFETCH(QString, sql);
        QFETCH(QStringList, labels);
        QFETCH(QString, send);
        // The folder is built before the form, since loading the form reads its labels through the
        // connection LabelFolder set up.
        LabelFolder folder(language, sql);
        QVERIFY(folder.ok);
        MessageBoxes boxes;
        auto form = makeForm(kind);
        // Indices 0 to 10 cover all eleven study labels, matching the eleven entries of each
        // expected list.
        for (int i = 0; i <= 10; ++i) {
            auto *label = form->findChild<QLabel *>(QStringLiteral("lblStudy_%1").arg(i));
            QVERIFY(label);
            QCOMPARE(label->text(), labels.at(i));
            // Readable: the label is as wide as its text.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(label->text()));
        }
        QCOMPARE(form->cmdSend->text(), send);
        // A newly loaded form's birth date picker starts with no value.
        QVERIFY(form->dtpBirth->isNull());
        if (auto *original = qobject_cast<frmOriginal *>(form.get())) {
            QVERIFY(!original->cmdBIN->isHidden());
            QCOMPARE(original->cmdBIN->text(), language == "Deutsch" ? QString("Studie löschen") : QString("Delete Study"));
            QCOMPARE(original->cmdMore->text(), language == "Deutsch" ? QString("Weitere") : QString("More"));
            // The original window's design values: count 0, number -1, scroll bar at 0, and its
            // timer stopped with a 12000 ms interval.
            QCOMPARE(original->txtCount->text(), QString("0"));
            QCOMPARE(original->txtNum->text(), QString("-1"));
            QCOMPARE(original->ScrBar->value(), 0);
            QVERIFY(!original->tmrKill->isActive());
            QCOMPARE(original->tmrKill->interval(), 12000);
        }
        // Even with label rows deleted no message box appears, so a missing row is not treated as
        // an error.
        QVERIFY(boxes.calls.isEmpty());
        // The label connection is expected to be closed once loading finishes.
        QCOMPARE(mnuMain::State().LangConnection.State(), AdoState::adStateClosed);
    }

    // Before the search window has labelled its columns, the study description keeps
    // its design caption instead of a bare ":".
    void descriptionLabelWithoutColumnHeader() {
        LabelFolder folder;
        // Clearing the grid label after LabelFolder set it stands for the search window not having
        // labelled its columns yet.
        mnuMain::State().GridLabels[8].clear();
        MessageBoxes boxes;
        frmStudy form;
        // With no grid header the caption is the design one, with a capital D, not the English
        // database entry.
        QCOMPARE(form.lblStudy[8]->text(), QString("Study Description:"));
    }

    // A label row without a value stops the relabelling: one box, one log line, the
    // labels after it keep their design captions and the original's Delete button stays
    // hidden.
    void loadFailureKeepsDesignCaptions_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("frmStudy") << "frmStudy";
        QTest::newRow("frmOriginal") << "frmOriginal";
    }
    void loadFailureKeepsDesignCaptions() {
        QFETCH(QString, kind);
        // Setting lblStudy_5's English value to NULL leaves that row without a value; lblStudy_4
        // still gets its database text while lblStudy_10 keeps its design caption, showing the
        // relabelling stopped at that row.
        LabelFolder folder(QStringLiteral("English"), "UPDATE tblComponents SET EnglishValue = NULL WHERE ComponentName = 'lblStudy_5';");
        QVERIFY(folder.ok);
        MessageBoxes boxes;
        auto form = makeForm(kind);
        QCOMPARE(form->lblStudy[4]->text(), QString("Last name:"));
        QCOMPARE(form->lblStudy[5]->text(), QString("Sex:"));
        QCOMPARE(form->lblStudy[6]->text(), QString("Study comment:"));
        QCOMPARE(form->lblStudy[10]->text(), QString("Middle Name:"));
        // Exactly one critical box and one log line ending in " - FormLoad" report the failure.
        QCOMPARE(boxes.calls.size(), 1);
        QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbCritical);
        const QStringList lines = folder.logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QStringLiteral(" - FormLoad")));
        // Only the original's log line names its window; after the failed load its Delete button
        // is hidden, whereas labelsFollowTheLanguage expects it shown after a good load.
        if (auto *original = qobject_cast<frmOriginal *>(form.get())) {
            QVERIFY(original->cmdBIN->isHidden());
            QVERIFY(lines[0].contains(QStringLiteral("Vantrel: Original Study")));
        }
        // Both the connection and the recordset end up closed even though loading failed.
        QCOMPARE(mnuMain::State().LangConnection.State(), AdoState::adStateClosed);
        QCOMPARE(mnuMain::State().LabelRecordset.State(), AdoState::adStateClosed);
    }

    // ---- layout ----------------------------------------------------------------------

    // Four rows of fields, each label above its field, nothing in the panel overlapping,
    // every control named.
    void fieldsStandInFourRows_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("language");
        for (const char *kind : {"frmStudy", "frmOriginal"})
            for (const char *language : {"English", "Deutsch"})
                QTest::addRow("%s %s", kind, language) << kind << language;
    }
    void fieldsStandInFourRows() {
        QFETCH(QString, kind);
        QFETCH(QString, language);
        LabelFolder folder(language);
        QVERIFY(folder.ok);
        MessageBoxes boxes;
        auto form = makeForm(kind);
        // The window's object name equals the kind string used to pick it.
        QCOMPARE(form->objectName(), kind);
        // Rows run top to bottom and fields left to right; the fourth row has only two fields.
        const QList<QList<QWidget *>> rows{
            {form->txtStudyDate, form->txtPatID, form->dtpBirth},
            {form->txtPatSurename, form->txtPatName, form->txtMiddleName},
            {form->txtAccNum, form->txtStuDesc, form->txtSex},
            {form->txtComment, form->txtCount}};
        // previousTop starts at -1, so the first row passes the rising-top check at any top of 0
        // or more.
        int previousTop = -1;
        for (const auto &row : rows) {
            const int top = row.first()->y();
            QVERIFY(top > previousTop);
            previousTop = top;
            // previousRight is reset to -1 for each row, so the first field may start at x 0 and
            // each later one must start right of the one before.
            int previousRight = -1;
            for (QWidget *field : row) {
                QCOMPARE(field->y(), top);
                QVERIFY2(field->x() > previousRight, qPrintable(field->objectName()));
                // QRect::right() is left + width - 1, so a field starting at previousRight + 1
                // touches its neighbour without overlapping.
                previousRight = field->geometry().right();
                QCOMPARE(field->parentWidget(), form->fraFields);
                QVERIFY(form->fraFields->rect().contains(field->geometry()));
            }
        }
        // Each label's buddy is its field; label bottom + 1 equal to the field's y means the label
        // sits directly on top with no gap, since bottom() is y + height - 1.
        for (int i = 0; i <= 10; ++i) {
            QLabel *label = form->lblStudy[static_cast<size_t>(i)];
            QWidget *field = label->buddy();
            QVERIFY(field);
            QCOMPARE(label->geometry().bottom() + 1, field->y());
            QVERIFY(form->fraFields->rect().contains(label->geometry()));
        }
        // Nothing shown in the panel overlaps anything else, except the original's receive
        // status line, which lies over the comment field while a study arrives.
        QList<QWidget *> shown;
        // Only direct children of fraFields count; hidden ones and txtRecState are left out of the
        // overlap check.
        for (QWidget *w : form->fraFields->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden() && w->objectName() != "txtRecState")
                shown << w;
        // Each pair is tested once, with a < b, and the failure message names both widgets.
        for (int a = 0; a < shown.size(); ++a)
            for (int b = a + 1; b < shown.size(); ++b)
                QVERIFY2(!shown[a]->geometry().intersects(shown[b]->geometry()),
                         qPrintable(shown[a]->objectName() + " / " + shown[b]->objectName()));
        // The send button stands to the right of the birth date picker.
        QVERIFY(form->cmdSend->x() > form->dtpBirth->geometry().right());
        // The date and the button captions are shown whole.
        QVERIFY(form->dtpBirth->sizeHint().width() <= form->dtpBirth->width());
        QList<WrapButton *> buttons{form->cmdSend};
        if (auto *original = qobject_cast<frmOriginal *>(form.get()))
            buttons << original->cmdMore << original->cmdBIN;
        // CaptionRect is the room the button gives its text; the centred, word-wrapped bounding
        // rectangle of the text in CaptionFont must fit inside it, and the font may not fall below
        // 7 points.
        for (WrapButton *button : buttons) {
            const QRect room = button->CaptionRect();
            const QRect needed = QFontMetrics(button->CaptionFont())
                                     .boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, button->text());
            QVERIFY2(room.contains(needed), qPrintable(button->text()));
            QVERIFY(button->CaptionFont().pointSizeF() >= 7);
        }
        // cmdTo starts one pixel past cmdSend's right(), so the two buttons touch.
        QCOMPARE(form->cmdTo->x(), form->cmdSend->geometry().right() + 1);
        QCOMPARE(form->cmdSend->nextInFocusChain(), form->cmdTo); // Tab: Send Study, then Send-to
        QCOMPARE(form->cmdTo->width(), 16);
        QCOMPARE(form->cmdSend->height(), 79);
        QVERIFY(form->dcmPRs->isHidden());
        QVERIFY(form->txtNum->isHidden());
        QVERIFY(!form->txtCount->isEnabled());
        // Each control is found by its object name, including the hidden ones.
        for (const char *name : {"txtStudyDate", "txtPatID", "dtpBirth", "txtPatSurename", "txtPatName", "txtMiddleName",
                                 "txtAccNum", "txtStuDesc", "txtSex", "txtComment", "txtCount", "txtNum", "cmdSend", "cmdTo",
                                 "dcmViewer", "dcmPRs"})
            QVERIFY2(form->findChild<QWidget *>(QLatin1String(name)), name);
        if (auto *original = qobject_cast<frmOriginal *>(form.get())) {
            // The receive status line covers the comment row, with the Delete button on the same
            // line and More on the sex field's row.
            QCOMPARE(original->txtRecState->geometry(), QRect(8, 138, 310, 34));
            QCOMPARE(original->txtRecState->y(), original->txtComment->y());
            QCOMPARE(original->cmdBIN->y(), original->txtRecState->y());
            QCOMPARE(original->cmdMore->y(), original->txtSex->y());
        }
    }

    // The viewer keeps its place below the panel and follows the window's size without
    // reaching past its edges; the original's scroll bar stands at the viewer's right.
    void viewerFollowsTheWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        for (const char *kind : {"frmStudy", "frmOriginal"}) {
            QTest::addRow("%s large", kind) << kind << QSize(800, 900);
            QTest::addRow("%s design", kind) << kind << QSize(520, 640);
            // At 60 by 40 the height margins exceed the window, so px clamps the heights to 0; for
            // frmStudy, 600 - 2900 twips gives 0.
            QTest::addRow("%s tiny", kind) << kind << QSize(60, 40);
        }
    }
    void viewerFollowsTheWindow() {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        LabelFolder folder;
        MessageBoxes boxes;
        auto form = makeForm(kind);
        form->resize(size);
        form->Form_Resize(); // an unshown window gets no resize event
        // The window's own rect serves as the client area the viewer and bar must stay inside.
        const QRect viewer = form->dcmViewer->geometry();
        const QRect client = form->rect();
        // The sizes are computed in twips from the window's size and cut at its edges.
        const auto px = [](double twips) { return std::max(0, int(std::lround(twips / 15))); };
        const double W = size.width() * 15.0, H = size.height() * 15.0;
        if (kind == "frmStudy") {
            // Worked example at 800 by 900: W = 12000 and H = 13500 twips; px(11800) rounds 786.67
            // to 787, under 800 - 3 = 797, so the width is 787; px(10600) gives 707, but only 900
            // - 201 = 699 remains, so the height is 699.
            QCOMPARE(viewer.topLeft(), QPoint(3, 201));
            QCOMPARE(viewer.width(), std::min(px(W - 200), size.width() - 3));
            QCOMPARE(viewer.height(), std::min(px(H - 2900), std::max(0, size.height() - 201)));
        } else {
            auto *original = static_cast<frmOriginal *>(form.get());
            // At the 520 by 640 design size, W - 385 = 7415 twips gives 494 pixels, so the viewer
            // is 494 wide and the bar starts at x 494; H - 2950 = 6650 gives 443, under the 445
            // left, and the bar's 6150 gives 410.
            QCOMPARE(viewer.topLeft(), QPoint(0, 195));
            QCOMPARE(viewer.width(), std::min(px(W - 285 - 100), size.width()));
            QCOMPARE(viewer.height(), std::min(px(H - 2950), std::max(0, size.height() - 195)));
            const QRect bar = original->ScrBar->geometry();
            QCOMPARE(bar.left(), px(W - 285 - 100));
            QCOMPARE(bar.top(), viewer.top());
            QCOMPARE(bar.height(), std::min(px(H - 2950 - 500), std::max(0, size.height() - 195)));
            // The bar's 19-pixel width is checked only when the window is wider than 100 pixels.
            if (size.width() > 100)
                QCOMPARE(bar.width(), 19);
            // An empty rectangle, as at the tiny size, skips the containment check.
            QVERIFY(bar.isEmpty() || client.contains(bar));
        }
        QVERIFY(viewer.isEmpty() || client.contains(viewer));
    }

    // ---- caption, sex filter, select-all ----------------------------------------------

    void captionFollowsTheNames_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("caption");
        QTest::newRow("study names") << "frmStudy" << "DOE" << "JOHN" << "Vantrel: DOE JOHN";
        // With both names empty the caption still keeps its separating spaces: prefix, last name,
        // a space, first name.
        QTest::newRow("study empty") << "frmStudy" << "" << "" << "Vantrel:  ";
        QTest::newRow("study first only") << "frmStudy" << "" << "ANN" << "Vantrel:  ANN";
        QTest::newRow("original names") << "frmOriginal" << "ROE" << "RITA" << "Vantrel: Original - ROE RITA";
        QTest::newRow("original empty") << "frmOriginal" << "" << "" << "Vantrel: Original -  ";
    }
    void captionFollowsTheNames() {
        QFETCH(QString, kind);
        QFETCH(QString, last);
        QFETCH(QString, first);
        QFETCH(QString, caption);
        LabelFolder folder;
        MessageBoxes boxes;
        auto form = makeForm(kind);
        // The names are first set to other text so that each row's final values, even empty ones,
        // are a change the caption must follow; the middle name is set to show it never enters the
        // caption.
        form->txtPatSurename->setText(QStringLiteral("x"));
        form->txtPatName->setText(QStringLiteral("y"));
        form->txtMiddleName->setText(QStringLiteral("MIDDLE"));
        form->txtPatSurename->setText(last);
        form->txtPatName->setText(first);
        QCOMPARE(form->windowTitle(), caption);
    }

    void sexKeyFilter_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursor");
        // A typed m replaces the existing F rather than being appended, leaving one uppercase
        // letter with the caret after it; x and digits leave the text unchanged.
        QTest::newRow("m over F") << "F" << int(Qt::Key_M) << "M" << 1;
        QTest::newRow("f into empty") << "" << int(Qt::Key_F) << "F" << 1;
        QTest::newRow("O upper") << "M" << int(Qt::Key_O) << "O" << 1;
        QTest::newRow("x ignored") << "F" << int(Qt::Key_X) << "F" << 1;
        QTest::newRow("digit ignored") << "F" << int(Qt::Key_5) << "F" << 1;
        QTest::newRow("backspace deletes") << "M" << int(Qt::Key_Backspace) << "" << 0;
        // The expected F with the caret at 0 means backspace removed the leading M, so the caret
        // stood after the first character.
        QTest::newRow("backspace after caret 1") << "MF" << int(Qt::Key_Backspace) << "F" << 0;
    }
    void sexKeyFilter() {
        QFETCH(QString, before);
        QFETCH(int, key);
        QFETCH(QString, after);
        QFETCH(int, cursor);
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        form.txtSex->setText(before);
        // Only the O upper row sends an uppercase key; every other letter is sent in lower case,
        // so the uppercasing is exercised.
        const bool upper = QTest::currentDataTag() == QByteArray("O upper");
        // Backspace is sent as a key, not as a character.
        if (key == Qt::Key_Backspace)
            QTest::keyClick(form.txtSex, Qt::Key_Backspace);
        else
            QTest::keyClick(form.txtSex, char(upper ? key : QChar(key).toLower().unicode()));
        QCOMPARE(form.txtSex->text(), after);
        QCOMPARE(form.txtSex->cursorPosition(), cursor);
    }

    void fieldsSelectAllOnFocus_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("frmStudy") << "frmStudy";
        QTest::newRow("frmOriginal") << "frmOriginal";
    }
    void fieldsSelectAllOnFocus() {
        QFETCH(QString, kind);
        LabelFolder folder;
        MessageBoxes boxes;
        auto form = makeForm(kind);
        for (QLineEdit *field : {form->txtStudyDate, form->txtPatID, form->txtPatName, form->txtPatSurename,
                                 form->txtAccNum, form->txtStuDesc, form->txtComment, form->txtSex, form->txtMiddleName}) {
            field->setText(QStringLiteral("AB"));
            // Deselecting first makes sure any selection seen afterwards comes from the focus
            // handling.
            field->deselect();
            focusIn(field);
            // The middle name field is the only one of the nine that does not select its text on
            // focus.
            const bool selects = field != form->txtMiddleName;
            QCOMPARE(field->selectedText(), selects ? QStringLiteral("AB") : QString());
        }
    }

    // Clicking into a field also selects its whole text, so typing replaces it.
    void clickSelectsWholeText() {
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        // The window is shown, exposed and activated so the mouse click reaches a real on-screen
        // widget.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.txtPatSurename->setText(QStringLiteral("Mueller"));
        QTest::mouseClick(form.txtPatSurename, Qt::LeftButton, {}, QPoint(5, 5));
        // QTRY_COMPARE waits, since the selection may appear only after further events are
        // processed.
        QTRY_COMPARE(form.txtPatSurename->selectedText(), QStringLiteral("Mueller"));
        // Typing over the selection replaces the whole name.
        QTest::keyClicks(form.txtPatSurename, QStringLiteral("Neumann"));
        QCOMPARE(form.txtPatSurename->text(), QStringLiteral("Neumann"));
    }

    // A long text the program puts into a field is shown from its beginning.
    void programTextShownFromItsStart() {
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        form.txtStuDesc->setText(QStringLiteral("THORAX IN TWO PLANES AND THE LEFT HAND, FOLLOW-UP"));
        // A caret at 0 after setText means the field shows the start of a text too long for it.
        QCOMPARE(form.txtStuDesc->cursorPosition(), 0);
    }

    // ---- FillFields ------------------------------------------------------------------

    void fillSplitsTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("fields"); // last, first, middle
        // Names split on '^': the middle name is written only when there are exactly three parts,
        // so one, two or four parts leave the typed middle name alone, while a three-part name
        // with an empty last part empties it.
        QTest::newRow("no caret") << "DOE" << QStringList{"DOE", "", "typed"};
        QTest::newRow("two parts") << "DOE^JOHN" << QStringList{"DOE", "JOHN", "typed"};
        QTest::newRow("three parts") << "DOE^JOHN^PAUL" << QStringList{"DOE", "JOHN", "PAUL"};
        QTest::newRow("four parts") << "DOE^JOHN^PAUL^DR" << QStringList{"DOE", "JOHN", "typed"};
        QTest::newRow("one caret, empty first") << "DOE^" << QStringList{"DOE", "", "typed"};
        QTest::newRow("three parts, empty middle") << "DOE^JOHN^" << QStringList{"DOE", "JOHN", ""};
    }
    void fillSplitsTheName() {
        QFETCH(QString, name);
        QFETCH(QStringList, fields);
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        form.txtMiddleName->setText(QStringLiteral("typed")); // not one of the tested fields
        auto image = TestImages::make({{DCM_PatientName, name}});
        // The image is added to the viewer first, since FillFields leaves a window without images
        // untouched.
        form.dcmViewer->Images().Add(image);
        mnuMain::FillFields(&form, image);
        QCOMPARE(form.txtPatSurename->text(), fields[0]);
        QCOMPARE(form.txtPatName->text(), fields[1]);
        QCOMPARE(form.txtMiddleName->text(), fields[2]);
        // The caption follows the filled names: prefix, last name, a space, first name.
        QCOMPARE(form.windowTitle(), QStringLiteral("Vantrel: ") + fields[0] + " " + fields[1]);
        QVERIFY(boxes.calls.isEmpty());
    }

    void fillSetsEveryField() {
        LabelFolder folder;
        MessageBoxes boxes;
        auto *original = frmOriginal::Load();
        // keep owns the original so that it is deleted when the test ends.
        std::unique_ptr<StudyForm> keep(original);
        // The value of element (0032,4000) is expected in the comment field.
        auto first = TestImages::make({{DCM_PatientName, "ROE^RITA"},
                                       {DCM_PatientID, "P-77"},
                                       {DCM_PatientSex, "F"},
                                       {DCM_PatientBirthDate, "19610423"},
                                       {DCM_StudyDate, "20210304"},
                                       {DCM_StudyInstanceUID, "1.2.3.4.5"},
                                       {DCM_StudyDescription, "CHEST PA"},
                                       {DCM_AccessionNumber, "ACC9"},
                                       {DcmTagKey(0x0032, 0x4000), "left side marked"}});
        original->dcmViewer->Images().Add(first);
        // A second image makes the count 2, so the count comes from the viewer's total, not from
        // the filled image.
        original->dcmViewer->Images().Add(TestImages::make({{DCM_PatientName, "OTHER"}}));
        // A birth date set beforehand must be overwritten with the image's date.
        original->dtpBirth->setValue(QDate(2000, 1, 1));
        mnuMain::FillFields(original, first);
        QCOMPARE(original->txtCount->text(), QString("2"));
        // The study instance UID is kept in the study date field's Tag, while its text shows the
        // date reformatted as 2021-03-04.
        QCOMPARE(original->txtStudyDate->Tag(), QString("1.2.3.4.5"));
        QCOMPARE(original->txtStudyDate->text(), QString("2021-03-04"));
        QCOMPARE(original->txtComment->text(), QString("left side marked"));
        QCOMPARE(original->txtPatID->text(), QString("P-77"));
        QCOMPARE(original->txtStuDesc->text(), QString("CHEST PA"));
        QCOMPARE(original->txtAccNum->text(), QString("ACC9"));
        QCOMPARE(original->txtSex->text(), QString("F"));
        QCOMPARE(original->dtpBirth->Value(), QVariant(QDate(1961, 4, 23)));
        QCOMPARE(original->windowTitle(), QString("Vantrel: Original - ROE RITA"));
        QVERIFY(boxes.calls.isEmpty());
    }

    // Once one of the five tested fields holds text the window is left alone; a window
    // without images is never filled.
    void fillLeavesAFilledWindowAlone_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("patient ID") << "txtPatID";
        QTest::newRow("study date") << "txtStudyDate";
        QTest::newRow("sex") << "txtSex";
        QTest::newRow("first name") << "txtPatName";
        QTest::newRow("last name") << "txtPatSurename";
        QTest::newRow("no images") << "";
    }
    void fillLeavesAFilledWindowAlone() {
        QFETCH(QString, field);
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        auto image = TestImages::make({{DCM_PatientName, "DOE^JOHN"}, {DCM_PatientID, "P1"}, {DCM_PatientSex, "M"},
                                       {DCM_StudyDate, "20200101"}, {DCM_AccessionNumber, "A1"},
                                       {DCM_PatientBirthDate, "19500101"}});
        // In the no images row nothing is added and no field is pre-filled, so the empty viewer
        // alone must stop the fill.
        if (!field.isEmpty()) {
            form.dcmViewer->Images().Add(image);
            form.findChild<QLineEdit *>(field)->setText(QStringLiteral("kept"));
        }
        // txtCount holds "?" so that an unwanted fill would show as a changed count.
        form.txtCount->setText(QStringLiteral("?"));
        mnuMain::FillFields(&form, image);
        // txtAccNum, never pre-filled, must also stay empty, so nothing at all is written once one
        // tested field holds text.
        for (QLineEdit *f : {form.txtStudyDate, form.txtPatID, form.txtSex, form.txtPatName, form.txtPatSurename, form.txtAccNum})
            QCOMPARE(f->text(), f->objectName() == field ? QString("kept") : QString());
        QCOMPARE(form.txtCount->text(), QString("?"));
        QVERIFY(form.dtpBirth->isNull());
    }

    void fillClearsAnInvalidBirthDate_data() {
        QTest::addColumn<QString>("birth"); // "-" for absent
        QTest::newRow("absent") << "-";
        QTest::newRow("empty") << "";
        // Month 13 makes this an impossible date.
        QTest::newRow("broken") << "19611341";
        QTest::newRow("text") << "unknown";
    }
    void fillClearsAnInvalidBirthDate() {
        QFETCH(QString, birth);
        LabelFolder folder;
        MessageBoxes boxes;
        frmStudy form;
        Elements elements{{DCM_PatientName, "DOE"}};
        // "-" leaves the element out entirely, so an absent birth date is tested apart from an
        // empty one.
        if (birth != "-")
            elements.append({DCM_PatientBirthDate, birth});
        auto image = TestImages::make(elements);
        form.dcmViewer->Images().Add(image);
        // A date is set beforehand, so the test checks that the fill actively clears it, not just
        // that it leaves it empty.
        form.dtpBirth->setValue(QDate(1970, 5, 5));
        mnuMain::FillFields(&form, image);
        QVERIFY(form.dtpBirth->isNull());
        // The name is still filled, so a bad birth date stops nothing else.
        QCOMPARE(form.txtPatSurename->text(), QString("DOE"));
        QVERIFY(boxes.calls.isEmpty());
    }

    // ---- EmptyStudyOpen ----------------------------------------------------------------

    void emptyStudyOpen() {
        LabelFolder folder;
        MessageBoxes boxes;
        auto *original = frmOriginal::Load(); // empty, shown: never counts
        original->Show();
        frmStudy hidden;                      // empty but never shown: ignored
        hidden.txtNum->setText("1");
        frmStudy full;
        full.txtNum->setText("2");
        full.dcmViewer->Images().Add(TestImages::make({}));
        full.Show();
        // With the only shown window filled and the other windows not counted, no empty study is
        // reported, either for a null argument or for the full window.
        QVERIFY(!mnuMain::EmptyStudyOpen(nullptr));
        QVERIFY(!mnuMain::EmptyStudyOpen(&full));

        frmStudy empty;
        empty.txtNum->setText("3");
        empty.Show();
        QVERIFY(mnuMain::EmptyStudyOpen(nullptr));
        QVERIFY(mnuMain::EmptyStudyOpen(&full));    // another window is empty
        QVERIFY(!mnuMain::EmptyStudyOpen(&empty));  // itself does not count
        QVERIFY(!mnuMain::EmptyStudyOpen(original)); // asked for by another kind of window
        // Hiding the empty window removes it from the count again.
        empty.hide();
        QVERIFY(!mnuMain::EmptyStudyOpen(nullptr));
    }

    // ---- closing -----------------------------------------------------------------------

    void closingAsksOnlyForUnsentImages_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::addColumn<bool>("stays");
        for (const char *kind : {"frmStudy", "frmOriginal"}) {
            QTest::addRow("%s no images", kind) << kind << 0 << "" << 0 << false;
            QTest::addRow("%s sent", kind) << kind << 2 << "Send" << 0 << false;
            // A tag of send in lower case does not count as sent, so the question is still asked;
            // answering No closes.
            QTest::addRow("%s tag in other case", kind) << kind << 2 << "send" << MsgBoxResult::vbNo << false;
            QTest::addRow("%s unsent, Yes keeps it", kind) << kind << 1 << "" << MsgBoxResult::vbYes << true;
            QTest::addRow("%s unsent, No closes", kind) << kind << 1 << "" << MsgBoxResult::vbNo << false;
        }
    }
    void closingAsksOnlyForUnsentImages() {
        QFETCH(QString, kind);
        QFETCH(int, images);
        QFETCH(QString, tag);
        QFETCH(int, answer);
        QFETCH(bool, stays);
        LabelFolder folder;
        MessageBoxes boxes;
        auto &s = mnuMain::State();
        // MsgText[9] supplies the question's prompt, which is checked below.
        s.MsgText[9] = QStringLiteral("Keep the window open?");
        // WindowCount starts at 2 and OriginalOpen at true, so a close shows as a drop to 1 and,
        // for the original, as OriginalOpen turning false.
        s.WindowCount = 2;
        s.OriginalOpen = true;
        // A QPointer holds the released form, so the deferred deletion after a close can be
        // observed by the pointer turning null.
        QPointer<StudyForm> form = makeForm(kind).release();
        for (int i = 0; i < images; ++i)
            form->dcmViewer->Images().Add(TestImages::make({}));
        form->setTag(tag);
        // Only a row that expects a question queues an answer; with 0 nothing is queued and no box
        // may appear.
        if (answer)
            boxes.answers.push_back(answer);
        form->Show();
        // close() returns false when the close is refused, here by answering Yes.
        const bool closed = form->close();
        QCOMPARE(closed, !stays);
        QCOMPARE(boxes.calls.size(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(boxes.calls[0].prompt, QStringLiteral("Keep the window open?"));
            QCOMPARE(boxes.calls[0].style, MsgBoxStyle::vbYesNo | MsgBoxStyle::vbQuestion);
            QCOMPARE(boxes.calls[0].title, QStringLiteral("Vantrel"));
        }
        QCOMPARE(int(s.WindowCount), stays ? 2 : 1);
        QCOMPARE(s.OriginalOpen, kind == "frmOriginal" ? stays : true);
        // Deletion is deferred, so the posted DeferredDelete events are run before the pointer is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(form.isNull(), !stays);
        // The original's Instance is cleared only when the window really closed.
        if (kind == "frmOriginal")
            QCOMPARE(frmOriginal::Instance() == nullptr, !stays);
    }

    // Closing a window frees its images on a thread of their own, not on the user-interface
    // thread; an image that is held elsewhere too lives on, usable where it is held.
    void closingFreesImagesOffTheInterfaceThread() {
        // Both kinds run in one function, each pass with its own folder, boxes and state.
        for (const QString kind : {QStringLiteral("frmStudy"), QStringLiteral("frmOriginal")}) {
            LabelFolder folder;
            MessageBoxes boxes;
            auto &s = mnuMain::State();
            s.WindowCount = 2;
            s.OriginalOpen = true;
            QPointer<StudyForm> form = makeForm(kind).release();
            // Weak pointers observe each image's lifetime without keeping it alive.
            std::vector<std::weak_ptr<ViewerImage>> held;
            QMutex mutex;
            QList<QThread *> freedOn;
            for (int i = 0; i < 6; ++i) {
                ViewerImagePtr image = TestImages::make({}, i);
                held.push_back(image);
                // The lambda has no context object, so it runs directly on whichever thread
                // destroys the image and records that thread under the mutex.
                QObject::connect(image.get(), &QObject::destroyed, [&] {
                    QMutexLocker lock(&mutex);
                    freedOn << QThread::currentThread();
                });
                (i == 5 ? form->dcmPRs : form->dcmViewer)->Images().Add(image);
            }
            // Item(2) is the second image added, held[1], as the expiry check below shows; this
            // extra reference keeps it alive.
            ViewerImagePtr kept = form->dcmViewer->Images().Item(2);
            // The Send tag marks the images as sent, so the close asks nothing.
            form->setTag(QStringLiteral("Send"));
            form->Show();
            QVERIFY(form->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(form.isNull());
            // Waits for the background freeing to finish before the frees are counted.
            Dicom::WaitUntilFreed();
            {
                QMutexLocker lock(&mutex);
                // Five of the six images were freed, none of them on this thread.
                QCOMPARE(freedOn.size(), 5);
                for (QThread *thread : freedOn)
                    QVERIFY(thread != QThread::currentThread());
            }
            for (size_t i = 0; i < held.size(); ++i)
                QCOMPARE(held[i].expired(), i != 1);
            // The surviving image still belongs to this thread and stays usable.
            QCOMPARE(kept->thread(), QThread::currentThread());
            kept->setBorderWidth(2);
            QCOMPARE(kept->BorderWidth(), 2);
            // Dropping the last reference frees the image here on the test's thread, which brings
            // the count to six.
            kept.reset();
            QCOMPARE(freedOn.size(), 6);
            QCOMPARE(freedOn.last(), QThread::currentThread());
        }
    }

    // A new retrieve after the original was closed gets a window with its design values.
    void originalLoadsAnew() {
        LabelFolder folder;
        MessageBoxes boxes;
        auto *first = frmOriginal::Load();
        // Values changed on the first window must not show up on the second.
        first->txtPatID->setText("P1");
        first->txtCount->setText("5");
        first->ScrBar->setValue(3);
        first->Show();
        QVERIFY(first->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the close Instance is null, so the next Load builds a new window.
        QVERIFY(!frmOriginal::Instance());
        auto *second = frmOriginal::Load();
        QCOMPARE(second->txtPatID->text(), QString());
        QCOMPARE(second->txtCount->text(), QString("0"));
        QCOMPARE(second->ScrBar->value(), 0);
        // The new window shows its design caption.
        QCOMPARE(second->windowTitle(), QString("Vantrel: Original Study"));
    }

    // ---- overlays ----------------------------------------------------------------------

    void overlayLabels_data() {
        QTest::addColumn<Elements>("elements");
        QTest::addColumn<QString>("labels");
        // Each expected entry is text@top/alignment: the name at top 0 and the ID at top 60, both
        // with alignment 0, then the time and exposure values with alignment 2.
        QTest::newRow("name and ID only") << Elements{{DCM_PatientName, "DOE^JOHN"}, {DCM_PatientID, "P1"}}
                                          << "DOE JOHN@0/0 | P1@60/0";
        // An image without a name or ID still gets both labels, with empty text.
        QTest::newRow("empty name and ID") << Elements{} << "@0/0 | @60/0";
        // Trailing empty name components are dropped and the remaining caret becomes a space.
        QTest::newRow("trailing empty components") << Elements{{DCM_PatientName, "DOE^JOHN^^"}, {DCM_PatientID, "7"}}
                                                   << "DOE JOHN@0/0 | 7@60/0";
        // Series time is used ahead of study time and shown as hh:mm:ss, so 101530 becomes
        // 10:15:30.
        QTest::newRow("(0008,0031) before study time")
            << Elements{{DCM_PatientName, "A"}, {DCM_PatientID, "B"}, {DCM_SeriesTime, "101530"}, {DCM_StudyTime, "090000"}}
            << "A@0/0 | B@60/0 | 10:15:30@0/2";
        // A four-digit study time of 0900 becomes 09:00.
        QTest::newRow("study time only") << Elements{{DCM_PatientName, "A"}, {DCM_PatientID, "B"}, {DCM_StudyTime, "0900"}}
                                         << "A@0/0 | B@60/0 | 09:00@0/2";
        // Content time is used ahead of series time and keeps its fraction; mAs shows the Exposure
        // value 12, not the ExposureInuAs one, and DAP stands at top 900.
        QTest::newRow("everything")
            << Elements{{DCM_PatientName, "A"},      {DCM_PatientID, "B"},          {DCM_ContentTime, "120000.5"},
                        {DCM_SeriesTime, "1"},  {DCM_KVP, "125"},              {DCM_ExposureInuAs, "1"},
                        {DCM_Exposure, "12"},        {DCM_ImageAndFluoroscopyAreaDoseProduct, "0.0425"}}
            << "A@0/0 | B@60/0 | 12:00:00.5@0/2 | KV: 125@60/2 | mAs: 12@120/2 | DAP: 0.0425@900/2";
        // Values are shown as stored, so 70.5 stays 70.5.
        QTest::newRow("values not reformatted") << Elements{{DCM_PatientName, "A"}, {DCM_PatientID, "B"}, {DCM_KVP, "70.5"}}
                                                << "A@0/0 | B@60/0 | KV: 70.5@60/2";
    }
    void overlayLabels() {
        QFETCH(Elements, elements);
        QFETCH(QString, labels);
        auto image = TestImages::make(elements);
        mnuLabels::SetLabels(image);
        QCOMPARE(overlayTexts(*image), labels);
        mnuLabels::SetLabels(image); // a second call replaces, never doubles
        QCOMPARE(overlayTexts(*image), labels);
        // Every label has the same left position, colour, font and setting values, whatever its
        // text.
        for (const OverlayLabel &l : image->OverlayLabels().labels()) {
            QCOMPARE(l.OverlayLeft(), 0L);
            QCOMPARE(l.OverlayColour(), 0xFF00L);
            QCOMPARE(l.OverlayFontName(), QString("Arial"));
            QCOMPARE(l.OverlayFontSize(), 40.0);
            QCOMPARE(l.LabelSettingA(), 0L);
            QCOMPARE(l.LabelSettingB(), 10);
            QCOMPARE(l.LabelSettingC(), 16L);
            QVERIFY(l.LabelFlagA());
            QVERIFY(l.LabelFlagB());
        }
    }
};

QTEST_MAIN(TestStudyWindows)
#include "tst_studywindows.moc"
