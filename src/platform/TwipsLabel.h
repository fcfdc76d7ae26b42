#pragma once
// A fixed label placed in twips, in Tahoma of the given size: the splash and the info
// dialog lay out their texts this way.
#include "platform/Twips.h"

#include <QFont>
#include <QLabel>

inline QLabel *NewTwipsLabel(QWidget *parent, const QString &name, const QString &text, double left, double top,
                             double width, double height, double points = 8, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    l->setGeometry(Twips::toRect(left, top, width, height));
    return l;
}
