/*
 * Keeps the user's body measurements as a JSON byte record in the settings and answers reads by
 * merging three sources. `load` takes the health records' latest reading, the decoded stored
 * record and the lazily built defaults, and `merge` takes each field from the first of those that
 * has it. `save` encodes and writes only finite values, and `decode` accepts only a complete,
 * well-typed record, so a stored record either decodes whole or counts as absent.
 */
#include "health/BodyMeasurementsStore.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace health {
namespace {

const char* sexName(Sex sex) {
    switch (sex) {
        case Sex::notSet:
            return "notSet";
        case Sex::male:
            return "male";
        case Sex::female:
            return "female";
    }
    // Reached only by a value outside the three enumerators; it stores as "notSet".
    return "notSet";
}

std::optional<Sex> sexFromName(const std::string& name) {
    if (name == "notSet") return Sex::notSet;
    if (name == "male") return Sex::male;
    if (name == "female") return Sex::female;
    // Any other name gives none, which makes `decode` reject the whole record.
    return std::nullopt;
}

}  // namespace

BodyMeasurementsStore::BodyMeasurementsStore(core::SettingsSuite& standard) : standard_(standard) {}

std::shared_ptr<BodyMeasurementsStore> BodyMeasurementsStore::shared() {
    // A function-local static is built once, on the first call, with thread-safe initialization,
    // and every caller gets the same pointer.
    static const auto store = std::make_shared<BodyMeasurementsStore>(core::SettingsSuite::standard());
    return store;
}

const BodyMeasurements& BodyMeasurementsStore::defaults() const {
    // call_once makes concurrent first calls build the defaults exactly once; the date of that
    // first call fixes them for the store's lifetime.
    std::call_once(defaultsOnce_, [this] { defaults_ = BodyMeasurements::defaults(core::Date::now()); });
    return defaults_;
}

std::vector<std::uint8_t> BodyMeasurementsStore::encode(const BodyMeasurements& measurements) {
    const nlohmann::json object = {{"birthday", measurements.birthday.secondsSince2001()},
                                   {"weight", measurements.weight},
                                   {"sex", sexName(measurements.sex)},
                                   {"heightInches", measurements.heightInches}};
    const std::string text = object.dump();
    return {text.begin(), text.end()};
}

std::optional<BodyMeasurements> BodyMeasurementsStore::decode(const std::vector<std::uint8_t>& bytes) {
    // Parsing with no callback and exceptions off yields a discarded value on malformed bytes;
    // that value is not an object, so the result is none.
    const auto object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_number()) return std::nullopt;
        const double value = found->get<double>();
        // NaN and infinities count as missing, so a record holding them is refused.
        return std::isfinite(value) ? std::optional(value) : std::nullopt;
    };
    const auto birthday = number("birthday");
    const auto weight = number("weight");
    const auto height = number("heightInches");
    const auto sex = object.find("sex");
    if (!birthday || !weight || !height || sex == object.end() || !sex->is_string()) return std::nullopt;
    const auto parsedSex = sexFromName(sex->get<std::string>());
    if (!parsedSex) return std::nullopt;
    return BodyMeasurements{core::Date::fromSecondsSince2001(*birthday), *weight, *parsedSex, *height};
}

BodyMeasurements BodyMeasurementsStore::merge(const std::optional<HealthBodyMeasurements>& health,
                                              const std::optional<BodyMeasurements>& stored,
                                              const BodyMeasurements& defaults) {
    // Worked case: health has only weight 150 and no record is stored, so the result has weight
    // 150 and takes birthday, sex and height from the defaults.
    const BodyMeasurements& fallback = stored ? *stored : defaults;
    if (!health) return fallback;
    return BodyMeasurements{health->birthday.value_or(fallback.birthday), health->weight.value_or(fallback.weight),
                            health->sex.value_or(fallback.sex), health->heightInches.value_or(fallback.heightInches)};
}

std::optional<BodyMeasurements> BodyMeasurementsStore::stored() const {
    const auto bytes = standard_.dataValue(kKey);
    return bytes ? decode(*bytes) : std::nullopt;
}

BodyMeasurements BodyMeasurementsStore::load() const {
    return merge(HealthBodyMeasurements::latest(), stored(), defaults());
}

void BodyMeasurementsStore::save(const BodyMeasurements& measurements) {
    if (!std::isfinite(measurements.birthday.secondsSince2001()) || !std::isfinite(measurements.weight) ||
        !std::isfinite(measurements.heightInches)) {
        return;  // no JSON form: nothing stored
    }
    standard_.setData(kKey, encode(measurements));
}

}  // namespace health
