#pragma once

#include <QPluginLoader>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "widgets/WidgetPlugin.h"

namespace widgets {

// A widget plug-in loaded from its file; it stays loaded as long as this lives.
class LoadedPlugin {
public:
    LoadedPlugin(std::unique_ptr<QPluginLoader> loader, WidgetPlugin* plugin);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    WidgetPlugin& plugin() const { return *plugin_; }
    std::filesystem::path file() const;

private:
    std::unique_ptr<QPluginLoader> loader_;
    WidgetPlugin* plugin_;
};

// Loads a widget plug-in. Its metadata is read first: a file that is no plug-in, or one built for another
// version of the interface, is refused without running any of its code.
core::Result<std::unique_ptr<LoadedPlugin>> loadPlugin(const std::filesystem::path& file);

// The folders searched for widget plug-ins: PLIMSET_WIDGET_PLUGINS (folders separated by ':') when set, else
// `<program folder>/../lib/plimset/widgets`.
std::vector<std::filesystem::path> pluginFolders();
// The plug-in files (*.so) of those folders, in name order.
std::vector<std::filesystem::path> pluginFiles(const std::vector<std::filesystem::path>& folders = pluginFolders());

}  // namespace widgets
