#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/SettingsSuite.h"
#include "health/HealthBodyMeasurements.h"
#include "ports/BodyMeasurements.h"

namespace health {

// The body measurements the user entered, kept as one JSON record under "bdms" in the standard settings, and
// the merged reading of every request: per field the health records' value, else the stored one, else the
// built-in default.
class BodyMeasurementsStore final : public BodyMeasurementsSource {
public:
    static constexpr const char* kKey = "bdms";

    // The defaults are made at the first `load` and kept.
    explicit BodyMeasurementsStore(core::SettingsSuite& standard);
    // The app's store over the standard settings, the one installed as the measurements' source.
    static std::shared_ptr<BodyMeasurementsStore> shared();

    BodyMeasurements load() const override;
    void save(const BodyMeasurements& measurements);

    // The stored record; none when nothing is stored or it does not decode.
    std::optional<BodyMeasurements> stored() const;

    // {"birthday": seconds since 2001, "weight": pounds, "sex": "notSet"|"male"|"female", "heightInches": inches}.
    static std::vector<std::uint8_t> encode(const BodyMeasurements& measurements);
    static std::optional<BodyMeasurements> decode(const std::vector<std::uint8_t>& bytes);
    static BodyMeasurements merge(const std::optional<HealthBodyMeasurements>& health,
                                  const std::optional<BodyMeasurements>& stored, const BodyMeasurements& defaults);

private:
    const BodyMeasurements& defaults() const;

    core::SettingsSuite& standard_;
    mutable std::once_flag defaultsOnce_;
    mutable BodyMeasurements defaults_;
};

}  // namespace health
