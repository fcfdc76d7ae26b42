/*
 * Paints the program's icons, site logo and splash picture with QPainter at run time instead of
 * loading files. Draw fills a transparent square pixmap and hands it to one helper per Kind. Each
 * helper lays out its shapes as fractions of the side length s, so every icon scales to any size.
 * Each helper also passes its colours through tone, which turns them into light greys for the
 * disabled twin. SiteLogo and SplashPhoto paint to any size the same way, scaling by width and
 * height.
 */
#include "frame/Pictures.h"

#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

namespace {

// Maps a colour to a grey from 160 to 202: white (gray 255) gives 160+42=202 and black gives 160,
// so greyed icons stay light and low in contrast.
QColor tone(const QColor &colour, bool greyed) {
    if (!greyed)
        return colour;
    const int g = qGray(colour.rgb());
    return QColor(160 + g / 6, 160 + g / 6, 160 + g / 6);
}

void drawSearch(QPainter &p, double s, bool greyed) {
    // The lens sits at the top left (ellipse spanning 0.12s to 0.62s), and a thick brown handle
    // runs from its lower right edge to 0.86s.
    p.setPen(QPen(tone(QColor(0x2b, 0x57, 0x8c), greyed), s * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(tone(QColor(0xd8, 0xe8, 0xf8), greyed));
    p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.5, s * 0.5));
    p.setPen(QPen(tone(QColor(0x5a, 0x3a, 0x1a), greyed), s * 0.16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.86, s * 0.86));
}

void drawSheet(QPainter &p, double s, bool greyed) {
    // A sheet with its top right corner cut off: that edge runs from (0.62s, 0.08s) down to (0.8s,
    // 0.26s).
    QPainterPath sheet;
    sheet.moveTo(s * 0.18, s * 0.08);
    sheet.lineTo(s * 0.62, s * 0.08);
    sheet.lineTo(s * 0.8, s * 0.26);
    sheet.lineTo(s * 0.8, s * 0.92);
    sheet.lineTo(s * 0.18, s * 0.92);
    sheet.closeSubpath();
    p.setPen(QPen(tone(QColor(0x50, 0x5a, 0x66), greyed), s * 0.05));
    p.setBrush(tone(Qt::white, greyed));
    p.drawPath(sheet);
    p.setPen(QPen(tone(QColor(0xa0, 0xaa, 0xb4), greyed), s * 0.04));
    for (double y : {0.36, 0.48, 0.6})
        p.drawLine(QPointF(s * 0.28, s * y), QPointF(s * 0.7, s * y));
}

void drawNewStudy(QPainter &p, double s, bool greyed) {
    // The sheet is drawn at 0.92 of the size to leave room for the green disc at the bottom right,
    // whose plus is centred on 0.73s.
    drawSheet(p, s * 0.92, greyed);
    p.setPen(Qt::NoPen);
    p.setBrush(tone(QColor(0x2e, 0x9a, 0x3c), greyed));
    p.drawEllipse(QRectF(s * 0.5, s * 0.5, s * 0.46, s * 0.46));
    p.setPen(QPen(Qt::white, s * 0.08, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(s * 0.73, s * 0.6), QPointF(s * 0.73, s * 0.86));
    p.drawLine(QPointF(s * 0.6, s * 0.73), QPointF(s * 0.86, s * 0.73));
}

void drawSettings(QPainter &p, double s, bool greyed) {
    const QPointF c(s / 2, s / 2);
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen corner pairs: even i lies on the tip radius 0.44s and odd i on the root radius
    // 0.33s, each spanning pi/8 around angle a. For s=32 the tips lie 14.08 px from the centre and
    // the roots 10.56 px.
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = i * M_PI / teeth;
        const double r = (i % 2 == 0) ? s * 0.44 : s * 0.33;
        const double a1 = a - M_PI / teeth / 2, a2 = a + M_PI / teeth / 2;
        const QPointF p1 = c + QPointF(r * qCos(a1), r * qSin(a1));
        const QPointF p2 = c + QPointF(r * qCos(a2), r * qSin(a2));
        if (i == 0)
            gear.moveTo(p1);
        else
            gear.lineTo(p1);
        gear.lineTo(p2);
    }
    gear.closeSubpath();
    gear.addEllipse(c, s * 0.13, s * 0.13);
    // With odd-even fill, the inner circle added to the same path is cut out as the gear's hole
    // instead of being filled.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(tone(QColor(0x3c, 0x44, 0x4e), greyed), s * 0.04));
    p.setBrush(tone(QColor(0x8a, 0x96, 0xa3), greyed));
    p.drawPath(gear);
}

void drawClose(QPainter &p, double s, bool greyed) {
    p.setPen(QPen(tone(QColor(0x6e, 0x4a, 0x2a), greyed), s * 0.05));
    p.setBrush(tone(QColor(0xc8, 0x96, 0x5a), greyed));
    p.drawRect(QRectF(s * 0.14, s * 0.08, s * 0.46, s * 0.84));
    p.setPen(Qt::NoPen);
    p.setBrush(tone(QColor(0x6e, 0x4a, 0x2a), greyed));
    p.drawEllipse(QRectF(s * 0.46, s * 0.48, s * 0.07, s * 0.07));
    p.setPen(QPen(tone(QColor(0xc0, 0x28, 0x28), greyed), s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(s * 0.62, s * 0.5), QPointF(s * 0.92, s * 0.5));
    p.drawLine(QPointF(s * 0.8, s * 0.38), QPointF(s * 0.92, s * 0.5));
    p.drawLine(QPointF(s * 0.8, s * 0.62), QPointF(s * 0.92, s * 0.5));
}

void drawLamp(QPainter &p, double s, const QColor &colour, bool greyed) {
    // The highlight is offset up and left of the disc's centre: the lighter colour at that point
    // fades to the base colour at the rim.
    QRadialGradient g(QPointF(s * 0.4, s * 0.38), s * 0.5);
    g.setColorAt(0, tone(colour.lighter(170), greyed));
    g.setColorAt(1, tone(colour, greyed));
    p.setPen(QPen(tone(colour.darker(150), greyed), s * 0.06));
    p.setBrush(g);
    p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
}

void drawBusy(QPainter &p, double s, bool greyed) {
    drawLamp(p, s, QColor(0xd8, 0x8c, 0x10), greyed);
    // An hourglass on the lamp.
    QPainterPath glass;
    // The path runs along the top edge, diagonally to the bottom left, along the bottom edge and
    // back by the closing diagonal. The two diagonals cross in the middle as an unfilled hourglass
    // outline.
    glass.moveTo(s * 0.34, s * 0.28);
    glass.lineTo(s * 0.66, s * 0.28);
    glass.lineTo(s * 0.34, s * 0.72);
    glass.lineTo(s * 0.66, s * 0.72);
    glass.closeSubpath();
    p.setPen(QPen(Qt::white, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(glass);
}

void drawSymbolInCircle(QPainter &p, double s, const QColor &colour, const QString &symbol, bool greyed) {
    p.setPen(Qt::NoPen);
    p.setBrush(tone(colour, greyed));
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    QFont f;
    f.setBold(true);
    // The glyph is 0.62 of the size but never under 6 px: size 32 gives int(19.84)=19 px, and size
    // 8 gives 4.96 and so 6.
    f.setPixelSize(qMax(6, int(s * 0.62)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, symbol);
}

void drawAlign(QPainter &p, double s, bool greyed) {
    p.setPen(QPen(tone(QColor(0x2b, 0x57, 0x8c), greyed), s * 0.05));
    p.setBrush(tone(QColor(0xd8, 0xe8, 0xf8), greyed));
    // A tall panel at the left and two stacked panels at the right, each then given a dark bar
    // 0.1s high along its top.
    p.drawRect(QRectF(s * 0.08, s * 0.1, s * 0.4, s * 0.8));
    p.drawRect(QRectF(s * 0.54, s * 0.1, s * 0.38, s * 0.37));
    p.drawRect(QRectF(s * 0.54, s * 0.53, s * 0.38, s * 0.37));
    p.setPen(Qt::NoPen);
    p.setBrush(tone(QColor(0x2b, 0x57, 0x8c), greyed));
    for (const QRectF &bar : {QRectF(s * 0.08, s * 0.1, s * 0.4, s * 0.1), QRectF(s * 0.54, s * 0.1, s * 0.38, s * 0.1),
                              QRectF(s * 0.54, s * 0.53, s * 0.38, s * 0.1)})
        p.drawRect(bar);
}

// The program's own icon: one study sheet splitting into two.
void drawProgram(QPainter &p, double s, bool greyed) {
    const QColor line = tone(QColor(0x1f, 0x3a, 0x5f), greyed);
    p.setPen(QPen(line, s * 0.05));
    p.setBrush(tone(QColor(0xd8, 0xe8, 0xf8), greyed));
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.2, s * 0.4, s * 0.6), s * 0.05, s * 0.05);
    p.setBrush(tone(QColor(0x3b, 0x7d, 0xb3), greyed));
    p.drawRoundedRect(QRectF(s * 0.56, s * 0.06, s * 0.38, s * 0.4), s * 0.05, s * 0.05);
    p.drawRoundedRect(QRectF(s * 0.56, s * 0.54, s * 0.38, s * 0.4), s * 0.05, s * 0.05);
    p.setPen(QPen(line, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.46, s * 0.5), QPointF(s * 0.56, s * 0.26));
    p.drawLine(QPointF(s * 0.46, s * 0.5), QPointF(s * 0.56, s * 0.74));
}

} // namespace

QPixmap Pictures::Draw(Kind kind, int size, bool greyed) {
    // The pixmap starts transparent so only the painted shapes show; a Kind the switch does not
    // list yields an empty transparent square.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    switch (kind) {
    case Kind::Search: drawSearch(p, s, greyed); break;
    case Kind::NewStudy: drawNewStudy(p, s, greyed); break;
    case Kind::Settings: drawSettings(p, s, greyed); break;
    case Kind::Close: drawClose(p, s, greyed); break;
    case Kind::Idle: drawLamp(p, s, QColor(0x2e, 0x9a, 0x3c), greyed); break;
    case Kind::Busy: drawBusy(p, s, greyed); break;
    case Kind::Info: drawSymbolInCircle(p, s, QColor(0x2b, 0x6c, 0xb0), QStringLiteral("i"), greyed); break;
    case Kind::Align: drawAlign(p, s, greyed); break;
    case Kind::Help: drawSymbolInCircle(p, s, QColor(0x6a, 0x4c, 0x9c), QStringLiteral("?"), greyed); break;
    case Kind::Program: drawProgram(p, s, greyed); break;
    }
    return pixmap;
}

QPixmap Pictures::SiteLogo(const QSize &size)
{
    // Left unfilled because the gradient below covers the whole pixmap, running diagonally from
    // the top left to the bottom right.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0x3b, 0x7d, 0xb3));
    p.fillRect(pixmap.rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Tahoma"), 40, QFont::Bold);
    p.setFont(f);
    // The large text is centred in the pixmap minus its bottom 40 px, so it sits 20 px above the
    // middle. The second line is centred in the part below the top 80 px, 40 px below the middle.
    p.drawText(pixmap.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("VEZ"));
    f.setPointSize(12);
    f.setBold(false);
    p.setFont(f);
    p.drawText(pixmap.rect().adjusted(0, 80, 0, 0), Qt::AlignCenter, QStringLiteral("Vantrel"));
    return pixmap;
}

QPixmap Pictures::SplashPhoto(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(QColor(0x10, 0x14, 0x1a));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    // The light box, and on it a chest radiograph: lungs dark, spine and ribs light.
    QLinearGradient box(0, 0, 0, h);
    box.setColorAt(0, QColor(0x2a, 0x31, 0x3a));
    box.setColorAt(1, QColor(0x14, 0x18, 0x1e));
    // Layers are painted back to front: box, body, dark lungs, ribs, then the spine over the ribs'
    // inner ends.
    p.fillRect(QRectF(w * 0.06, h * 0.05, w * 0.88, h * 0.9), box);
    QRadialGradient body(QPointF(w / 2, h * 0.5), w * 0.5);
    body.setColorAt(0, QColor(0x8a, 0x90, 0x96));
    body.setColorAt(1, QColor(0x30, 0x34, 0x3a));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(w * 0.14, h * 0.12, w * 0.72, h * 0.76), w * 0.2, w * 0.2);
    p.setBrush(QColor(0x22, 0x26, 0x2c));
    p.drawEllipse(QRectF(w * 0.2, h * 0.24, w * 0.26, h * 0.5));
    p.drawEllipse(QRectF(w * 0.54, h * 0.24, w * 0.26, h * 0.5));
    // The rib pen is semi-transparent and at least 1 px wide on small pictures.
    p.setPen(QPen(QColor(0xc8, 0xcc, 0xd0, 150), std::max(1.0, w * 0.012)));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        const double y = h * (0.27 + i * 0.075);
        // Angles are in sixteenths of a degree, so each rib is the arc from 20 to 160 degrees, the
        // upper part of its ellipse. The six rows run from 0.27h down to 0.645h.
        p.drawArc(QRectF(w * 0.18, y, w * 0.32, h * 0.12), 20 * 16, 140 * 16);
        p.drawArc(QRectF(w * 0.5, y, w * 0.32, h * 0.12), 20 * 16, 140 * 16);
    }
    p.fillRect(QRectF(w * 0.47, h * 0.14, w * 0.06, h * 0.72), QColor(0xd8, 0xdc, 0xe0));
    return pixmap;
}
