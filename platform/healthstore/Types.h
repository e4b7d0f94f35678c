#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/Date.h"

namespace healthstore {

// The kinds of record the health store keeps.
enum class ObjectType { activeEnergyBurned, workout, dateOfBirth, biologicalSex, height, bodyMass, heartRate };

// The stored name of a type ("activeEnergyBurned", ...), and back; none for an unknown name.
std::string_view identifier(ObjectType type);
std::optional<ObjectType> objectType(std::string_view identifier);
// Whether samples of the type carry a quantity (energy, height, body mass, heart rate).
bool isQuantityType(ObjectType type);

// Whether the user lets the app write a type. Reading is allowed or not as well, but never told to the app.
enum class AuthorizationStatus { notDetermined = 0, sharingDenied = 1, sharingAuthorized = 2 };

enum class BiologicalSex { notSet = 0, female = 1, male = 2, other = 3 };

// Units of the quantity types. Each type keeps its values in one unit (kilocalories, metres, kilograms, beats
// per minute); a value converts to the other units of the same kind.
enum class Unit { kilocalorie, meter, inch, kilogram, pound, countPerMinute };

struct Quantity {
    double value = 0;
    Unit unit = Unit::kilocalorie;

    // The value in `unit`; none when the units measure different things.
    std::optional<double> doubleValue(Unit unit) const;
};

// One quantity sample; `id` is 0 until stored.
struct QuantitySample {
    std::int64_t id = 0;
    ObjectType type = ObjectType::activeEnergyBurned;
    Quantity quantity;
    core::Date start;
    core::Date end;
    std::string source;
};

// One stored workout with the samples written with it.
struct Workout {
    std::int64_t id = 0;
    int activityType = 0;
    core::Date start;
    core::Date end;
    std::string source;
    std::string device;
};

using TypeSet = std::set<ObjectType>;

}  // namespace healthstore
