#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "model/ColorTheme.h"

// The app icon per colour theme: "AppIcon" for blue, "AppIcon-<theme>" for the others (drawings among the
// images). The app icon is the window's icon here.
class AppIconManager {
public:
    // The icon's image name for a theme; none for blue, which is the primary icon.
    static std::optional<QString> alternateIconName(ColorTheme theme);
    // Switches the application's icon to the theme's; nothing without an application object.
    static void setIcon(ColorTheme theme);
    // The preview of the theme's icon, drawn at `size`; none when its drawing is missing.
    static std::optional<QImage> iconImage(ColorTheme theme, QSize size = QSize(120, 120));
};
