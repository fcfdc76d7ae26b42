#pragma once
// ImageList: an ordered list of pictures of one size, numbered from 1, as the toolbar, the
// status bar and the drag icons use them.
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>

class ImageList {
public:
    explicit ImageList(QSize imageSize = QSize(16, 16)) : imageSize_(imageSize) {}

    QSize ImageSize() const { return imageSize_; }
    void setImageSize(QSize size) { imageSize_ = size; }

    // Appends a picture, scaled to the list's size when it has another size; returns its index.
    int Add(const QPixmap &picture);
    void Clear() { images_.clear(); }
    int Count() const { return static_cast<int>(images_.size()); }
    // The picture with that index; AppError 35600 ("Index out of bounds") outside 1..Count.
    QPixmap Image(int index) const;
    QIcon Icon(int index) const { return QIcon(Image(index)); }

private:
    QSize imageSize_;
    QList<QPixmap> images_;
};
