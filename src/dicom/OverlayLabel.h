#pragma once
// Text labels drawn over an image's tile.
//
// Units: OverlayLeft, OverlayTop and OverlayFontSize are thousandths of the tile height, so a
// label keeps its place and size whatever the tile size (top 0, 60, 120 are three lines
// at the top, 900 is near the bottom; font size 40 is 4 % of the tile height). Left is
// measured from the tile's left edge for alignment 0 and from its right edge for
// alignment 2 (the text's right end); 1 centres the text. The colour is a number
// 0x00BBGGRR (DicomTypes.h).
// LabelSettingA/B/C and LabelFlagA/B are kept as given and do not change the drawing.
#include "dicom/DicomTypes.h"

#include <QList>
#include <QString>

class OverlayLabel {
public:
    QString OverlayText() const { return text_; }
    void setOverlayText(const QString &v) { text_ = v; }
    long OverlayTop() const { return top_; }
    void setOverlayTop(long v) { top_ = v; }
    long OverlayLeft() const { return left_; }
    void setOverlayLeft(long v) { left_ = v; }
    long OverlayColour() const { return colour_; }
    void setOverlayColour(long v) { colour_ = v; }
    QString OverlayFontName() const { return fontName_; }
    void setOverlayFontName(const QString &v) { fontName_ = v; }
    double OverlayFontSize() const { return fontSize_; }
    void setOverlayFontSize(double v) { fontSize_ = v; }
    int OverlayAlignment() const { return alignment_; } // 0 left, 1 centre, 2 right
    void setOverlayAlignment(int v) { alignment_ = v; }
    long LabelSettingA() const { return settingA_; }
    void setLabelSettingA(long v) { settingA_ = v; }
    int LabelSettingB() const { return settingB_; }
    void setLabelSettingB(int v) { settingB_ = v; }
    long LabelSettingC() const { return settingC_; }
    void setLabelSettingC(long v) { settingC_ = v; }
    bool LabelFlagA() const { return flagA_; }
    void setLabelFlagA(bool v) { flagA_ = v; }
    bool LabelFlagB() const { return flagB_; }
    void setLabelFlagB(bool v) { flagB_ = v; }

private:
    QString text_;
    long top_ = 0;
    long left_ = 0;
    long colour_ = Dicom::Green;
    QString fontName_ = QStringLiteral("Arial");
    double fontSize_ = 40;
    int alignment_ = 0;
    long settingA_ = 0;
    int settingB_ = 0;
    long settingC_ = 0;
    bool flagA_ = false;
    bool flagB_ = false;
};

// The labels of one image, in drawing order, 1-based. Belongs to its ViewerImage; a change
// repaints the viewers that show the image.
class ViewerImage;
class OverlayLabelCollection {
public:
    void RemoveAll();
    void AddLabel(const OverlayLabel &label); // a copy is kept
    int Count() const { return int(labels_.size()); }
    const OverlayLabel &Item(int index) const; // raises for an index outside 1..Count
    const QList<OverlayLabel> &labels() const { return labels_; }

private:
    friend class ViewerImage;
    explicit OverlayLabelCollection(ViewerImage *owner) : owner_(owner) {}
    ViewerImage *owner_;
    QList<OverlayLabel> labels_;
};
