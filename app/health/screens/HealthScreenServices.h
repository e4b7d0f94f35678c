#pragma once

#include <memory>

class HealthKitSetupAssistant;
namespace healthstore {
class Store;
}

namespace health {

class BodyMeasurementsStore;

// Everything the body measurement screen and its table work with: the health records' set-up assistant, the
// stored measurements and the records themselves (null when this system has none). The screens fetch nothing
// of their own; the app hands them the process's instances through `process()`.
struct HealthScreenServices {
    std::shared_ptr<::HealthKitSetupAssistant> healthSetup;
    std::shared_ptr<BodyMeasurementsStore> measurements;
    std::shared_ptr<healthstore::Store> records;

    // The process's own instances, as installed when it is called.
    static HealthScreenServices process();
};

}  // namespace health
