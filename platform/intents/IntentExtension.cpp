/*
 * Finds and loads assistant plug-ins. loadExtension checks the file, then the plug-in's metadata,
 * and only then loads the library and casts its root object to IntentExtension. The loader moves
 * into the returned LoadedExtension, so the library stays loaded while that object lives. Refusals
 * are numbered 1 to 4, with 3 used for both kinds of interface mismatch.
 */
#include "intents/IntentExtension.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/PluginFolders.h"

namespace intents {
namespace {

core::Error extensionError(long long code, const std::string& what) {
    return core::Error::make("intents.loader", code, what);
}

}  // namespace

core::Result<std::unique_ptr<LoadedExtension>> loadExtension(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return extensionError(1, "no plug-in file at " + file.string());
    auto loader = std::make_unique<QPluginLoader>(QString::fromStdString(file.string()));
    // metaData() reads the embedded metadata without loading the library. An empty object means
    // the file is not a plug-in.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) return extensionError(2, file.filename().string() + " is not a plug-in");
    if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral(PLIMSET_INTENT_EXTENSION_IID)) {
        return extensionError(3, file.filename().string() + " is not an assistant plug-in of interface version " +
                                     std::to_string(IntentExtension::interfaceVersion));
    }
    // instance() is the first step that loads the library and runs its code.
    QObject* instance = loader->instance();
    if (!instance) {
        return extensionError(4,
                              "cannot load " + file.filename().string() + ": " + loader->errorString().toStdString());
    }
    auto* extension = qobject_cast<IntentExtension*>(instance);
    // The IID matched, but the root object does not implement the interface, so it gets the same
    // code as a wrong version.
    if (!extension) return extensionError(3, file.filename().string() + " does not offer the assistant interface");
    return std::make_unique<LoadedExtension>(std::move(loader), extension);
}

std::vector<std::filesystem::path> extensionFolders() {
    return core::pluginFolders("PLIMSET_INTENT_PLUGINS", "intents");
}

std::vector<std::filesystem::path> extensionFiles(const std::vector<std::filesystem::path>& folders) {
    return core::pluginFiles(folders);
}

}  // namespace intents
