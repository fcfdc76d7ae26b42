#pragma once
// The info dialog: product name, version and the maker's contact data with two links (a
// mail to the maker, the maker's web page). With the site option VEZ on it shows the site
// logo over the whole dialog, the fixed version text "1.0.25" and the site icon VEZ.ico
// (from the program folder, when there is one). Loaded anew for each opening, so it shows
// the language and the site option in force at that moment.
#include <QDialog>
#include <QLabel>
#include <QFrame>

#include <array>

// A label that acts as a link: underlined, a hand pointer, and clicked() on a left click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class frmInfo : public QDialog {
    Q_OBJECT
public:
    // What Info does: loads the dialog, shows it modally without owner, and unloads it.
    static void ShowModal();

    explicit frmInfo(QWidget *parent = nullptr); // runs Form_Load

    // The maker's contact data shown by the dialog and used by its links.
    static const QString MakerMail;
    static const QString MakerWeb;

    void LblShell1_Click(int Index);
    void LblShell2_Click();

    QLabel *picVEZ = nullptr;
    std::array<QLabel *, 11> lblInfo{};
    std::array<QLabel *, 9> lblNumber{}; // 6 to 8: the numbers beside the telephone, mobile and fax words
    std::array<QLabel *, 1> lblVersion{};
    std::array<LinkLabel *, 1> LblShell1{};
    LinkLabel *LblShell2 = nullptr;
    QFrame *Frame1 = nullptr;
    QLabel *Picture1 = nullptr;
    QLabel *Picture2 = nullptr;

private:
    void Form_Load();
    void buildControls();
    // Sets the dialog's outer size (its frame included) given in twips.
    void setOuterSize(int widthTwips, int heightTwips);
};
