#pragma once

#include <QColor>

#include <functional>

namespace shell {

// The current theme colour as the controls read it. Until the settings store provides it, the app installs
// the source (by default the blue theme, red 0, green 92, blue 219).
QColor themeColor();
void setThemeColorSource(std::function<QColor()> source);

}  // namespace shell
