#pragma once
// Sizes and positions given in twips (1/1440 inch) are converted at 15 twips per pixel.
// Formulas are computed in twips and converted at the end.
#include <QRect>

#include <cmath>

namespace Twips {
constexpr int PerPixel = 15;
inline int toPixels(double twips) { return static_cast<int>(std::lround(twips / PerPixel)); }
inline double fromPixels(int pixels) { return static_cast<double>(pixels) * PerPixel; }
// A rectangle given in twips, in pixels.
inline QRect toRect(double left, double top, double width, double height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}
}
