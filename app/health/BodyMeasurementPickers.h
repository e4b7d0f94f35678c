#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Locale.h"
#include "model/Sex.h"

namespace health {

// The rows of the body measurement pickers. "Metric" is asked of the locale each time a value is needed.
// Weights are kept in pounds and heights in inches; metric rows are kilograms and centimetres.
inline constexpr double kPoundsPerKilogram = 2.205;
inline constexpr double kInchesPerMeter = 39.37;
inline constexpr double kCentimetersPerInch = 2.54;

// Column 0: the number; column 1: the unit (one row).
class WeightPickerDataSource {
public:
    explicit WeightPickerDataSource(core::Locale locale = core::Locale());

    const std::vector<int> weightsInPounds;     // 50 ... 499
    const std::vector<int> weightsInKilograms;  // 20 ... 224

    bool metric() const;
    int numberOfComponents() const { return 2; }
    int numberOfRows(int component) const;
    std::string title(int row, int component) const;
    // The row showing a weight in pounds, at the nearest end when out of range.
    int row(double weightPounds) const;
    // The weight in pounds a row of column 0 stands for.
    double weightPounds(int row) const;

private:
    core::Locale locale_;
};

// Metric: column 0 centimetres, column 1 "cm"; otherwise column 0 feet (3 to 7), column 1 inches (0 to 11).
class HeightPickerDataSource {
public:
    explicit HeightPickerDataSource(core::Locale locale = core::Locale());

    const std::vector<int> heightsInCm;     // 90 ... 239
    const std::vector<int> heightsInFeet;   // 3 ... 7
    const std::vector<int> heightInInches;  // 0 ... 11

    bool metric() const;
    int numberOfComponents() const { return 2; }
    int numberOfRows(int component) const;
    int value(int row, int component) const;
    std::string title(int row, int component) const;
    // The row of `component` showing `value` (centimetres, or feet / inches), at the nearest end when out of range.
    int row(int component, double value) const;
    // The rows that show a height in inches (column 0, column 1).
    std::pair<int, int> rows(double heightInches) const;
    // The height in inches the selected rows stand for.
    double heightInches(int row0, int row1) const;

private:
    core::Locale locale_;
};

class GenderPickerDataSource {
public:
    const std::vector<Sex> genders{Sex::notSet, Sex::male, Sex::female};
    int numberOfComponents() const { return 1; }
    int numberOfRows(int) const { return static_cast<int>(genders.size()); }
    // "--", "Male", "Female" as they stand.
    std::string title(int row) const;
    int row(Sex sex) const;
};

}  // namespace health
