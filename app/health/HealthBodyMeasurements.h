#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Date.h"
#include "core/Result.h"
#include "healthstore/HealthStore.h"
#include "model/Sex.h"

namespace health {

// The body values the health records supply, each when they have one; `sex` is never `notSet`.
struct HealthBodyMeasurements {
    std::optional<core::Date> birthday;
    std::optional<double> weight;  // pounds
    std::optional<Sex> sex;
    std::optional<double> heightInches;

    bool operator==(const HealthBodyMeasurements&) const = default;

    // The reading of the last refresh: none at start and when the last refresh found nothing. Written on the
    // main queue, read from any thread (the calorie estimate runs on the store's and the writer's queues).
    static std::optional<HealthBodyMeasurements> latest();
    static void setLatest(std::optional<HealthBodyMeasurements> value);

    // Reads the newest values from the records; the completion runs once, on the main queue, with none when
    // no value was found.
    static void refresh(std::shared_ptr<healthstore::Store> store,
                        std::function<void(std::optional<HealthBodyMeasurements>)> completion);
};

// Single reads from the records.
class HealthKitBodyMeasurements {
public:
    static std::optional<core::Date> dateOfBirth(healthstore::Store& store);
    static core::Result<healthstore::BiologicalSex> biologicalSex(healthstore::Store& store);
    // The newest sample of `type` ending before now; the completion runs once on the main queue.
    static void latestQuantitySample(
        healthstore::Store& store, healthstore::ObjectType type,
        std::function<void(std::optional<healthstore::QuantitySample>, std::optional<core::Error>)> completion);
};

}  // namespace health
