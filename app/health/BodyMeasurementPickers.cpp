/*
 * Builds the row lists of the weight, height and sex pickers and converts between stored values
 * (pounds, inches, Sex) and picker rows both ways. Each source asks the locale whether to use
 * metric on every call, so rows and titles follow the locale without caching. Rows out of range
 * are clamped by at, values out of range by clampedOffset.
 */
#include "health/BodyMeasurementPickers.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "core/MeasurementFormatter.h"

namespace health {
namespace {

// Both ends are included: range(3, 7) gives 3, 4, 5, 6, 7.
std::vector<int> range(int first, int last) {
    std::vector<int> values(static_cast<std::size_t>(last - first + 1));
    std::iota(values.begin(), values.end(), first);
    return values;
}

// The nearest whole number (halves away from zero), clamped to [first, last], as an offset from first.
int clampedOffset(double value, int first, int last) {
    // NaN and minus infinity go to the first row, plus infinity to the last.
    if (!std::isfinite(value)) return value > 0 ? last - first : 0;
    const double nearest = std::clamp(std::round(value), static_cast<double>(first), static_cast<double>(last));
    return static_cast<int>(nearest) - first;
}

template <class T>
int at(const std::vector<T>& values, int row) {
    // A row outside the list reads its nearest end; an empty list reads 0.
    return values.empty() ? 0
                          : values[static_cast<std::size_t>(std::clamp(row, 0, static_cast<int>(values.size()) - 1))];
}

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string piece; std::getline(stream, piece, ' ');) {
        if (!piece.empty()) result.push_back(piece);
    }
    return result;
}

}  // namespace

// ---- Weight

WeightPickerDataSource::WeightPickerDataSource(core::Locale locale)
    : weightsInPounds(range(50, 499)), weightsInKilograms(range(20, 224)), locale_(std::move(locale)) {}

bool WeightPickerDataSource::metric() const { return core::usesMetricSystem(locale_); }

int WeightPickerDataSource::numberOfRows(int component) const {
    if (component != 0) return 1;
    return static_cast<int>(metric() ? weightsInKilograms.size() : weightsInPounds.size());
}

std::string WeightPickerDataSource::title(int row, int component) const {
    // Both columns format the same weight; column 0 takes the first space-separated piece and
    // column 1 the last, so a text without a space shows the same in both.
    const double kilograms = metric() ? at(weightsInKilograms, row) : at(weightsInPounds, row) / kPoundsPerKilogram;
    const auto text =
        core::MeasurementFormatter::personMass(kilograms, core::MeasurementFormatter::UnitStyle::shortForm, locale_);
    const std::vector<std::string> parts = pieces(text.value_or(""));
    if (parts.empty()) return {};
    return component == 0 ? parts.front() : parts.back();
}

int WeightPickerDataSource::row(double weightPounds) const {
    // Example: 150 pounds is 68.03 kilograms, rounded to 68, row 48 in metric; otherwise row 100.
    if (metric()) return clampedOffset(weightPounds / kPoundsPerKilogram, 20, 224);
    return clampedOffset(weightPounds, 50, 499);
}

double WeightPickerDataSource::weightPounds(int row) const {
    // Metric rows convert back with the same factor: row 48 is 68 kg, 149.94 pounds.
    return metric() ? at(weightsInKilograms, row) * kPoundsPerKilogram : at(weightsInPounds, row);
}

// ---- Height

HeightPickerDataSource::HeightPickerDataSource(core::Locale locale)
    : heightsInCm(range(90, 239)),
      heightsInFeet(range(3, 7)),
      heightInInches(range(0, 11)),
      locale_(std::move(locale)) {}

bool HeightPickerDataSource::metric() const { return core::usesMetricSystem(locale_); }

int HeightPickerDataSource::numberOfRows(int component) const {
    if (metric()) return component == 0 ? static_cast<int>(heightsInCm.size()) : 1;
    return static_cast<int>(component == 0 ? heightsInFeet.size() : heightInInches.size());
}

int HeightPickerDataSource::value(int row, int component) const {
    if (metric()) return at(heightsInCm, row);
    return component == 0 ? at(heightsInFeet, row) : at(heightInInches, row);
}

std::string HeightPickerDataSource::title(int row, int component) const {
    using core::MeasurementFormatter;
    if (metric()) return component == 0 ? std::to_string(value(row, 0)) : "cm";
    return MeasurementFormatter::value(
               value(row, component),
               component == 0 ? MeasurementFormatter::Unit::foot : MeasurementFormatter::Unit::inch,
               MeasurementFormatter::UnitStyle::shortForm, locale_)
        .value_or("");
}

int HeightPickerDataSource::row(int component, double value) const {
    if (metric()) return clampedOffset(value, 90, 239);
    return component == 0 ? clampedOffset(value, 3, 7) : clampedOffset(value, 0, 11);
}

std::pair<int, int> HeightPickerDataSource::rows(double heightInches) const {
    // Metric: 70 inches is 177.8 cm, rounded to 178, row 88, with the one-row unit column at 0.
    // Otherwise the height is bounded so the int cast stays defined, truncated (70.9 gives 70) and
    // split into 5 feet, row 2, and 10 inches, row 10.
    if (metric()) return {row(0, heightInches * kCentimetersPerInch), 0};
    const double inches = std::isfinite(heightInches) ? std::clamp(heightInches, -1e6, 1e6) : 0;
    const int whole = static_cast<int>(inches);  // truncated
    const int feet = whole / 12;
    return {row(0, feet), row(1, whole - 12 * feet)};
}

double HeightPickerDataSource::heightInches(int row0, int row1) const {
    if (metric()) return value(row0, 0) / kCentimetersPerInch;
    // Imperial uses both columns: feet row 2 and inches row 10 give 5 * 12 + 10 = 70.
    return value(row0, 0) * 12.0 + value(row1, 1);
}

// ---- Sex

std::string GenderPickerDataSource::title(int row) const {
    // Rows outside 0 to 2 show the nearest end; the return after the switch covers a value outside
    // the three enumerators.
    switch (genders[static_cast<std::size_t>(std::clamp(row, 0, 2))]) {
        case Sex::notSet:
            return "--";
        case Sex::male:
            return "Male";
        case Sex::female:
            return "Female";
    }
    return "--";
}

int GenderPickerDataSource::row(Sex sex) const {
    const auto found = std::find(genders.begin(), genders.end(), sex);
    // A value not in the list selects row 0, the "--" row.
    return found == genders.end() ? 0 : static_cast<int>(found - genders.begin());
}

}  // namespace health
