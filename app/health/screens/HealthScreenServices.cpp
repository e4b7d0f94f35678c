// The health screens' one composition point: the only place they are handed the process's instances.
#include "health/screens/HealthScreenServices.h"

#include "health/BodyMeasurementsStore.h"
#include "healthstore/HealthStore.h"
#include "ports/HealthKitSetupAssistant.h"

namespace health {

HealthScreenServices HealthScreenServices::process() {
    return HealthScreenServices{::HealthKitSetupAssistant::shared(), BodyMeasurementsStore::shared(),
                                healthstore::Store::shared()};
}

}  // namespace health
