#pragma once

#include <QPluginLoader>
#include <QtPlugin>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "intents/StartWorkout.h"

namespace intents {

// The entry point of an assistant plug-in: the intents it handles (archive class names) and a handler for each
// kind it supports. Bump the version in the IID with any change: the loader refuses other versions.
class IntentExtension {
public:
    static constexpr int interfaceVersion = 1;

    virtual ~IntentExtension() = default;
    virtual std::vector<std::string> supportedIntents() const = 0;
    // A new handler of start-workout requests; none when the plug-in does not handle them.
    virtual std::unique_ptr<StartStartcueIntentHandling> makeStartWorkoutHandler() = 0;
};

// An assistant plug-in loaded from its file; it stays loaded as long as this lives.
class LoadedExtension {
public:
    LoadedExtension(std::unique_ptr<QPluginLoader> loader, IntentExtension* extension)
        : loader_(std::move(loader)), extension_(extension) {}
    IntentExtension& extension() const { return *extension_; }

private:
    std::unique_ptr<QPluginLoader> loader_;
    IntentExtension* extension_;
};

// Loads an assistant plug-in; its metadata is read first, so a file that is no plug-in of this interface and
// version is refused without running any of its code.
core::Result<std::unique_ptr<LoadedExtension>> loadExtension(const std::filesystem::path& file);
// PLIMSET_INTENT_PLUGINS (folders separated by ':') when set, else `<program folder>/../lib/plimset/intents`.
std::vector<std::filesystem::path> extensionFolders();
// The plug-in files (*.so) of those folders, in name order.
std::vector<std::filesystem::path> extensionFiles(
    const std::vector<std::filesystem::path>& folders = extensionFolders());

}  // namespace intents

#define PLIMSET_INTENT_EXTENSION_IID "org.plimset.intents.IntentExtension/1"
Q_DECLARE_INTERFACE(intents::IntentExtension, PLIMSET_INTENT_EXTENSION_IID)
