#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/Date.h"
#include "core/Locale.h"
#include "health/HealthBodyMeasurements.h"
#include "health/HealthKitSetupAssistant.h"
#include "ports/BodyMeasurements.h"

namespace health {

// Which body row was chosen: rows 0 to 3 of section 1.
enum class BodyMeasurementRow { height, weight, gender, age, other };
BodyMeasurementRow bodyMeasurementRow(int section, int row);

// What the body measurement table shows.
struct BodyMeasurementsRows {
    enum class StatusColor { grey, theme, red, white };
    std::string status;
    StatusColor statusColor = StatusColor::white;
    std::string height;
    std::string weight;
    std::string sex;
    std::string age;

    static BodyMeasurementsRows make(HealthAuthorizationStatus status, const BodyMeasurements& measurements,
                                     core::Date now, const core::Locale& locale = core::Locale());
};

// The picker decisions of the body measurement screen: at most one picker shows; choosing the row of the
// picker shown closes it; a value the health records supply is not offered for editing.
class AppleHealthModel {
public:
    enum class Picker { none, height, weight, gender, birthday };

    struct Selection {
        Picker picker = Picker::none;
        // Set when the value comes from the health records: the stat named in the alert.
        std::optional<std::string> healthValueStat;
    };
    static Selection didSelectMeasurement(BodyMeasurementRow row, const std::optional<HealthBodyMeasurements>& latest);

    struct Change {
        Picker shown = Picker::none;
        bool animated = false;  // slides in: no picker was shown before
    };
    // Shows `picker` (none hides); the picker already shown hides instead.
    Change showPicker(Picker picker);
    Picker currentPicker() const { return current_; }

    // The measurements after choosing a row of a picker (`rows` are the rows selected in each column after the
    // change, `component` the column changed); none when nothing changes.
    static std::optional<BodyMeasurements> applySelection(Picker picker, std::array<int, 2> rows, int component,
                                                          BodyMeasurements measurements,
                                                          const core::Locale& locale = core::Locale());

    static std::string healthValueAlertTitle();
    static std::string healthValueAlertMessage(const std::string& stat);

private:
    Picker current_ = Picker::none;
};

}  // namespace health
