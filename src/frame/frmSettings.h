#pragma once
// The settings dialog: the editor of Settings.ini. It holds the archive (default) node,
// the own AE title and port, the SQL Server addresses, the language, the two options and
// the node list of up to ten destination nodes, which lives only in its grid gridNodes
// while the dialog is loaded. Every load starts from the file again.
#include "platform/Grid.h"
#include "platform/KeyFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

class frmSettings : public QDialog {
    Q_OBJECT
public:
    // The loaded dialog, or nullptr.
    static frmSettings *Instance();
    // Loads the dialog without showing it (its load fills it from the file) unless it is
    // loaded already. A settings value that is no number raises AppError; the dialog is
    // then not loaded.
    static frmSettings *Load();
    static void Unload();
    // Loads the dialog, shows it modally and unloads it when it closes.
    static void ShowModal(QWidget *owner);

    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    // Node list.
    void EnableButtons(const QString &text, bool applyOnly);
    void gridNodes_RowSelect(int row, int col);
    void gridNodes_DblClick(int row, int col);
    void cmdDefault_Click();
    void cmdSetAdd_Click();
    void cmdSetEdit_Click();
    void cmdSetDel_Click();
    // The selected slot (the tag of txtNodAlias): its number as text, empty for none.
    QString SelectedSlot() const;

    std::array<QGroupBox *, 3> fraSet{};
    std::array<QLabel *, 12> lblSet{};
    QLineEdit *txtAlias = nullptr;
    QLineEdit *txtNode = nullptr;
    QLineEdit *txtPort = nullptr;
    QLineEdit *txtAET = nullptr;
    QLineEdit *txtAETMe = nullptr;
    QLineEdit *txtPortMe = nullptr;
    QLineEdit *txtSQLIP = nullptr;
    QComboBox *cboLanguage = nullptr;
    QCheckBox *chkSQLcon = nullptr;
    QCheckBox *chkVEZ = nullptr;
    // Says that a language chosen here applies from the next start of the program.
    QLabel *lblLanguageNote = nullptr;
    GridControl *gridNodes = nullptr;
    QLineEdit *txtNodAlias = nullptr;
    QLineEdit *txtNodAET = nullptr;
    QLineEdit *txtNodIP = nullptr;
    QLineEdit *txtNodPort = nullptr;
    QPushButton *cmdDefault = nullptr;
    QPushButton *cmdSetAdd = nullptr;
    QPushButton *cmdSetEdit = nullptr;
    QPushButton *cmdSetDel = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdApply = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit frmSettings(QWidget *parent);
    void Form_Load();
    void ChangeLang();
    void buildControls();
    void setSelectedSlot(const QString &slot);
    // The name of a field as its label shows it.
    QString fieldName(const QWidget *field) const;
    // Tells the operator why a pasted, dropped or composed text was not taken.
    void reportRefusedText(QLineEdit *field, FieldValidator::Refusal why, const QString &refused, int maxLength,
                           const QString &ruleKey, const QString &ruleDefault);
    // False, after a message, while a port of the dialog is set but no number from 1 to 65535.
    bool portsValid();
    void setNodeCells(int row, const QString &alias, const QString &aet, const QString &host, const QString &port);
};
