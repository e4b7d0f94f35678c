/*
 * Manages the app icon per colour theme. `setIcon` sets the application's alternate icon name,
 * then, only when a desktop data folder was set through `setDesktopDataHome`, writes every theme's
 * icon PNG into the user's hicolor folder and rewrites the user's `.desktop` entry so its
 * main-group Icon key names the theme's icon. The user entry is rebuilt from the entry installed
 * in the system data folders when there is one, and edited in place otherwise.
 * `refreshDesktopEntry` repeats that rebuild at launch while keeping whatever icon the user copy
 * already had. Files are written only when their bytes differ, and each write is atomic through
 * `QSaveFile`.
 */
#include "AppIconManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/Bundle.h"
#include "model/Preferences.h"
#include "support/BackendHelper.h"
#include "ui/Application.h"
#include "ui/Resources.h"

namespace {

// A function-local static holds the desktop data folder for the whole process; it starts empty,
// which leaves the desktop untouched.
std::optional<std::filesystem::path>& dataHomeSlot() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

QString bundleIdentifier() {
    // Falls back to a fixed identifier when the bundle has none, so icon names and the entry file
    // name are never empty.
    return QString::fromStdString(core::Bundle::main().identifier().value_or(std::string("org.plimset.app")));
}

// Every failure here has the domain "AppIconManager"; the numeric code tells the failing step
// apart.
core::Error iconError(long long code, const QString& text) {
    return core::Error::make("AppIconManager", code, text.toStdString());
}

// Comparing with the current contents first means an unchanged icon or entry is never rewritten.
core::Result<void> writeWhole(const QString& path, const QByteArray& bytes) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return {};
    existing.close();
    // `QSaveFile` writes to a temporary file and replaces the target only on `commit`, so a failed
    // or short write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return iconError(1, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

}  // namespace

std::optional<QString> AppIconManager::alternateIconName(ColorTheme theme) {
    // Blue gives no alternate name, which selects the primary "AppIcon".
    if (theme == ColorTheme::blue) return std::nullopt;
    return QStringLiteral("AppIcon-") +
           QString::fromUtf8(theme.rawValue().data(), static_cast<qsizetype>(theme.rawValue().size()));
}

ColorTheme AppIconManager::chosenTheme() {
    const auto stored = Preferences::shared().string(Preferences::PreferenceType::themeColor);
    // A missing setting and a stored value that `fromRawValue` does not recognise both fall back
    // to blue.
    return stored ? ColorTheme::fromRawValue(*stored).value_or(ColorTheme::blue) : ColorTheme(ColorTheme::blue);
}

void AppIconManager::setIcon(ColorTheme theme) {
    ui::Application* app = ui::Application::shared();
    // Without an application, or where alternate icons are unsupported, nothing changes, including
    // the desktop files.
    if (!app || !app->supportsAlternateIcons()) return;
    app->setAlternateIconName(alternateIconName(theme));
    const auto home = desktopDataHome();
    if (!home) return;
    // The icons are installed before the entry is edited, and a failure stops here, so the entry
    // is never pointed at an icon that was not written.
    if (auto installed = installIcons(*home); !installed) {
        reportIconChangeError(installed.error());
        return;
    }
    if (auto entry = setDesktopEntryIcon(*home, desktopIconName(theme)); !entry) reportIconChangeError(entry.error());
}

std::optional<QImage> AppIconManager::iconImage(ColorTheme theme, QSize size) {
    // Uses the same image names as `alternateIconName`, with "AppIcon" for blue.
    return ui::image(alternateIconName(theme).value_or(QStringLiteral("AppIcon")), size);
}

void AppIconManager::reportIconChangeError(const std::optional<core::Error>& error) {
    if (error) BackendHelper::logError(*error);
}

void AppIconManager::setDesktopDataHome(std::optional<std::filesystem::path> folder) {
    dataHomeSlot() = std::move(folder);
}

std::optional<std::filesystem::path> AppIconManager::desktopDataHome() { return dataHomeSlot(); }

QString AppIconManager::installedDesktopEntry(const QString& name, const QString& userFolder) {
    // Both sides are made absolute so the user's own folder is recognised in `standardLocations`
    // however it is spelled, and is skipped.
    const QString user = QFileInfo(userFolder).absoluteFilePath();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (QFileInfo(folder).absoluteFilePath() == user) continue;
        const QString path = folder + QLatin1Char('/') + name;
        // The first folder in `standardLocations` order that holds a regular file of that name
        // wins.
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

core::Result<void> AppIconManager::refreshDesktopEntry(const std::filesystem::path& dataHome) {
    const QString name = bundleIdentifier() + QStringLiteral(".desktop");
    const QString userFolder = QString::fromStdString((dataHome / "applications").string());
    QFile copy(userFolder + QLatin1Char('/') + name);
    // Does nothing unless both an installed entry and a readable user copy exist.
    if (installedDesktopEntry(name, userFolder).isEmpty() || !copy.open(QIODevice::ReadOnly)) return {};
    // The copy's icon, from its main group.
    bool inMain = false;
    for (const QByteArray& line : copy.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inMain = trimmed == "[Desktop Entry]";
        } else if (inMain && trimmed.startsWith("Icon") && trimmed.mid(4).trimmed().startsWith('=')) {
            const QByteArray icon = trimmed.mid(trimmed.indexOf('=') + 1).trimmed();
            return setDesktopEntryIcon(dataHome, QString::fromUtf8(icon));
        }
    }
    return {};
}

QString AppIconManager::desktopIconName(ColorTheme theme) {
    if (theme == ColorTheme::blue) return bundleIdentifier();
    return bundleIdentifier() + QLatin1Char('-') +
           QString::fromUtf8(theme.rawValue().data(), static_cast<qsizetype>(theme.rawValue().size()));
}

core::Result<void> AppIconManager::installIcons(const std::filesystem::path& dataHome) {
    // Only the 256x256 size is written.
    const QString folder = QString::fromStdString((dataHome / "icons/hicolor/256x256/apps").string());
    if (!QDir().mkpath(folder)) return iconError(2, QStringLiteral("Cannot create %1").arg(folder));
    for (const ColorTheme theme : ColorTheme::allCases()) {
        const auto image = iconImage(theme, QSize(256, 256));
        // A theme whose drawing is missing is skipped, not treated as an error.
        if (!image) continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image->save(&buffer, "PNG")) return iconError(3, QStringLiteral("Cannot encode the icon"));
        // The file name is `desktopIconName` plus ".png", the same name the entry's Icon key uses.
        if (auto written = writeWhole(folder + QLatin1Char('/') + desktopIconName(theme) + QStringLiteral(".png"), png);
            !written)
            return written;
    }
    return {};
}

core::Result<void> AppIconManager::setDesktopEntryIcon(const std::filesystem::path& dataHome, const QString& iconName) {
    const QString name = bundleIdentifier() + QStringLiteral(".desktop");
    const QString userFolder = QString::fromStdString((dataHome / "applications").string());
    const QString userEntry = userFolder + QLatin1Char('/') + name;
    QByteArray text;
    // The installed entry is the copy's source each time: a later install's paths replace the copy's, which
    // keeps only its icon. Without one the user's own entry is changed in place.
    const QString installed = installedDesktopEntry(name, userFolder);
    QFile source(installed.isEmpty() ? userEntry : installed);
    // A source that exists but cannot be read is an error. A source that does not exist means
    // there is no entry to change, and counts as success.
    if (source.open(QIODevice::ReadOnly)) {
        text = source.readAll();
    } else if (source.exists()) {
        return iconError(4, QStringLiteral("Cannot read %1").arg(source.fileName()));
    } else {
        return {};
    }
    // Only the main group's Icon key changes; the actions' groups and every other line stay as they are.
    QList<QByteArray> lines = text.split('\n');
    bool inMain = false, replaced = false;
    int mainEnd = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            // Records the index of the first group header after the main group, so a missing Icon
            // key can be inserted at the end of that group.
            if (inMain && mainEnd < 0) mainEnd = i;
            inMain = trimmed == "[Desktop Entry]";
            continue;
        }
        if (inMain && trimmed.startsWith("Icon") && trimmed.mid(4).trimmed().startsWith('=')) {
            // Every matching line in the main group is rewritten, so duplicate Icon keys all get
            // the new name.
            lines[i] = "Icon=" + iconName.toUtf8();
            replaced = true;
        }
    }
    if (!replaced) {
        if (mainEnd < 0) {
            // The main group is the last group or is absent here; the check on the whole text
            // tells the two apart.
            if (!text.contains("[Desktop Entry]"))
                return iconError(5, QStringLiteral("%1 is no desktop entry").arg(userEntry));
            mainEnd = static_cast<int>(lines.size());
            while (mainEnd > 0 && lines[mainEnd - 1].trimmed().isEmpty()) --mainEnd;
        }
        lines.insert(mainEnd, "Icon=" + iconName.toUtf8());
    }
    // The applications folder is created when missing, since the entry may have been read from a
    // system folder.
    if (!QDir().mkpath(userFolder)) return iconError(2, QStringLiteral("Cannot create %1").arg(userFolder));
    return writeWhole(userEntry, lines.join('\n'));
}
