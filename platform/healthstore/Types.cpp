/*
 * Maps each health-store record type to its stored name and back through one shared table. It also
 * tells which types carry a quantity, and converts a quantity between units of the same kind by
 * way of that kind's base unit.
 */
#include "healthstore/Types.h"

#include <array>
#include <utility>

namespace healthstore {
namespace {

// Both lookups scan this table, so a type missing from it has an empty name, and its name parses
// to none.
constexpr std::array<std::pair<ObjectType, std::string_view>, 7> kNames{{
    {ObjectType::activeEnergyBurned, "activeEnergyBurned"},
    {ObjectType::workout, "workout"},
    {ObjectType::dateOfBirth, "dateOfBirth"},
    {ObjectType::biologicalSex, "biologicalSex"},
    {ObjectType::height, "height"},
    {ObjectType::bodyMass, "bodyMass"},
    {ObjectType::heartRate, "heartRate"},
}};

enum class Dimension { energy, length, mass, frequency };

struct UnitInfo {
    Dimension dimension;
    double perBase;  // how many of this unit make one of the dimension's base unit
};

UnitInfo info(Unit unit) {
    switch (unit) {
        case Unit::kilocalorie:
            return {Dimension::energy, 1.0};
        case Unit::meter:
            return {Dimension::length, 1.0};
        case Unit::inch:
            return {Dimension::length, 1.0 / 0.0254};
        case Unit::kilogram:
            return {Dimension::mass, 1.0};
        case Unit::pound:
            return {Dimension::mass, 1.0 / 0.45359237};
        case Unit::countPerMinute:
            return {Dimension::frequency, 1.0};
    }
    // Reached only by a value outside the enumerators, which is then read as kilocalories.
    return {Dimension::energy, 1.0};
}

}  // namespace

std::string_view identifier(ObjectType type) {
    for (const auto& [value, name] : kNames) {
        if (value == type) return name;
    }
    return {};
}

std::optional<ObjectType> objectType(std::string_view name) {
    for (const auto& [value, text] : kNames) {
        if (text == name) return value;
    }
    return std::nullopt;
}

bool isQuantityType(ObjectType type) {
    return type == ObjectType::activeEnergyBurned || type == ObjectType::height || type == ObjectType::bodyMass ||
           type == ObjectType::heartRate;
}

std::optional<double> Quantity::doubleValue(Unit target) const {
    const UnitInfo from = info(unit);
    const UnitInfo to = info(target);
    // Units of different kinds have no conversion: kilograms to metres, say, gives none.
    if (from.dimension != to.dimension) return std::nullopt;
    // Divides into the base unit, then multiplies out. 2 metres to inches is 2 / 1 * (1 / 0.0254),
    // about 78.74. 10 pounds to kilograms is 10 / (1 / 0.45359237) * 1, about 4.536.
    return value / from.perBase * to.perBase;
}

}  // namespace healthstore
