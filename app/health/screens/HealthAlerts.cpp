#include "health/screens/HealthAlerts.h"

#include <QUrl>
#include <memory>

#include "health/HealthBodyMeasurements.h"
#include "healthstore/HealthStore.h"
#include "ui/AlertController.h"
#include "ui/Application.h"

namespace health {

bool ApplicationUrlOpener::canOpen(const std::string& url) const {
    return url.rfind(HealthKitSetupAssistant::kHealthAppUrl, 0) != 0;
}

void ApplicationUrlOpener::open(const std::string& url) {
    if (auto* app = ui::Application::shared()) app->openUrl(QUrl(QString::fromStdString(url)));
}

void presentHealthAlert(ui::ViewController& screen, const HealthKitSetupAssistant::Alert& alert) {
    auto controller = std::make_unique<ui::AlertController>(QString::fromStdString(alert.title),
                                                            QString::fromStdString(alert.message));
    for (const auto& action : alert.actions) {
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

void refreshHealthMeasurements(std::function<void()> done) {
    HealthBodyMeasurements::refresh(healthstore::Store::shared(),
                                    [done = std::move(done)](std::optional<HealthBodyMeasurements> reading) {
                                        HealthBodyMeasurements::setLatest(std::move(reading));
                                        if (done) done();
                                    });
}

}  // namespace health
