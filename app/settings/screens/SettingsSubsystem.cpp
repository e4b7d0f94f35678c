/*
 * Wires the Settings tab into the shell registry: the tab's root factory, a "Settings" storyboard
 * whose scenes each build a fresh screen, a registration per screen type, a segue to the goals
 * screen, a route that recognises the settings table, and the `picture-file` script command. Each
 * factory made by `make` builds a new default-constructed screen on every call.
 * `registerSubsystem` must run before the shell builds the tab or follows these names. It ends by
 * calling `registerScriptCommands`.
 */
#include "settings/screens/SettingsSubsystem.h"

#include "settings/screens/AppPermissionsViewController.h"
#include "settings/screens/HomeTrainingTableViewController.h"
#include "settings/screens/ImageCropperViewController.h"
#include "settings/screens/SettingsServices.h"
#include "settings/screens/SettingsTableViewController.h"
#include "settings/screens/ThemeCollectionViewController.h"
#include "shell/Registry.h"
#include "shell/ScriptCommands.h"
#include "shell/ScriptRunner.h"

namespace settings {
namespace {

// Tells the router whether a screen is the settings table by its dynamic type, so subclasses of
// the table screen also count.
class Route final : public shell::SettingsRoute {
public:
    bool isSettingsScreen(const ui::ViewController& screen) const override {
        return dynamic_cast<const SettingsTableViewController*>(&screen) != nullptr;
    }
};

// Each call returns a new factory, and each run of it makes a new screen, so the tab root, the
// scenes and the registrations never share one instance.
template <class Screen>
shell::Registry::ScreenFactory make() {
    return [] { return std::make_unique<Screen>(); };
}

}  // namespace

// The command works in two stages: parsing copies the argument as UTF-8 into the line's text, and
// running stores that text in the process-wide slot the picture chooser reads. A returned string
// is an error message, and nullopt means success.
void registerScriptCommands() {
    shell::ScriptCommands::shared().add(
        {"picture-file",
         shell::ScriptCommand::Kind::registered,
         [](const shell::ScriptArguments& arguments, shell::ScriptCommand& out) -> std::optional<std::string> {
             if (arguments.plain().empty()) return std::string("picture-file needs a path");
             out.text = QString::fromUtf8(arguments.plain().data(), static_cast<qsizetype>(arguments.plain().size()));
             return std::nullopt;
         },
         [](shell::ScriptRunner&, const shell::ScriptCommand& line) -> std::optional<std::string> {
             // Overwrites any file scripted earlier, so only the latest one is kept.
             SettingsServices::scriptedPictureFile() = line.text;
             return std::nullopt;
         },
         {}});
}

void registerSubsystem(shell::Registry& registry) {
    registry.setTabRoot(shell::Tab::settings, make<SettingsTableViewController>());
    ui::Storyboard::Definition file;
    file.scenes[QStringLiteral("SettingsTableViewController")] = make<SettingsTableViewController>();
    file.scenes[QStringLiteral("ThemeCollectionViewController")] = make<ThemeCollectionViewController>();
    file.scenes[QStringLiteral("AppPermissionsViewController")] = make<AppPermissionsViewController>();
    file.scenes[QStringLiteral("HomeTrainingTableViewController")] = make<HomeTrainingTableViewController>();
    registry.registerStoryboard(QStringLiteral("Settings"), std::move(file));
    registry.registerScreen<SettingsTableViewController>("SettingsTableViewController",
                                                         make<SettingsTableViewController>());
    registry.registerScreen<ThemeCollectionViewController>("ThemeCollectionViewController",
                                                           make<ThemeCollectionViewController>());
    registry.registerScreen<AppPermissionsViewController>("AppPermissionsViewController",
                                                          make<AppPermissionsViewController>());
    registry.registerScreen<HomeTrainingTableViewController>("HomeTrainingTableViewController",
                                                             make<HomeTrainingTableViewController>());
    // The cropper is registered with an empty factory because it needs an image in its
    // constructor; the settings screen builds it directly in `presentImageCropper`.
    registry.registerScreen<ImageCropperViewController>("ImageCropperViewController", {});
    // The destination is looked up in the shared registry, not `registry`, when the segue runs.
    // The goals screen only has to be registered by then.
    registry.registerSegue<SettingsTableViewController>(QStringLiteral("goalsSegue"), ui::SegueKind::show, [] {
        return shell::Registry::shared().makeScreen(QStringLiteral("GoalsTableViewController"));
    });
    registry.setSettingsRoute(std::make_shared<Route>());
    registerScriptCommands();
}

}  // namespace settings
