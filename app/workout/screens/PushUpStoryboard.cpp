/*
 * Keeps two process-wide pieces of state: scenes added by others and the factory for the start
 * screens' services. After either one changes, it re-registers the whole storyboard under
 * `PushUpStoryboard::name`, so the registry always holds the current union. Without services, only
 * the added scenes are registered, whichever call comes first.
 */
#include "workout/screens/PushUpStoryboard.h"

#include <map>

#include "shell/PushUpNavigationController.h"
#include "shell/Registry.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/StartPushUpWorkoutViewController.h"

namespace {

std::map<QString, ui::Storyboard::Factory>& addedScenes() {
    static std::map<QString, ui::Storyboard::Factory> scenes;
    return scenes;
}

std::function<workout::StartScreenServices()>& startServices() {
    static std::function<workout::StartScreenServices()> services;
    return services;
}

void registerWithServices() {
    ui::Storyboard::Definition definition;
    // Added scenes are copied first, so the built-in start and countdown scenes overwrite an added
    // scene with the same identifier.
    definition.scenes = addedScenes();
    if (const auto services = startServices()) {
        StartPushUpWorkoutViewController::registerSegues(services);
        definition.scenes["StartPushUpWorkoutViewController"] = [services] {
            // `services()` is called on every construction, so each screen gets services built
            // anew.
            return std::make_unique<StartPushUpWorkoutViewController>(services());
        };
        definition.scenes["CountdownViewController"] = [services] {
            const workout::StartScreenServices made = services();
            return std::make_unique<CountdownViewController>(made.preferences, made.haptics);
        };
    }
    // Re-registering under the same name replaces the previous definition with this one.
    shell::Registry::shared().registerStoryboard(QString::fromLatin1(PushUpStoryboard::name), std::move(definition));
}

}  // namespace

void PushUpStoryboard::registerStoryboard(std::function<workout::StartScreenServices()> services) {
    startServices() = std::move(services);
    registerWithServices();
}

void PushUpStoryboard::addScene(const QString& identifier, ui::Storyboard::Factory factory) {
    addedScenes()[identifier] = std::move(factory);
    // The added scene takes effect at once, even before `registerStoryboard` has been called.
    registerWithServices();
}
