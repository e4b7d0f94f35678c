#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatch/Guard.h"
#include "health/HealthKitSetupAssistant.h"

namespace ui {
class ViewController;
}

namespace health {

// Opens links through the application object. Nothing on this system answers the health records app's link,
// so "Open Health" leads to the app's own settings page.
class ApplicationUrlOpener final : public UrlOpener {
public:
    bool canOpen(const std::string& url) const override;
    void open(const std::string& url) override;
};

// Presents `alert` over `screen`, animated; an action that opens the health records does what
// `HealthKitSetupAssistant::openHealthApp` does.
void presentHealthAlert(ui::ViewController& screen, const HealthKitSetupAssistant::Alert& alert);

// What a tap on a health status control does: presents over `presenter` the alert that explains the state or,
// while the records have not been asked, asks them through `assistant`; once they answer (a failure is
// reported), `answered` runs on the main queue unless `guard`'s owner has gone.
void healthStatusTapped(ui::ViewController& presenter, ::HealthKitSetupAssistant& assistant, dispatch::Guard guard,
                        std::function<void()> answered);

// Reads the body values of `records` (null: none on this system) into `HealthBodyMeasurements::latest`, then
// runs `done` on the main queue.
void refreshHealthMeasurements(std::shared_ptr<healthstore::Store> records, std::function<void()> done = {});

}  // namespace health
