/*
 * Asks for a password and, when the typed text is one of two fixed passwords, closes itself and
 * opens the settings dialog on its own parent. A wrong entry keeps the dialog open and paints the
 * field red, and any later edit turns it white again. Esc is swallowed, so only Cancel or the
 * window's close button dismisses the dialog.
 */
#include "frame/AccessForm.h"

#include "frame/frmSettings.h"
#include "frame/mnuMain.h"
#include "platform/AppError.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>

AccessForm::AccessForm(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AccessForm"));
    setWindowTitle(QStringLiteral("Authentification"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setMinimumWidth(180);
    Label1->setBuddy(txtPassword);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter in the field presses OK; Cancel is never made the default through focus, so Enter
    // cannot cancel.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(txtPassword, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &AccessForm::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &AccessForm::cmdCancel_Click);
    connect(txtPassword, &QLineEdit::textChanged, this, &AccessForm::txtPassword_Change);

    mnuMain::LabelWidgets({{this, QStringLiteral("AccessForm")},
                           {Label1, QStringLiteral("AccessForm_Label1")},
                           {cmdCancel, QStringLiteral("cmdCancel")}});
}

// Plain equality with no trimming or case folding: a password with a trailing blank or in other
// letter case is refused.
bool AccessForm::IsPassword(const QString &text) {
    return text == QLatin1String("plovnik") || text == QLatin1String("quenmora");
}

void AccessForm::setFieldColour(const QColor &colour) {
    QPalette palette = txtPassword->palette();
    palette.setColor(QPalette::Base, colour);
    txtPassword->setPalette(palette);
}

void AccessForm::cmdOK_Click() {
    // A wrong text leaves the dialog open; the red lasts until txtPassword_Change sets white on
    // the next edit.
    if (!IsPassword(txtPassword->text())) {
        setFieldColour(QColor(255, 0, 0));
        return;
    }
    // The dialog is hidden first, so the settings dialog does not open on top of it; the settings
    // dialog gets this dialog's parent, not this dialog, as owner.
    accept();
    QWidget *owner = parentWidget();
    try {
        frmSettings::ShowModal(owner);
    } catch (const AppError &e) {
        // The settings file holds a value the dialog cannot show (an option that is no
        // number): it is not opened, so nothing half-loaded can be saved over the file.
        mnuMain::ReportError(e.number(), e.description(), windowTitle(), QStringLiteral("cmdOK_Click"));
    }
}

void AccessForm::cmdCancel_Click() { reject(); }

void AccessForm::txtPassword_Change() { setFieldColour(QColor(255, 255, 255)); }

void AccessForm::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    txtPassword->setFocus();
}

void AccessForm::keyPressEvent(QKeyEvent *event) {
    // No Esc button.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event here keeps QDialog from rejecting the dialog when Esc is pressed.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
