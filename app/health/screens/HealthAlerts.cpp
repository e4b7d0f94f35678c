/*
 * Connects the health set-up assistant's decisions to the screen. An opener sends links through
 * the application object, and a presenter turns the assistant's alert descriptions into alert
 * controllers. The tap handler picks one of three alerts or asks for access, and the refresh
 * stores the latest body reading. The tap handler relies on presentHealthAlert for three of its
 * four outcomes and on the assistant's authorization request for the fourth.
 */
#include "health/screens/HealthAlerts.h"

#include <QUrl>
#include <memory>

#include "dispatch/Queue.h"
#include "health/HealthBodyMeasurements.h"
#include "healthstore/HealthStore.h"
#include "support/BackendHelper.h"
#include "ui/AlertController.h"
#include "ui/Application.h"

namespace health {

bool ApplicationUrlOpener::canOpen(const std::string& url) const {
    // This is true only for links that do not begin with the health app's link: rfind from
    // position 0 tests for a prefix, so the health link itself is refused here.
    return url.rfind(HealthKitSetupAssistant::kHealthAppUrl, 0) != 0;
}

void ApplicationUrlOpener::open(const std::string& url) {
    if (auto* app = ui::Application::shared()) app->openUrl(QUrl(QString::fromStdString(url)));
}

void presentHealthAlert(ui::ViewController& screen, const HealthKitSetupAssistant::Alert& alert) {
    auto controller = std::make_unique<ui::AlertController>(QString::fromStdString(alert.title),
                                                            QString::fromStdString(alert.message));
    for (const auto& action : alert.actions) {
        // An action that does not open the health records keeps an empty handler.
        std::function<void()> handler;
        if (action.opensHealth) {
            handler = [] {
                ApplicationUrlOpener opener;
                HealthKitSetupAssistant::openHealthApp(opener);
            };
        }
        controller->addAction(QString::fromStdString(action.title),
                              action.cancelStyle ? ui::AlertController::ActionStyle::cancel
                                                 : ui::AlertController::ActionStyle::defaultStyle,
                              std::move(handler));
    }
    screen.present(std::move(controller), true);
}

void healthStatusTapped(ui::ViewController& presenter, ::HealthKitSetupAssistant& assistant, dispatch::Guard guard,
                        std::function<void()> answered) {
    const auto status = static_cast<HealthAuthorizationStatus>(assistant.authorizationStatus());
    // Only requestAuthorization leaves the switch; each alert case returns without asking.
    switch (HealthKitSetupAssistant::tapAction(status)) {
        case HealthKitSetupAssistant::TapAction::presentNotAvailableAlert:
            presentHealthAlert(presenter, HealthKitSetupAssistant::notAvailableAlert());
            return;
        case HealthKitSetupAssistant::TapAction::presentEnabledAlert:
            presentHealthAlert(presenter, HealthKitSetupAssistant::enabledAlert());
            return;
        case HealthKitSetupAssistant::TapAction::presentDeniedAlert:
            presentHealthAlert(presenter, HealthKitSetupAssistant::deniedAlert());
            return;
        case HealthKitSetupAssistant::TapAction::requestAuthorization:
            break;
    }
    assistant.requestAuthorization(
        [guard = std::move(guard), answered = std::move(answered)](bool, std::optional<core::Error> error) {
            if (error) BackendHelper::logError(*error);
            dispatch::Queue::main()->async(guard, answered);
        });
}

void refreshHealthMeasurements(std::shared_ptr<healthstore::Store> records, std::function<void()> done) {
    HealthBodyMeasurements::refresh(std::move(records),
                                    [done = std::move(done)](std::optional<HealthBodyMeasurements> reading) {
                                        // The reading is stored before `done` runs, so `done` sees
                                        // it; an empty reading is stored as it is.
                                        HealthBodyMeasurements::setLatest(std::move(reading));
                                        if (done) done();
                                    });
}

}  // namespace health
