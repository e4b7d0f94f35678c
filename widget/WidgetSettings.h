#pragma once

#include "model/ColorTheme.h"
#include "model/Preferences.h"

namespace tallyboard {

// The widget's settings: its own standard suite (`<data folder>/settings/tallyboard.json`, not the app's) with
// the app's defaults registered (detection method "none": the widget probes no sensor) and the legacy theme
// migrated, and the app-group suite that it shares with the app. Made on first use; a new data folder (tests)
// gives a new instance.
Preferences& widgetPreferences();

// The theme's colour as the widget reads it: the name under "themeColor" in the app-group suite; a missing
// value or one that names no theme (names match exactly) gives blue.
ColorTheme widgetTheme(const Preferences& preferences);
RGBAColor widgetThemeColor(const Preferences& preferences);

}  // namespace tallyboard
