/*
 * Adds the shell's registrations to a Registry: a storyboard entry for each tab that has a
 * storyboard name, four screen classes by identifier, and the assistant's permission entry. The
 * permission entry reads and writes the shared assistant's authorization status and maps it onto
 * the registry's permission decisions.
 */
#include "ShellSubsystem.h"

#include "DonoViewController.h"
#include "EmptyTabViewController.h"
#include "Registry.h"
#include "intents/Assistant.h"
#include "ui/AlertController.h"
#include "ui/ShareSheet.h"

namespace shell {

void registerSubsystem(Registry& registry) {
    for (const Tab tab : allTabs) {
        // Tabs whose storyboard name is empty are skipped.
        if (const QString name = tabStoryboardName(tab); !name.isEmpty()) registry.registerStoryboard(name, {});
    }
    registry.registerScreen<EmptyTabViewController>(QStringLiteral("EmptyTabViewController"), {});
    registry.registerScreen<ui::AlertController>(QStringLiteral("AlertController"), {});
    registry.registerScreen<ui::ShareSheet>(QStringLiteral("ShareSheet"), {});
    // Only this screen is given a factory; the other three are registered with an empty second
    // argument.
    registry.registerScreen<DonoViewController>(QStringLiteral("DonoViewController"),
                                                [] { return std::make_unique<DonoViewController>(); });
    registerAssistantPermission(registry);
}

void registerAssistantPermission(Registry& registry) {
    using intents::AuthorizationStatus;
    // The last three entries of the permission share this helper, and each forces one status:
    // notDetermined, authorized or denied.
    const auto set = [](AuthorizationStatus status) { intents::Assistant::shared()->setAuthorizationStatus(status); };
    registry.addPermission({QStringLiteral("assistant"), QStringLiteral("Voice Assistant"),
                            [] {
                                // notDetermined maps to notAsked and denied maps to denied.
                                // authorized breaks out of the switch, as would any other value,
                                // and ends as allowed.
                                switch (intents::Assistant::shared()->authorizationStatus()) {
                                    case AuthorizationStatus::notDetermined:
                                        return PermissionDecision::notAsked;
                                    case AuthorizationStatus::denied:
                                        return PermissionDecision::denied;
                                    case AuthorizationStatus::authorized:
                                        break;
                                }
                                return PermissionDecision::allowed;
                            },
                            [set] { set(AuthorizationStatus::notDetermined); },
                            [set] { set(AuthorizationStatus::authorized); },
                            [set] { set(AuthorizationStatus::denied); }});
}

}  // namespace shell
