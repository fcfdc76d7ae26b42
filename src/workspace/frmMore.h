#pragma once
// The further-attributes dialog of the original-study window: six study-level elements of
// group 0008 as the first image of the original study holds them. The operator chooses the
// rows to set (ticked) and edits their texts; Save writes the ticked rows into every image
// of the original study's viewer, in memory. Cancel and the close box write nothing.
//
// A row whose element is not the same in every image starts unticked and is marked (≠),
// so a Save that the operator did not aim at that row never replaces the values the other
// images hold with the first image's value; ticking it writes the shown text into all.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <array>

class frmOriginal;

class frmMore : public QDialog {
    Q_OBJECT
public:
    // What the More button does: loads the dialog for the original-study window, shows it
    // modally (no owner) and returns when it is closed.
    static void ShowModal(frmOriginal *original);

    // Loads the dialog (Form_Load runs) for the images of the original's viewer.
    explicit frmMore(frmOriginal *original, QWidget *parent = nullptr);

    // The rows: element numbers of group 0008, in row order.
    static constexpr std::array<long, 6> kElements{0x0060, 0x0090, 0x0080, 0x1010, 0x1080, 0x0030};

    void chkMore_Click(int Index);
    void cmdSave_Click();
    void cmdCancel_Click();

    // Whether row k's element differs between the images of the study (as the load found it).
    bool RowDiffers(int k) const { return differs_[static_cast<size_t>(k)]; }

    std::array<QCheckBox *, 6> chkMore{};
    std::array<QLineEdit *, 6> txtMore{};
    std::array<QLabel *, 6> lblDiffers{}; // "≠" beside a row whose images differ
    QLabel *lblDiffersNote = nullptr;     // what "≠" means; shown when a row is marked
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Form_Load();
    void buildControls();

    QPointer<frmOriginal> original_;
    std::array<bool, 6> differs_{};
};
