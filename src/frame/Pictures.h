#pragma once
// The program's own pictures for the toolbar and the status bar, drawn at run time.
#include <QPixmap>

namespace Pictures {
enum class Kind { Search, NewStudy, Settings, Close, Idle, Busy, Info, Align, Help, Program };
// A picture of the given size; greyed gives the twin shown by a disabled button.
QPixmap Draw(Kind kind, int size, bool greyed = false);
// The site logo shown with the site option VEZ on (splash, info dialog), drawn to the size.
QPixmap SiteLogo(const QSize &size);
// The splash's photograph: a radiograph on a light box, drawn to the size.
QPixmap SplashPhoto(const QSize &size);
}
