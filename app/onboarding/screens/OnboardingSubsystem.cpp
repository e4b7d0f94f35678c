/*
 * Registers the onboarding's factories with the shell registry twice: once as an interface file
 * and once as screens by name, sharing the same three creation lambdas.
 */
#include "onboarding/screens/OnboardingSubsystem.h"

#include "model/DeviceCapabilities.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/screens/OnboardingPages.h"
#include "onboarding/screens/OnboardingViewController.h"
#include "ports/HealthKitSetupAssistant.h"
#include "session/User.h"
#include "shell/Registry.h"
#include "ui/Storyboard.h"

namespace onboarding {

void registerSubsystem(shell::Registry& registry) {
    const auto makePager = [] {
        return std::make_unique<OnboardingViewController>(
            [](const QString& identifier) -> std::unique_ptr<ui::ViewController> {
                const auto file = ui::Storyboard::named(QString::fromLatin1(kStoryboardName));
                return file ? file->instantiate(identifier) : nullptr;
            },
            [] { return ::HealthKitSetupAssistant::shared()->authorizationStatus(); });
    };
    const auto makeWelcome = [] {
        return std::make_unique<WelcomeViewController>([] { return User::shared().startDate(); });
    };
    const auto makeHowToUse = [] { return std::make_unique<HowToUseViewController>(DeviceCapabilities::current()); };

    ui::Storyboard::Definition file;
    file.initial = makePager;
    file.scenes[QString::fromLatin1(kWelcomePage)] = makeWelcome;
    file.scenes[QString::fromLatin1(kHowToUsePage)] = makeHowToUse;
    registry.registerStoryboard(QString::fromLatin1(kStoryboardName), std::move(file));

    // The same factories back both registrations, so a screen made by name matches one made from
    // the file.
    registry.registerScreen<OnboardingViewController>("OnboardingViewController", makePager);
    registry.registerScreen<WelcomeViewController>(kWelcomePage, makeWelcome);
    registry.registerScreen<HowToUseViewController>(kHowToUsePage, makeHowToUse);
}

}  // namespace onboarding
