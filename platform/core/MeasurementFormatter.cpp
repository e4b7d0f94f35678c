/*
 * Formats heights, masses and plain measures with ICU's number formatter in a locale, as whole
 * numbers without grouping separators. For the person uses ICU picks the unit the locale's region
 * prefers for that usage; plain values keep the unit given.
 */
#include "MeasurementFormatter.h"

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cmath>

#include "IcuSupport.h"

namespace core {
namespace {

UNumberUnitWidth width(MeasurementFormatter::UnitStyle style) {
    switch (style) {
        case MeasurementFormatter::UnitStyle::narrow:
            return UNUM_UNIT_WIDTH_NARROW;
        case MeasurementFormatter::UnitStyle::shortForm:
            return UNUM_UNIT_WIDTH_SHORT;
        case MeasurementFormatter::UnitStyle::longForm:
            return UNUM_UNIT_WIDTH_FULL_NAME;
    }
    // Reached only for a value outside the enumeration, which then gets the short width.
    return UNUM_UNIT_WIDTH_SHORT;
}

icu::MeasureUnit measureUnit(MeasurementFormatter::Unit unit) {
    switch (unit) {
        case MeasurementFormatter::Unit::meter:
            return icu::MeasureUnit::getMeter();
        case MeasurementFormatter::Unit::centimeter:
            return icu::MeasureUnit::getCentimeter();
        case MeasurementFormatter::Unit::foot:
            return icu::MeasureUnit::getFoot();
        case MeasurementFormatter::Unit::inch:
            return icu::MeasureUnit::getInch();
        case MeasurementFormatter::Unit::kilogram:
            return icu::MeasureUnit::getKilogram();
        case MeasurementFormatter::Unit::pound:
            return icu::MeasureUnit::getPound();
    }
    // Same fallback for the unit: meters.
    return icu::MeasureUnit::getMeter();
}

std::optional<std::string> format(double value, const icu::MeasureUnit& unit, const char* usage,
                                  MeasurementFormatter::UnitStyle style, const Locale& locale) {
    // Infinite and NaN values give none before ICU is asked.
    if (!std::isfinite(value)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Integer precision rounds to whole units: 72.6 in kilograms comes out as 73.
    auto formatter = icu::number::NumberFormatter::withLocale(icu_support::icuLocale(locale.identifier()))
                         .unit(unit)
                         .unitWidth(width(style))
                         .precision(icu::number::Precision::integer())
                         .grouping(UNUM_GROUPING_OFF);
    // With a usage ICU may convert the value, so a height given in meters can come out in feet and
    // inches.
    if (usage) formatter = formatter.usage(usage);
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    // An ICU failure and an empty text both give none.
    if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
    return icu_support::toUtf8(text);
}

}  // namespace

std::optional<std::string> MeasurementFormatter::personHeight(double meters, UnitStyle style, const Locale& locale) {
    return format(meters, icu::MeasureUnit::getMeter(), "person-height", style, locale);
}

std::optional<std::string> MeasurementFormatter::personMass(double kilograms, UnitStyle style, const Locale& locale) {
    return format(kilograms, icu::MeasureUnit::getKilogram(), "person", style, locale);
}

std::optional<std::string> MeasurementFormatter::value(double value, Unit unit, UnitStyle style, const Locale& locale) {
    return format(value, measureUnit(unit), nullptr, style, locale);
}

}  // namespace core
