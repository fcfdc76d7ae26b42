#pragma once
// The password dialog that guards the settings dialog. Two fixed passwords open it; a
// wrong one turns the field red until its text changes. Shown modally.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class AccessForm : public QDialog {
    Q_OBJECT
public:
    explicit AccessForm(QWidget *parent = nullptr);

    void cmdOK_Click();
    void cmdCancel_Click();
    void txtPassword_Change();

    // Whether the text is one of the two passwords (exact: letter case, blanks, length).
    static bool IsPassword(const QString &text);

    QLabel *Label1 = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setFieldColour(const QColor &colour);
};
