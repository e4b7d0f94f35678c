/*
 * Decides what the body measurement screen shows and how picker choices change the stored
 * measurements. make turns the authorization status and measurements into display strings and a
 * status colour; didSelectMeasurement chooses a picker or a health-records alert for a tapped row;
 * showPicker keeps the one shown picker in current_; applySelection builds a data source for the
 * locale and turns the selected rows back into pounds, inches or a Sex.
 */
#include "health/BodyMeasurementsScreenModel.h"

#include <algorithm>

#include "core/MeasurementFormatter.h"
#include "health/BodyMeasurementPickers.h"
#include "support/LocalizedStrings.h"

namespace health {

BodyMeasurementRow bodyMeasurementRow(int section, int row) {
    // Only section 1 holds the measurement rows; other sections and rows past 3 map to other.
    if (section != 1) return BodyMeasurementRow::other;
    switch (row) {
        case 0:
            return BodyMeasurementRow::height;
        case 1:
            return BodyMeasurementRow::weight;
        case 2:
            return BodyMeasurementRow::gender;
        case 3:
            return BodyMeasurementRow::age;
        default:
            return BodyMeasurementRow::other;
    }
}

BodyMeasurementsRows BodyMeasurementsRows::make(HealthAuthorizationStatus status, const BodyMeasurements& measurements,
                                                core::Date now, const core::Locale& locale) {
    using core::MeasurementFormatter;
    BodyMeasurementsRows rows;
    switch (status) {
        case HealthAuthorizationStatus::notAvailable:
            rows.status = LocalizedStrings::health_status_not_available();
            rows.statusColor = StatusColor::grey;
            break;
        case HealthAuthorizationStatus::authorized:
            rows.status = LocalizedStrings::health_status_connected();
            rows.statusColor = StatusColor::theme;
            break;
        case HealthAuthorizationStatus::denied:
            rows.status = LocalizedStrings::health_status_not_connected();
            rows.statusColor = StatusColor::red;
            break;
        case HealthAuthorizationStatus::notDetermined:
            rows.status = LocalizedStrings::health_status_tap_to_connect();
            rows.statusColor = StatusColor::white;
            break;
    }
    // Heights are stored in inches and formatted from metres, weights in pounds and formatted from
    // kilograms; a failed format leaves the text empty.
    rows.height = MeasurementFormatter::personHeight(measurements.heightInches / kInchesPerMeter,
                                                     MeasurementFormatter::UnitStyle::narrow, locale)
                      .value_or("");
    rows.weight = MeasurementFormatter::personMass(measurements.weight / kPoundsPerKilogram,
                                                   MeasurementFormatter::UnitStyle::shortForm, locale)
                      .value_or("");
    switch (measurements.sex) {
        case Sex::notSet:
            rows.sex = "--";
            break;
        case Sex::male:
            rows.sex = LocalizedStrings::male();
            break;
        case Sex::female:
            rows.sex = LocalizedStrings::female();
            break;
    }
    // Age stays empty when ageInYears(now) has no value.
    if (const auto age = measurements.ageInYears(now)) rows.age = std::to_string(*age);
    return rows;
}

AppleHealthModel::Selection AppleHealthModel::didSelectMeasurement(
    BodyMeasurementRow row, const std::optional<HealthBodyMeasurements>& latest) {
    const auto choose = [](bool fromHealth, const std::string& stat, Picker picker) {
        // A value the latest health records hold opens no picker and carries the stat name for the
        // alert; otherwise the row's picker opens with no stat. other returns the default: no
        // picker, no stat.
        return fromHealth ? Selection{Picker::none, stat} : Selection{picker, std::nullopt};
    };
    switch (row) {
        case BodyMeasurementRow::height:
            return choose(latest && latest->heightInches, LocalizedStrings::health_height(), Picker::height);
        case BodyMeasurementRow::weight:
            return choose(latest && latest->weight, LocalizedStrings::health_weight(), Picker::weight);
        case BodyMeasurementRow::gender:
            return choose(latest && latest->sex, LocalizedStrings::health_gender(), Picker::gender);
        case BodyMeasurementRow::age:
            return choose(latest && latest->birthday, LocalizedStrings::health_date_of_birth(), Picker::birthday);
        case BodyMeasurementRow::other:
            break;
    }
    return {};
}

AppleHealthModel::Change AppleHealthModel::showPicker(Picker picker) {
    const Picker shown = picker == current_ ? Picker::none : picker;
    // Examples: nothing shown, height asked gives height, animated; height shown, height asked
    // gives none; height shown, weight asked gives weight, not animated, since a picker was
    // already showing.
    const bool animated = shown != Picker::none && current_ == Picker::none;
    current_ = shown;
    return {shown, animated};
}

std::optional<BodyMeasurements> AppleHealthModel::applySelection(Picker picker, std::array<int, 2> rows, int component,
                                                                 BodyMeasurements measurements,
                                                                 const core::Locale& locale) {
    switch (picker) {
        case Picker::weight: {
            if (component != 0) return std::nullopt;  // the unit column
            measurements.weight = WeightPickerDataSource(locale).weightPounds(rows[0]);
            return measurements;
        }
        case Picker::height: {
            // Built per call, so metric is decided now. In metric the second column is the fixed
            // unit and changes nothing; in imperial either column recomputes the height from both
            // rows.
            const HeightPickerDataSource heights(locale);
            if (heights.metric() && component != 0) return std::nullopt;
            measurements.heightInches = heights.heightInches(rows[0], rows[1]);
            return measurements;
        }
        case Picker::gender:
            // Rows outside 0 to 2 select the nearest end of the list.
            measurements.sex = GenderPickerDataSource().genders[static_cast<std::size_t>(std::clamp(rows[0], 0, 2))];
            return measurements;
        // Birthday choices are not applied here and return none, as does none.
        case Picker::birthday:
        case Picker::none:
            break;
    }
    return std::nullopt;
}

std::string AppleHealthModel::healthValueAlertTitle() { return LocalizedStrings::health_already_enabled_title(); }

std::string AppleHealthModel::healthValueAlertMessage(const std::string& stat) {
    // The stat text fills the template's "{stat}" marker.
    return LocalizedStrings::fill(LocalizedStrings::health_already_enabled_message_template(), "{stat}", stat);
}

}  // namespace health
