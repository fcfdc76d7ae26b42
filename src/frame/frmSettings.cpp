/*
 * Shows the settings dialog and writes what it edits back to Settings.ini. The dialog is a single
 * instance: Load creates it and runs Form_Load, Unload deletes it, and ShowModal wraps both around
 * a modal run. Form_Load fills the controls from the AppState after ReadSettings, and fills the
 * node grid's ten slots from the GridNodes section. The entry fields under the grid take a node
 * from a selected row, and Add, Save, Delete and Default edit the grid. Apply checks the ports,
 * writes every field and slot back, and then rebuilds the main window's Send-to menu from this
 * dialog's grid.
 */
#include "frame/frmSettings.h"

#include "frame/frmMain.h"
#include "frame/mnuError.h"
#include "frame/mnuINI.h"
#include "frame/mnuMain.h"
#include "platform/KeyFilter.h"
#include "platform/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// QPointer turns null once the dialog is deleted, so Instance then returns null and the next Load
// builds a new dialog.
QPointer<frmSettings> &instance() {
    static QPointer<frmSettings> w;
    return w;
}

const QString kSettings = QStringLiteral("Settings");
const QString kGridNodes = QStringLiteral("GridNodes");
// Ten node slots: grid rows 1 to 10 and the keys "1" to "10" of the GridNodes section.
constexpr int kSlots = 10;
} // namespace

frmSettings *frmSettings::Instance() { return instance(); }

// The instance is set only after Form_Load succeeds. If Form_Load throws, the half-loaded dialog
// is deleted and the error passes on, so the next call tries again.
frmSettings *frmSettings::Load() {
    if (!instance()) {
        auto *dialog = new frmSettings(frmMain::Instance());
        try {
            dialog->Form_Load();
        } catch (...) {
            delete dialog;
            throw;
        }
        instance() = dialog;
    }
    return instance();
}

// With no dialog, this deletes null and does nothing.
void frmSettings::Unload() { delete instance().data(); }

// The dialog is reparented with its own window flags, so it stays a dialog. It is unloaded after
// exec, so the next call reads the file again.
void frmSettings::ShowModal(QWidget *owner) {
    frmSettings *dialog = Load();
    if (owner && dialog->parentWidget() != owner)
        dialog->setParent(owner, dialog->windowFlags());
    dialog->exec();
    Unload();
}

// Only the controls are built here; their values come from Form_Load, which Load calls next.
frmSettings::frmSettings(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Vantrel: Settings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildControls();
}

// The labels use indexes 0 to 11 of lblSet and the frames use 0 to 2; ChangeLang and fieldName
// depend on those indexes.
void frmSettings::buildControls() {
    const auto field = [this](QLineEdit *&edit, const char *name) {
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    const auto label = [this](int index, const char *caption) {
        lblSet[static_cast<size_t>(index)] = new QLabel(QLatin1String(caption), this);
        lblSet[static_cast<size_t>(index)]->setObjectName(QStringLiteral("lblSet_%1").arg(index));
        return lblSet[static_cast<size_t>(index)];
    };
    const auto button = [this](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    const char *frameCaptions[] = {"Dicom Settings", "Default Settings", "Database - Server / Language"};
    for (int k = 0; k < 3; ++k) {
        fraSet[static_cast<size_t>(k)] = new QGroupBox(QLatin1String(frameCaptions[k]), this);
        fraSet[static_cast<size_t>(k)]->setObjectName(QStringLiteral("fraSet_%1").arg(k));
    }
    // A label beside its field, the field taking the rest of the row.
    const auto row = [](QGridLayout *grid, int r, int c, QLabel *l, QWidget *w) {
        // fieldName finds a field's name through this buddy link, so each field's label names it
        // in refusal messages.
        l->setBuddy(w);
        grid->addWidget(l, r, c);
        grid->addWidget(w, r, c + 1);
    };

    // The archive (default) node: shown here, changed only through the node list's Default.
    auto *defaults = new QGridLayout(fraSet[1]);
    row(defaults, 0, 0, label(3, "Alias:"), field(txtAlias, "txtAlias"));
    row(defaults, 1, 0, label(5, "Remote AET:"), field(txtAET, "txtAET"));
    row(defaults, 2, 0, label(2, "Remote Node / IP:"), field(txtNode, "txtNode"));
    row(defaults, 3, 0, label(4, "Remote Port:"), field(txtPort, "txtPort"));
    for (QLineEdit *e : {txtAlias, txtAET, txtNode, txtPort})
        e->setEnabled(false);
    defaults->setColumnStretch(1, 1);

    auto *database = new QGridLayout(fraSet[2]);
    row(database, 0, 0, label(10, "Server - IP(s):"), field(txtSQLIP, "txtSQLIP"));
    cboLanguage = new QComboBox(this);
    cboLanguage->setObjectName(QStringLiteral("cboLanguage"));
    // The line edit is editable but read-only, so setEditText can show any language text while the
    // user can only pick from the list; NoInsert keeps the list from growing.
    cboLanguage->setEditable(true);
    cboLanguage->setInsertPolicy(QComboBox::NoInsert);
    cboLanguage->lineEdit()->setReadOnly(true);
    cboLanguage->setEditText(QStringLiteral("English"));
    row(database, 1, 0, label(11, "Language:"), cboLanguage);
    chkSQLcon = new QCheckBox(QStringLiteral("Direct SQL - Server connection"), this);
    chkSQLcon->setObjectName(QStringLiteral("chkSQLcon"));
    database->addWidget(chkSQLcon, 2, 1);
    chkVEZ = new QCheckBox(QStringLiteral("Site option VEZ"), this);
    chkVEZ->setObjectName(QStringLiteral("chkVEZ"));
    database->addWidget(chkVEZ, 3, 1);
    // Windows and message texts take their language when they load, most of them at the
    // start of the program: a new language is only complete after a restart.
    lblLanguageNote = new QLabel(QStringLiteral("A new language applies from the next start of the program."), this);
    lblLanguageNote->setObjectName(QStringLiteral("lblLanguageNote"));
    lblLanguageNote->setWordWrap(true);
    database->addWidget(lblLanguageNote, 4, 0, 1, 2);
    database->setColumnStretch(1, 1);

    auto *dicom = new QGridLayout(fraSet[0]);
    row(dicom, 0, 0, label(1, "Local AET:"), field(txtAETMe, "txtAETMe"));
    row(dicom, 0, 2, label(0, "Local Port:"), field(txtPortMe, "txtPortMe"));
    gridNodes = new GridControl(this);
    gridNodes->setObjectName(QStringLiteral("gridNodes"));
    // The grid spans all four columns because each row here holds two label and field pairs.
    dicom->addWidget(gridNodes, 1, 0, 1, 4);
    row(dicom, 2, 0, label(6, "Alias:"), field(txtNodAlias, "txtNodAlias"));
    row(dicom, 2, 2, label(8, "Remote AET:"), field(txtNodAET, "txtNodAET"));
    row(dicom, 3, 0, label(7, "Remote Node / IP:"), field(txtNodIP, "txtNodIP"));
    row(dicom, 3, 2, label(9, "Remote Port:"), field(txtNodPort, "txtNodPort"));
    auto *nodeButtons = new QHBoxLayout;
    nodeButtons->addStretch(1);
    nodeButtons->addWidget(button(cmdDefault, "cmdDefault", "Default"));
    nodeButtons->addWidget(button(cmdSetAdd, "cmdSetAdd", "Add"));
    nodeButtons->addWidget(button(cmdSetEdit, "cmdSetEdit", "Save"));
    nodeButtons->addWidget(button(cmdSetDel, "cmdSetDel", "Delete"));
    dicom->addLayout(nodeButtons, 4, 0, 1, 4);
    dicom->setColumnStretch(1, 1);
    dicom->setColumnStretch(3, 1);
    // The node buttons start disabled; EnableButtons turns them on once all four entry fields hold
    // text.
    for (QPushButton *b : {cmdDefault, cmdSetAdd, cmdSetEdit, cmdSetDel})
        b->setEnabled(false);

    auto *dialogButtons = new QHBoxLayout;
    dialogButtons->addStretch(1);
    dialogButtons->addWidget(button(cmdOK, "cmdOK", "OK"));
    dialogButtons->addWidget(button(cmdCancel, "cmdCancel", "Cancel"));
    dialogButtons->addWidget(button(cmdApply, "cmdApply", "Apply"));
    // Apply starts disabled; any change handler below turns it on.
    cmdApply->setEnabled(false);
    // Enter presses Cancel: nothing is saved by accident.
    cmdCancel->setDefault(true);

    auto *top = new QHBoxLayout;
    top->addWidget(fraSet[1], 1);
    top->addWidget(fraSet[2], 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(fraSet[0], 1);
    main->addLayout(dialogButtons);
    // The dialog's size follows the layout, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Key filters and typing limits. A program-set text is never cut.
    // Ports take five digits: 11112, the usual DICOM port, and every port up to 65535.
    KeyFilter::Install(txtPortMe, KeyFilter::DigitsOnly, 5);
    KeyFilter::Install(txtNodPort, KeyFilter::DigitsOnly, 5);
    // Fifteen characters fit the longest dotted address, 255.255.255.255.
    KeyFilter::Install(txtNodIP, KeyFilter::DigitsAndDot, 15);
    // Every key passes unchanged here, so only the 1000-character limit applies.
    KeyFilter::Install(txtSQLIP, [](int code) { return code; }, 1000);
    KeyFilter::Install(cboLanguage, KeyFilter::NothingTyped);
    // What the key filters keep out stays out however text enters a field (pasted,
    // dropped, composed). Every text goes into one line of Settings.ini, so no field takes
    // a line break, and the file keeps Latin-1 only; "|" separates the fields of a stored
    // node, so a node field cannot hold one either.
    const auto keeps = [](KeyFilter::Filter filter) {
        // A character is kept when the key filter returns it unchanged. Code 8 is refused as text
        // even where the filter lets it through as a key.
        return [filter](char32_t code) { return code != 8 && filter(int(code)) == int(code); };
    };
    const auto noSeparator = [](char32_t code) { return code != '|'; };
    // The rule key, default text and length are captured by value, because the refusal callback
    // runs long after guard returns.
    const auto guard = [this](QLineEdit *field, FieldValidator::Allowed allowed, int maxLength, const char *rule,
                              const char *ruleText) {
        const QString ruleKey = QLatin1String(rule);
        const QString ruleDefault = QString::fromUtf8(ruleText);
        FieldValidator::Install(field, std::move(allowed), maxLength,
                                [this, field, maxLength, ruleKey, ruleDefault](FieldValidator::Refusal why,
                                                                               const QString &refused) {
                                    reportRefusedText(field, why, refused, maxLength, ruleKey, ruleDefault);
                                });
    };
    guard(txtPortMe, keeps(KeyFilter::DigitsOnly), 5, "Set_TakesDigits", "This field takes only the digits 0 to 9.");
    guard(txtNodPort, keeps(KeyFilter::DigitsOnly), 5, "Set_TakesDigits", "This field takes only the digits 0 to 9.");
    guard(txtNodIP, keeps(KeyFilter::DigitsAndDot), 15, "Set_TakesAddress",
          "This field takes only digits and \".\".");
    guard(txtSQLIP, {}, 1000, "Set_TakesOneLine", "This field takes no line break.");
    // An AE title has at most 16 characters.
    constexpr int kAETitleLength = 16;
    guard(txtAETMe, {}, kAETitleLength, "Set_TakesOneLine", "This field takes no line break.");
    guard(txtNodAlias, noSeparator, 0, "Set_TakesNodeText", "This field takes no line break and no \"|\".");
    guard(txtNodAET, noSeparator, kAETitleLength, "Set_TakesNodeText", "This field takes no line break and no \"|\".");

    // Handlers. A field's change handler runs for the program's changes too.
    const auto applyOnly = [this] { EnableButtons(QStringLiteral(" "), true); };
    connect(txtAETMe, &QLineEdit::textChanged, this, applyOnly);
    connect(txtPortMe, &QLineEdit::textChanged, this, applyOnly);
    connect(txtSQLIP, &QLineEdit::textChanged, this, applyOnly);
    // activated fires only for a user's pick, not for the setEditText calls in Form_Load and
    // ChangeLang.
    connect(cboLanguage, &QComboBox::activated, this, applyOnly);
    // toggled also fires for setChecked, so Form_Load's setChecked calls enable Apply; Form_Load
    // disables it again at its end.
    connect(chkSQLcon, &QCheckBox::toggled, this, applyOnly);
    connect(chkVEZ, &QCheckBox::toggled, this, applyOnly);
    for (QLineEdit *e : {txtNodAlias, txtNodAET, txtNodIP, txtNodPort})
        connect(e, &QLineEdit::textChanged, this, [this](const QString &text) { EnableButtons(text, false); });
    connect(gridNodes, &GridControl::RowSelect, this, &frmSettings::gridNodes_RowSelect);
    connect(gridNodes, &GridControl::DblClick, this, &frmSettings::gridNodes_DblClick);
    connect(cmdDefault, &QPushButton::clicked, this, &frmSettings::cmdDefault_Click);
    connect(cmdSetAdd, &QPushButton::clicked, this, &frmSettings::cmdSetAdd_Click);
    connect(cmdSetEdit, &QPushButton::clicked, this, &frmSettings::cmdSetEdit_Click);
    connect(cmdSetDel, &QPushButton::clicked, this, &frmSettings::cmdSetDel_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmSettings::cmdApply_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmSettings::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettings::cmdCancel_Click);
}

// Column 1 holds the slot number and columns 2 to 5 hold alias, AET, host and port, in the order
// of a stored value's "|" fields.
void frmSettings::Form_Load() {
    gridNodes->SetupSwitch1(true);
    gridNodes->SetupSwitch2(false);
    gridNodes->SetupSwitch3(true);
    gridNodes->SetupSwitch4(true);
    gridNodes->SetupSwitch5(true);
    gridNodes->SetupSwitch6(true);
    gridNodes->InsertColumn(QStringLiteral("COLUMN1"), QStringLiteral("Index"), 0, -1, -1, false);
    gridNodes->InsertColumn(QStringLiteral("COLUM1.5"), QStringLiteral("Alias"), 2, -1, 140);
    gridNodes->InsertColumn(QStringLiteral("COLUMN2"), QStringLiteral("Remote AET"), 2, -1, 140);
    gridNodes->InsertColumn(QStringLiteral("COLUMN3"), QStringLiteral("Node / IP"), 2, -1, 100);
    gridNodes->InsertColumn(QStringLiteral("COLUMN4"), QStringLiteral("Port"), 2, -1, 100);

    const QString file = mnuMain::SettingsPath();
    for (int k = 1; k <= kSlots; ++k) {
        gridNodes->InsertRow();
        gridNodes->SetCell(k, 1, k);
        const QString value = mnuINI::ReadIni(kGridNodes, QString::number(k), QString(), file, 256);
        if (value.contains(QLatin1Char('|'))) {
            // A value with fewer than four fields fills what it has; the rest stays empty.
            const QStringList parts = value.split(QLatin1Char('|'));
            for (int c = 0; c < 4; ++c)
                gridNodes->SetCell(k, c + 2, c < parts.size() ? parts[c] : QString(), GridAlign::Left);
        }
    }
    gridNodes->InsertRow(-1, 0, false);
    // Ten rows in view, the header above them.
    gridNodes->setFixedHeight(gridNodes->verticalHeader()->defaultSectionSize() * kSlots +
                              gridNodes->horizontalHeader()->sizeHint().height() + 2 * gridNodes->frameWidth());
    // The sum of the four visible column widths set above.
    gridNodes->setMinimumWidth(140 + 140 + 100 + 100 + 2 * gridNodes->frameWidth());

    cboLanguage->addItem(QStringLiteral("English"));
    cboLanguage->addItem(QStringLiteral("Deutsch"));

    // ReadSettings fills the AppState that the next lines read, so it must run first.
    mnuMain::ReadSettings();

    const mnuMain::AppState &s = mnuMain::State();
    cboLanguage->setEditText(s.Language);
    txtAlias->setText(s.ArchiveAlias);
    txtSQLIP->setText(s.SQLServerIPs);
    txtNode->setText(s.ArchiveHost);
    txtPort->setText(s.ArchivePort);
    txtAETMe->setText(s.LocalAET);
    txtAET->setText(s.ArchiveAET);
    txtPortMe->setText(s.LocalPort);
    // Only 1 ticks a box; the program never writes another value.
    chkSQLcon->setChecked(s.DirectSQL == 1);
    chkVEZ->setChecked(s.VEZMode == 1);

    // The setText and setChecked calls above fired the change handlers and enabled Apply; nothing
    // has been edited yet, so it is disabled again.
    cmdApply->setEnabled(false);

    // ChangeLang runs last because each label's current text is its fallback when no translation
    // is found.
    ChangeLang();
}

void frmSettings::ChangeLang() {
    using mnuMain::GetLabel;
    // Each GetLabel call gets a key and the current text as its fallback. The second lambda gives
    // an empty status text when no main window exists.
    mnuMain::Relabel(
        [this] {
            for (int k = 0; k < 3; ++k) {
                QGroupBox *frame = fraSet[static_cast<size_t>(k)];
                frame->setTitle(GetLabel(QStringLiteral("fraSet_%1").arg(k), frame->title()));
            }
            cboLanguage->setEditText(GetLabel(QStringLiteral("cboLanguage"), cboLanguage->currentText()));
            for (QPushButton *b : {cmdDefault, cmdSetAdd, cmdSetEdit, cmdSetDel, cmdApply, cmdCancel})
                b->setText(GetLabel(b->objectName(), b->text()));
            // Together with the loop over 0 to 10 further down, this covers all twelve labels.
            lblSet[11]->setText(GetLabel(QStringLiteral("lblSet_11"), lblSet[11]->text()));
            chkSQLcon->setText(GetLabel(QStringLiteral("chkSQLcon"), chkSQLcon->text()));
            // Beyond the keys above, the caption, the other labels, the site option and
            // the node grid's headers, so that nothing of the dialog stays in English.
            setWindowTitle(GetLabel(QStringLiteral("frmSettings"), windowTitle()));
            for (int k = 0; k <= 10; ++k) {
                QLabel *l = lblSet[static_cast<size_t>(k)];
                l->setText(GetLabel(QStringLiteral("lblSet_%1").arg(k), l->text()));
            }
            chkVEZ->setText(GetLabel(QStringLiteral("chkVEZ"), chkVEZ->text()));
            lblLanguageNote->setText(GetLabel(QStringLiteral("lblLanguageNote"), lblLanguageNote->text()));
            // Only columns 2 to 5 are relabelled; column 1 keeps its "Index" header.
            for (int col = 2; col <= 5; ++col)
                gridNodes->setColumnHeader(col, GetLabel(QStringLiteral("gridNodes_%1").arg(col), gridNodes->ColumnHeader(col)));
        },
        [] { return frmMain::Instance() ? frmMain::Instance()->StatusText() : QString(); },
        QStringLiteral("ChangeLang"));
}

// Takes the buddy label's current, possibly translated text without colons: "Remote Port:" becomes
// "Remote Port". A field with no label falls back to its object name.
QString frmSettings::fieldName(const QWidget *field) const {
    for (const QLabel *l : lblSet) {
        if (l && l->buddy() == field)
            return l->text().remove(QLatin1Char(':')).trimmed();
    }
    return field->objectName();
}

// The rule sentence depends on why the text was refused. Only a character refusal uses the guard's
// own key and text. The result reads, for example, "Local Port: the text was not entered. This
// field takes only the digits 0 to 9."
void frmSettings::reportRefusedText(QLineEdit *field, FieldValidator::Refusal why, const QString &refused,
                                    int maxLength, const QString &ruleKey, const QString &ruleDefault) {
    QString rule;
    switch (why) {
    case FieldValidator::Refusal::OutsideLatin1:
        rule = mnuMain::LabelText(QStringLiteral("Set_TakesLatin1"),
                                  QStringLiteral("Settings.ini keeps only Western European (Latin-1) characters: "
                                                 "please write the text without \"%1\"."),
                                  {refused});
        break;
    case FieldValidator::Refusal::TooLong:
        rule = mnuMain::LabelText(QStringLiteral("Set_TakesLength"), QStringLiteral("This field takes at most %1 characters."),
                                  {QString::number(maxLength)});
        break;
    case FieldValidator::Refusal::Character:
        rule = mnuMain::LabelText(ruleKey, ruleDefault);
        break;
    }
    const QString text = mnuMain::LabelText(QStringLiteral("Set_Refused"), QStringLiteral("%1: the text was not entered. %2"),
                                            {fieldName(field), rule});
    MsgBox(text, MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
}

// An empty port passes. Otherwise "11112" passes, "0" and "65536" fail the range, and any
// character that is not a digit fails even where toInt would accept it.
bool frmSettings::portsValid() {
    const auto valid = [](const QString &port) {
        if (port.isEmpty())
            return true; // not set yet
        bool ok = false;
        const int number = port.toInt(&ok);
        return ok && number >= 1 && number <= 65535 &&
               std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    };
    // refuse returns false so a caller can return its result directly.
    const auto refuse = [this](const QString &field, const QString &port) {
        MsgBox(mnuMain::LabelText(QStringLiteral("Set_BadPort"),
                                  QStringLiteral("%1: \"%2\" is not a port number. Enter a number from 1 to 65535."),
                                  {field, port}),
               MsgBoxStyle::vbExclamation, QStringLiteral("Vantrel"));
        return false;
    };
    if (!valid(txtPortMe->text())) {
        refuse(fieldName(txtPortMe), txtPortMe->text());
        txtPortMe->setFocus();
        txtPortMe->selectAll();
        return false;
    }
    // The archive port field is disabled, so it gets no focus; the alias in brackets names the
    // node.
    if (!valid(txtPort->text()))
        return refuse(fieldName(txtPort) + QStringLiteral(" (") + txtAlias->text() + QLatin1Char(')'), txtPort->text());
    // Only slots with an alias are checked. The first bad one becomes the current row, so its node
    // is shown in the entry fields.
    for (int k = 1; k <= kSlots; ++k) {
        const QString port = gridNodes->CellTextAt(k, 5);
        if (!gridNodes->CellTextAt(k, 2).isEmpty() && !valid(port)) {
            refuse(fieldName(txtNodPort) + QStringLiteral(" (") + gridNodes->CellTextAt(k, 2) + QLatin1Char(')'), port);
            gridNodes->setCurrentRow(k);
            return false;
        }
    }
    return true;
}

void frmSettings::cmdApply_Click() {
    // Nothing is written while a port is not one.
    if (!portsValid())
        return;
    const QString file = mnuMain::SettingsPath();
    bool written = true;
    const auto write = [&](const QString &section, const QString &key, const QString &value) {
        // WriteIni comes before the && so that every key is still written after one failure;
        // written stays false once any write fails.
        written = mnuINI::WriteIni(section, key, value, file) && written;
    };
    write(kSettings, QStringLiteral("txtAlias"), txtAlias->text());
    write(kSettings, QStringLiteral("txtNode"), txtNode->text());
    write(kSettings, QStringLiteral("txtPort"), txtPort->text());
    write(kSettings, QStringLiteral("txtAETMe "), txtAETMe->text());
    write(kSettings, QStringLiteral("txtAET"), txtAET->text());
    write(kSettings, QStringLiteral("txtPortMe"), txtPortMe->text());
    write(kSettings, QStringLiteral("txtSQLIP"), txtSQLIP->text());
    write(kSettings, QStringLiteral("cboLanguage"), cboLanguage->currentText());
    write(kSettings, QStringLiteral("chkSQLcon"), chkSQLcon->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write(kSettings, QStringLiteral("VEZ"), chkVEZ->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Every slot is written, empty ones as "|||", so a deleted node is also cleared from the file;
    // on reading, "|||" gives an empty row again.
    for (int k = 1; k <= kSlots; ++k) {
        QStringList fields;
        for (int c = 2; c <= 5; ++c)
            fields << gridNodes->CellAt(k, c).CellValue().toString();
        write(kGridNodes, QString::number(k), fields.join(QLatin1Char('|')));
    }

    // When CheckInI returns false, nothing further happens here and Apply stays enabled.
    if (!mnuMain::CheckInI(this))
        return;
    if (!written) {
        // The file is there but kept (some of) the old values: say so instead of
        // carrying on as if the settings were saved.
        const QString text = mnuMain::LabelText(QStringLiteral("INI_NotWritten"),
                                                QStringLiteral("Settings.ini could not be written: %1. The settings were "
                                                               "not saved: check that the file and its folder may be "
                                                               "written, then press Apply again."),
                                                {file});
        mnuError::WriteErrorLog(text, -1, windowTitle(), QStringLiteral("cmdApply_Click"));
        MsgBox(text, MsgBoxStyle::vbCritical, QStringLiteral("Vantrel"));
        return;
    }
    // MenuSendTo finds this dialog already loaded, so it reads the grid just saved and does not
    // unload the dialog.
    if (frmMain *main = frmMain::Instance())
        main->MenuSendTo();
    // Apply is disabled only after every write succeeded.
    cmdApply->setEnabled(false);
}

// The ports are also checked here because cmdApply_Click only returns on a bad port, and
// cmdCancel_Click would still close the dialog.
void frmSettings::cmdOK_Click() {
    // A refused port keeps the dialog open, so the operator's edits are not lost.
    if (!portsValid())
        return;
    cmdApply_Click();
    cmdCancel_Click();
}

// reject ends exec in ShowModal, which then unloads the dialog.
void frmSettings::cmdCancel_Click() { reject(); }

void frmSettings::keyPressEvent(QKeyEvent *event) {
    // The dialog has no Esc button: Esc does not close it and loses nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- node list -------------------------------------------------------------------------

QString frmSettings::SelectedSlot() const { return txtNodAlias->property("Tag").toString(); }
// The selected slot number is kept as the "Tag" property of the alias field; an empty value means
// no slot is selected.
void frmSettings::setSelectedSlot(const QString &slot) { txtNodAlias->setProperty("Tag", slot); }

void frmSettings::setNodeCells(int row, const QString &alias, const QString &aet, const QString &host,
                               const QString &port) {
    gridNodes->SetCell(row, 2, alias, GridAlign::Left);
    gridNodes->SetCell(row, 3, aet, GridAlign::Left);
    gridNodes->SetCell(row, 4, host, GridAlign::Left);
    gridNodes->SetCell(row, 5, port, GridAlign::Left);
}

// Node buttons turn on when the changed text is non-empty and all four fields are filled, and off
// when the changed text is empty. A non-empty change while another field is still empty leaves
// them as they are. Apply is always enabled.
void frmSettings::EnableButtons(const QString &text, bool applyOnly) {
    if (!applyOnly) {
        const bool allFilled = !txtNodAlias->text().isEmpty() && !txtNodAET->text().isEmpty() &&
                               !txtNodIP->text().isEmpty() && !txtNodPort->text().isEmpty();
        if (!text.isEmpty() && allFilled) {
            for (QPushButton *b : {cmdDefault, cmdSetAdd, cmdSetEdit, cmdSetDel})
                b->setEnabled(true);
        } else if (text.isEmpty()) {
            for (QPushButton *b : {cmdSetAdd, cmdSetEdit, cmdSetDel, cmdDefault})
                b->setEnabled(false);
        }
    }
    cmdApply->setEnabled(true);
}

// Each setText fires the field's change handler, so selecting a filled row enables the node
// buttons and Apply.
void frmSettings::gridNodes_RowSelect(int row, int /*col*/) {
    setSelectedSlot(gridNodes->CellTextAt(row, 1));
    txtNodAlias->setText(gridNodes->CellTextAt(row, 2));
    txtNodAET->setText(gridNodes->CellTextAt(row, 3));
    txtNodIP->setText(gridNodes->CellTextAt(row, 4));
    txtNodPort->setText(gridNodes->CellTextAt(row, 5));
}

// cmdDefault_Click takes the node from the entry fields, not from the clicked row.
void frmSettings::gridNodes_DblClick(int row, int /*col*/) {
    if (!gridNodes->CellTextAt(row, 2).isEmpty())
        cmdDefault_Click();
}

// A new default node that is missing from the list is added to it, so the list holds the archive
// node whenever a slot is free.
void frmSettings::cmdDefault_Click() {
    txtAlias->setText(txtNodAlias->text());
    txtAET->setText(txtNodAET->text());
    txtNode->setText(txtNodIP->text());
    txtPort->setText(txtNodPort->text());
    for (int k = 1; k <= kSlots; ++k) {
        if (gridNodes->CellTextAt(k, 2) == txtNodAlias->text() && gridNodes->CellTextAt(k, 3) == txtNodAET->text() &&
            gridNodes->CellTextAt(k, 4) == txtNodIP->text() && gridNodes->CellTextAt(k, 5) == txtNodPort->text())
            return;
    }
    cmdSetAdd_Click();
}

// Adds the node to the first slot with an empty alias; with all ten slots used, only the message
// is shown.
void frmSettings::cmdSetAdd_Click() {
    setSelectedSlot(QString());
    int k = 1;
    while (k <= kSlots && !gridNodes->CellTextAt(k, 2).isEmpty())
        ++k;
    if (k <= kSlots)
        setNodeCells(k, txtNodAlias->text(), txtNodAET->text(), txtNodIP->text(), txtNodPort->text());
    else
        MsgBox(mnuMain::State().MsgText[11], MsgBoxStyle::vbInformation | MsgBoxStyle::vbOKOnly, QStringLiteral("Vantrel"));
    // The first node in an empty list also becomes the default. cmdDefault_Click then finds it in
    // row 1 and returns, so the two calls do not loop.
    if (k == 1)
        cmdDefault_Click();
    // Unless the current row is row 11, the one past the slots, the current row moves down one and
    // the selected slot follows it.
    if (gridNodes->CurrentRow() != kSlots + 1) {
        // Moving the current row selects that row, which fills the entry fields from it.
        gridNodes->setCurrentRow(gridNodes->CurrentRow() + 1);
        setSelectedSlot(gridNodes->CellTextAt(gridNodes->CurrentRow(), 1));
    }
}

// Save overwrites the selected slot only when it already holds a node, so it never fills an empty
// slot.
void frmSettings::cmdSetEdit_Click() {
    const QString slot = SelectedSlot();
    if (slot.isEmpty())
        return;
    const int r = slot.toInt();
    if (gridNodes->CellTextAt(r, 2).isEmpty())
        return;
    setNodeCells(r, txtNodAlias->text(), txtNodAET->text(), txtNodIP->text(), txtNodPort->text());
}

// Clears the selected slot and closes the gap. With nodes in slots 1 to 3 and slot 2 deleted, slot
// 3 moves to 2 and slot 3 is cleared. The entry fields then show the moved node, which is now in
// the still-selected slot.
void frmSettings::cmdSetDel_Click() {
    const QString slot = SelectedSlot();
    if (slot.isEmpty())
        return;
    // Redraw stays off while cells change; both exits switch it back on.
    gridNodes->setRedrawSwitch(false);
    const int r = slot.toInt();
    setNodeCells(r, QString(), QString(), QString(), QString());
    // With no node after the deleted one, nothing has to move, and the entry fields and selection
    // are cleared.
    if (gridNodes->CellTextAt(r + 1, 2).isEmpty()) {
        setSelectedSlot(QString());
        txtNodAlias->clear();
        txtNodIP->clear();
        txtNodPort->clear();
        txtNodAET->clear();
        gridNodes->setRedrawSwitch(true);
        return;
    }
    txtNodAlias->setText(gridNodes->CellTextAt(r + 1, 2));
    txtNodAET->setText(gridNodes->CellTextAt(r + 1, 3));
    txtNodIP->setText(gridNodes->CellTextAt(r + 1, 4));
    txtNodPort->setText(gridNodes->CellTextAt(r + 1, 5));
    // One pass is enough because a delete leaves a single gap, and each empty slot takes the node
    // below it.
    for (int j = 1; j <= kSlots - 1; ++j) {
        if (gridNodes->CellTextAt(j, 2).isEmpty()) {
            setNodeCells(j, gridNodes->CellTextAt(j + 1, 2), gridNodes->CellTextAt(j + 1, 3),
                         gridNodes->CellTextAt(j + 1, 4), gridNodes->CellTextAt(j + 1, 5));
            setNodeCells(j + 1, QString(), QString(), QString(), QString());
        }
    }
    gridNodes->setRedrawSwitch(true);
}
