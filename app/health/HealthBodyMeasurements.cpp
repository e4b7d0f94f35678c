/*
 * Holds the last reading taken from the health records and gathers a new one from a store.
 * `refresh` reads birthday and sex at once, then starts two asynchronous sample reads for height
 * and weight. Their completions arrive on the main queue and count down a shared tally, and the
 * last one delivers the combined value, or none when no field was found. The process-wide latest
 * value is guarded by a mutex so readers on other threads see whole values; `refresh` does not set
 * it itself.
 */
#include "health/HealthBodyMeasurements.h"

#include <mutex>
#include <utility>

#include "dispatch/Queue.h"

namespace health {
namespace {

std::mutex latestMutex;
std::optional<HealthBodyMeasurements> latestValue;

}  // namespace

std::optional<HealthBodyMeasurements> HealthBodyMeasurements::latest() {
    std::lock_guard lock(latestMutex);
    // Returns a copy under the lock, so the caller never sees a half-written value.
    return latestValue;
}

void HealthBodyMeasurements::setLatest(std::optional<HealthBodyMeasurements> value) {
    std::lock_guard lock(latestMutex);
    latestValue = std::move(value);
}

std::optional<core::Date> HealthKitBodyMeasurements::dateOfBirth(healthstore::Store& store) {
    auto date = store.dateOfBirth();
    return date ? *date : std::nullopt;
}

core::Result<healthstore::BiologicalSex> HealthKitBodyMeasurements::biologicalSex(healthstore::Store& store) {
    return store.biologicalSex();
}

void HealthKitBodyMeasurements::latestQuantitySample(
    healthstore::Store& store, healthstore::ObjectType type,
    std::function<void(std::optional<healthstore::QuantitySample>, std::optional<core::Error>)> completion) {
    store.latestSample(type, core::Date::now(),
                       [completion = std::move(completion)](std::optional<healthstore::QuantitySample> sample,
                                                            std::optional<core::Error> error) {
                           // The error reaches the completion only when no sample came back; a
                           // sample that arrives with an error is passed on as a success.
                           dispatch::Queue::main()->async(
                               [completion, sample, error] { completion(sample, sample ? std::nullopt : error); });
                       });
}

void HealthBodyMeasurements::refresh(std::shared_ptr<healthstore::Store> store,
                                     std::function<void(std::optional<HealthBodyMeasurements>)> completion) {
    if (!store) {
        dispatch::Queue::main()->async([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // The slots are written on the main queue only: by the sample completions and the final step.
    struct Reading {
        HealthBodyMeasurements value;
        bool found = false;
        // Counts the two sample reads below; birthday and sex are read synchronously before them.
        int pending = 2;
        std::function<void(std::optional<HealthBodyMeasurements>)> completion;
    };
    auto reading = std::make_shared<Reading>();
    reading->completion = std::move(completion);
    if (auto birthday = HealthKitBodyMeasurements::dateOfBirth(*store)) {
        reading->value.birthday = birthday;
        reading->found = true;
    }
    if (auto sex = HealthKitBodyMeasurements::biologicalSex(*store)) {
        // Any other biological sex leaves `sex` unset, which keeps `notSet` out of the reading.
        if (*sex == healthstore::BiologicalSex::male) reading->value.sex = Sex::male;
        if (*sex == healthstore::BiologicalSex::female) reading->value.sex = Sex::female;
        if (reading->value.sex) reading->found = true;
    }
    const auto leave = [reading] {
        // The second completion to arrive brings the count to zero and delivers. Both run on the
        // main queue, so the decrement needs no lock.
        if (--reading->pending > 0) return;
        reading->completion(reading->found ? std::optional(reading->value) : std::nullopt);
    };
    HealthKitBodyMeasurements::latestQuantitySample(
        *store, healthstore::ObjectType::height, [reading, leave](auto sample, auto) {
            if (sample) {
                reading->value.heightInches = sample->quantity.doubleValue(healthstore::Unit::inch);
                reading->found = true;
            }
            leave();
        });
    HealthKitBodyMeasurements::latestQuantitySample(
        *store, healthstore::ObjectType::bodyMass, [reading, leave](auto sample, auto) {
            if (sample) {
                reading->value.weight = sample->quantity.doubleValue(healthstore::Unit::pound);
                reading->found = true;
            }
            leave();
        });
}

}  // namespace health
