#pragma once

#include <QColor>

namespace shell {

// The current theme colour (`Preferences.themeColor`) as a widget colour.
QColor themeColor();

}  // namespace shell
