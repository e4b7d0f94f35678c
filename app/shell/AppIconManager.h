#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>

#include "core/Result.h"
#include "model/ColorTheme.h"

// The app icon per colour theme: "AppIcon" for blue, "AppIcon-<theme>" for the others (drawings among the
// images). Choosing a theme sets the window's icon and, where a desktop folder is set, installs the seven icons
// into the user's icon theme and points the Icon key of the user's desktop entry at the theme's icon. Main
// thread.
class AppIconManager {
public:
    // The icon's image name for a theme; none for blue, which is the primary icon.
    static std::optional<QString> alternateIconName(ColorTheme theme);
    // The theme the person chose (stored in the settings), blue when none or an unknown one is stored.
    static ColorTheme chosenTheme();
    // Switches the application's icon to the theme's (the window icon) and, with a desktop folder, the desktop
    // entry's; a desktop entry or icon that cannot be written goes to the error sink (`reportIconChangeError`).
    static void setIcon(ColorTheme theme);
    // The preview of the theme's icon, drawn at `size`; none when its drawing is missing.
    static std::optional<QImage> iconImage(ColorTheme theme, QSize size = QSize(120, 120));
    // Reports a failed icon change to the error sink; nothing without an error.
    static void reportIconChangeError(const std::optional<core::Error>& error);

    // ---- The desktop

    // The user's data folder of the desktop (`~/.local/share`), where `icons/hicolor/<size>/apps` and
    // `applications` are; none (the default, and in scripts and tests unless they set one) leaves the
    // desktop alone.
    static void setDesktopDataHome(std::optional<std::filesystem::path> folder);
    static std::optional<std::filesystem::path> desktopDataHome();
    // The icon name of a theme in the icon theme: the bundle identifier, followed by "-<theme>" except for blue.
    static QString desktopIconName(ColorTheme theme);
    // Writes the seven icons as 256-pixel PNGs into `<dataHome>/icons/hicolor/256x256/apps` (a file already
    // equal is left alone).
    static core::Result<void> installIcons(const std::filesystem::path& dataHome);
    // Sets the Icon key of `<dataHome>/applications/<bundle identifier>.desktop` to `iconName`. The user's entry
    // is made anew from the installed one (the system's data folders) each time, so that it never holds the
    // paths of an earlier install; without an installed entry the user's own is changed, and with none anywhere
    // there is nothing to change. The file is replaced whole.
    static core::Result<void> setDesktopEntryIcon(const std::filesystem::path& dataHome, const QString& iconName);
    // At launch: makes the user's entry anew from the installed one, keeping its icon, so that an install made
    // since the last theme change is what the desktop starts. Nothing without both entries.
    static core::Result<void> refreshDesktopEntry(const std::filesystem::path& dataHome);
    // The installed entry `name` in the system's data folders, `userFolder` left out; empty when none.
    static QString installedDesktopEntry(const QString& name, const QString& userFolder);
};
