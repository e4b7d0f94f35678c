#pragma once

#include <optional>
#include <string>

#include "Locale.h"
#include "MeasurementSystem.h"

namespace core {

// Body heights and masses, and plain lengths and masses, as text in a locale, over ICU, with whole numbers
// (no fraction, no grouping). The person forms use the units people of the locale use for their own height and
// weight ("5′6″" and "160 lb" in en_US, "168 cm" and "73 kg" in de_DE). Safe from any thread.
class MeasurementFormatter {
public:
    // narrow: "5′6″"; shortForm: "5 ft, 6 in"; long: "5 feet, 6 inches".
    enum class UnitStyle { narrow, shortForm, longForm };
    enum class Unit { meter, centimeter, foot, inch, kilogram, pound };

    static std::optional<std::string> personHeight(double meters, UnitStyle style, const Locale& locale = Locale());
    static std::optional<std::string> personMass(double kilograms, UnitStyle style, const Locale& locale = Locale());
    static std::optional<std::string> value(double value, Unit unit, UnitStyle style, const Locale& locale = Locale());
};

}  // namespace core
