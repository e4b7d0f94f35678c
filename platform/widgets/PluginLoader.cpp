/*
 * Loads one widget plug-in with Qt's plug-in loader, checking its metadata before any of its code
 * runs, and keeps the loader alive in a `LoadedPlugin`. The folder and file lookups are passed to
 * the shared plug-in helpers with this module's variable and folder names.
 */
#include "widgets/PluginLoader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/PluginFolders.h"

namespace widgets {
namespace {

core::Error loaderError(long long code, const std::string& what) {
    return core::Error::make("widgets.loader", code, what);
}

}  // namespace

LoadedPlugin::LoadedPlugin(std::unique_ptr<QPluginLoader> loader, WidgetPlugin* plugin)
    : loader_(std::move(loader)), plugin_(plugin) {}

// The library stays mapped: objects it made (entries, queued work) may outlive this handle.
LoadedPlugin::~LoadedPlugin() = default;

std::filesystem::path LoadedPlugin::file() const { return loader_->fileName().toStdString(); }

core::Result<std::unique_ptr<LoadedPlugin>> loadPlugin(const std::filesystem::path& file) {
    std::error_code error;
    // A failed status check leaves `error` set and is reported the same as a missing file.
    if (!std::filesystem::is_regular_file(file, error)) {
        return loaderError(1, "no plug-in file at " + file.string());
    }
    auto loader = std::make_unique<QPluginLoader>(QString::fromStdString(file.string()));
    // Metadata is read from the file without loading it, so a foreign library is refused before
    // its static initialisers run.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) {
        return loaderError(2, file.filename().string() + " is not a plug-in");
    }
    if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral(PLIMSET_WIDGET_PLUGIN_IID)) {
        return loaderError(3, file.filename().string() + " is not a widget plug-in of interface version " +
                                  std::to_string(WidgetPlugin::interfaceVersion));
    }
    // This is the first point where the library is loaded and its code runs.
    QObject* instance = loader->instance();
    if (!instance) {
        return loaderError(4, "cannot load " + file.filename().string() + ": " + loader->errorString().toStdString());
    }
    auto* plugin = qobject_cast<WidgetPlugin*>(instance);
    if (!plugin) {
        // Code 3 is shared by both interface mismatches, by IID and by cast.
        return loaderError(3, file.filename().string() + " does not offer the widget interface");
    }
    // The loader moves into the handle, which keeps it and the plugin pointer together.
    return std::make_unique<LoadedPlugin>(std::move(loader), plugin);
}

std::vector<std::filesystem::path> pluginFolders() { return core::pluginFolders("PLIMSET_WIDGET_PLUGINS", "widgets"); }

std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders) {
    return core::pluginFiles(folders);
}

}  // namespace widgets
