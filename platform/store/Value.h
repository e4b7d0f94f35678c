#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Date.h"

namespace store {

enum class AttributeType { boolean, integer32, float32, date, text, binary, textList };

using Blob = std::vector<std::uint8_t>;
using TextList = std::vector<std::string>;

// The value of one attribute: absent, or one of the attribute types. Texts, binary data and text lists are
// immutable and shared, so copying a value never copies their contents.
class Value {
public:
    Value() = default;
    Value(std::nullopt_t) {}          // NOLINT(google-explicit-constructor)
    Value(bool v) : v_(v) {}          // NOLINT(google-explicit-constructor)
    Value(std::int32_t v) : v_(v) {}  // NOLINT(google-explicit-constructor)
    Value(float v) : v_(v) {}         // NOLINT(google-explicit-constructor)
    Value(core::Date v) : v_(v) {}    // NOLINT(google-explicit-constructor)
    Value(std::string v) : v_(std::make_shared<const std::string>(std::move(v))) {}  // NOLINT
    Value(const char* v) : Value(std::string(v)) {}                            // NOLINT(google-explicit-constructor)
    Value(Blob v) : v_(std::make_shared<const Blob>(std::move(v))) {}          // NOLINT(google-explicit-constructor)
    Value(TextList v) : v_(std::make_shared<const TextList>(std::move(v))) {}  // NOLINT
    template <class T>
    Value(const std::optional<T>& v) {  // NOLINT(google-explicit-constructor)
        if (v) {
            *this = Value(*v);
        }
    }

    bool isNull() const { return v_.index() == 0; }
    std::optional<AttributeType> type() const;

    std::optional<bool> boolean() const;
    std::optional<std::int32_t> integer32() const;
    std::optional<float> float32() const;
    std::optional<core::Date> date() const;
    std::optional<std::string> text() const;
    const std::string* textPointer() const;
    std::optional<Blob> binary() const;
    std::optional<TextList> textList() const;

    // Booleans, integers, floats and dates as one number (dates as seconds since 2001), for comparisons.
    std::optional<double> number() const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int32_t, float, core::Date, std::shared_ptr<const std::string>,
                 std::shared_ptr<const Blob>, std::shared_ptr<const TextList>>
        v_;
};

}  // namespace store
