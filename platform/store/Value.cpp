/*
 * Reads a Value's variant back as an attribute type, a typed copy or a number, and compares two
 * values. `type`, `number` and `operator==` switch on variant indices, so they depend on the
 * alternatives' order in the header: 0 absent, 1 boolean, 2 integer32, 3 float32, 4 date, 5 text,
 * 6 binary, 7 text list. Each typed getter gives nullopt for any other kind, and the text, binary
 * and list getters copy contents out of the shared pointer.
 */
#include "Value.h"

namespace store {

std::optional<AttributeType> Value::type() const {
    switch (v_.index()) {
        case 1:
            return AttributeType::boolean;
        case 2:
            return AttributeType::integer32;
        case 3:
            return AttributeType::float32;
        case 4:
            return AttributeType::date;
        case 5:
            return AttributeType::text;
        case 6:
            return AttributeType::binary;
        case 7:
            return AttributeType::textList;
        default:
            return std::nullopt;
    }
}

std::optional<bool> Value::boolean() const {
    if (const auto* v = std::get_if<bool>(&v_)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<std::int32_t> Value::integer32() const {
    if (const auto* v = std::get_if<std::int32_t>(&v_)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<float> Value::float32() const {
    if (const auto* v = std::get_if<float>(&v_)) {
        return *v;
    }
    return std::nullopt;
}

std::optional<core::Date> Value::date() const {
    if (const auto* v = std::get_if<core::Date>(&v_)) {
        return *v;
    }
    return std::nullopt;
}

// Points into the shared string without copying; it stays valid only while some Value still shares
// that string.
const std::string* Value::textPointer() const {
    if (const auto* v = std::get_if<std::shared_ptr<const std::string>>(&v_)) {
        return v->get();
    }
    return nullptr;
}

std::optional<std::string> Value::text() const {
    if (const auto* p = textPointer()) {
        return *p;
    }
    return std::nullopt;
}

std::optional<Blob> Value::binary() const {
    if (const auto* v = std::get_if<std::shared_ptr<const Blob>>(&v_)) {
        return **v;
    }
    return std::nullopt;
}

std::optional<TextList> Value::textList() const {
    if (const auto* v = std::get_if<std::shared_ptr<const TextList>>(&v_)) {
        return **v;
    }
    return std::nullopt;
}

// For example true gives 1.0 and an integer32 of 5 gives 5.0; absent values, texts, binaries and
// lists give nullopt.
std::optional<double> Value::number() const {
    switch (v_.index()) {
        case 1:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case 2:
            return static_cast<double>(std::get<std::int32_t>(v_));
        case 3:
            return static_cast<double>(std::get<float>(v_));
        case 4:
            return std::get<core::Date>(v_).secondsSince2001();
        default:
            return std::nullopt;
    }
}

bool Value::operator==(const Value& other) const {
    // Different kinds never compare equal, so integer32 1 and float32 1.0 differ.
    if (v_.index() != other.v_.index()) {
        return false;
    }
    switch (v_.index()) {
        case 0:
            return true;
        case 5:
            // Shared items are compared by contents, not by pointer, so two separately built equal
            // texts are equal.
            return *std::get<5>(v_) == *std::get<5>(other.v_);
        case 6:
            return *std::get<6>(v_) == *std::get<6>(other.v_);
        case 7:
            return *std::get<7>(v_) == *std::get<7>(other.v_);
        default:
            return v_ == other.v_;
    }
}

}  // namespace store
