/*
 * Converts model RGBA colours to `QColor` and reads the current theme colour.
 */
#include "ThemeColor.h"

#include "model/Preferences.h"

namespace shell {

QColor qColor(RGBAColor colour) { return {colour.red, colour.green, colour.blue, colour.alpha}; }

QColor themeColor() { return qColor(Preferences::shared().themeColor()); }

}  // namespace shell
