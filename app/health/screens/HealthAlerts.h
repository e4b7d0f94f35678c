#pragma once

#include <functional>
#include <string>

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

// Reads the body values of the health records into `HealthBodyMeasurements::latest`, then runs `done` on the
// main queue.
void refreshHealthMeasurements(std::function<void()> done = {});

}  // namespace health
