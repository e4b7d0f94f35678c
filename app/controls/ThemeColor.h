#pragma once

#include <QColor>

#include "model/ColorTheme.h"

namespace shell {

// Posted on the default notification centre when the user picks another colour theme; `Preferences.themeColor`
// already holds the new colour.
inline constexpr const char* themeColorChange = "themeColorChange";

// A model colour as a widget colour. The one place where a theme's `RGBAColor` becomes a `QColor`.
QColor qColor(RGBAColor colour);

// The current theme colour (`Preferences.themeColor`) as a widget colour.
QColor themeColor();

}  // namespace shell
