#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "core/Date.h"

namespace watch {

// Bytes that travel as a data value, kept apart from text.
struct Data {
    std::vector<std::uint8_t> bytes;

    static Data fromString(std::string_view text) { return Data{{text.begin(), text.end()}}; }
    std::string toString() const { return {bytes.begin(), bytes.end()}; }
    bool operator==(const Data&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// One value of a message to or from the watch, as a property list has it: text, integer, real number,
// Boolean, date, data, array or dictionary. Each keeps its type on the wire.
class Value {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, core::Date, Data, Array, Dictionary>;

    Value() : storage_(std::string()) {}
    Value(std::string text) : storage_(std::move(text)) {}              // NOLINT(google-explicit-constructor)
    Value(const char* text) : storage_(std::string(text)) {}            // NOLINT(google-explicit-constructor)
    Value(std::int64_t number) : storage_(number) {}                    // NOLINT(google-explicit-constructor)
    Value(int number) : storage_(static_cast<std::int64_t>(number)) {}  // NOLINT(google-explicit-constructor)
    Value(double number) : storage_(number) {}                          // NOLINT(google-explicit-constructor)
    Value(bool flag) : storage_(flag) {}                                // NOLINT(google-explicit-constructor)
    Value(core::Date date) : storage_(date) {}                          // NOLINT(google-explicit-constructor)
    Value(Data data) : storage_(std::move(data)) {}                     // NOLINT(google-explicit-constructor)
    Value(Array array) : storage_(std::move(array)) {}                  // NOLINT(google-explicit-constructor)
    Value(Dictionary dictionary) : storage_(std::move(dictionary)) {}   // NOLINT(google-explicit-constructor)

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    // The value as T, or null when it holds another type.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    const Storage& storage() const { return storage_; }

    bool operator==(const Value& other) const;

    // A JSON form that keeps the types apart, for records and logs: dates as {"$date": seconds since 2001},
    // data as {"$data": base64}, everything else as JSON has it.
    nlohmann::json taggedJson() const;

private:
    Storage storage_;
};

std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace watch
