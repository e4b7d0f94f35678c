#pragma once

#include <QColor>

#include "model/Preferences.h"

// The stored theme's colour as a widget colour.
inline QColor preferencesThemeColor() {
    const RGBAColor c = Preferences::shared().themeColor();
    return QColor(c.red, c.green, c.blue, c.alpha);
}
