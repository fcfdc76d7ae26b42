/*
 * Keeps pictures at the list's size and returns them by index from 1.
 */
#include "platform/ImageList.h"

#include "platform/AppError.h"

int ImageList::Add(const QPixmap &picture) {
    QPixmap p = picture;
    // A null picture is kept as it is, yet still takes an index.
    if (!p.isNull() && p.size() != imageSize_)
        p = p.scaled(imageSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    images_.append(p);
    return Count();
}

QPixmap ImageList::Image(int index) const {
    if (index < 1 || index > Count())
        throw AppError(35600, QStringLiteral("Index out of bounds"));
    return images_[index - 1];
}
