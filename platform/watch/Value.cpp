/*
 * Compares values by their stored variant, and turns a value tree into JSON that keeps dates and
 * data apart from plain numbers and strings, recursing through arrays and dictionaries.
 */
#include "watch/Value.h"

namespace watch {

// Variant equality: values holding different alternatives are unequal, so integer 1 differs from
// real 1.0.
bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Each group of three bytes gives four characters; missing bytes count as zero, and their
    // characters become '='.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t a = bytes[i];
        const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out += kAlphabet[(triple >> 18) & 63];
        out += kAlphabet[(triple >> 12) & 63];
        // Example: the single byte 77 gives triple 77<<16, indices 19 and 16, and so "TQ==" (4
        // characters, as reserved).
        out += i + 1 < bytes.size() ? kAlphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[triple & 63] : '=';
    }
    return out;
}

nlohmann::json Value::taggedJson() const {
    struct Visitor {
        nlohmann::json operator()(const std::string& text) const { return text; }
        nlohmann::json operator()(std::int64_t number) const { return number; }
        nlohmann::json operator()(double number) const { return number; }
        nlohmann::json operator()(bool flag) const { return flag; }
        nlohmann::json operator()(core::Date date) const { return {{"$date", date.secondsSince2001()}}; }
        nlohmann::json operator()(const Data& data) const { return {{"$data", base64(data.bytes)}}; }
        nlohmann::json operator()(const Array& array) const {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& item : array) out.push_back(item.taggedJson());
            return out;
        }
        nlohmann::json operator()(const Dictionary& dictionary) const {
            nlohmann::json out = nlohmann::json::object();
            // Keys come out in the map's sorted order, and nested values use the same tagging.
            for (const auto& [key, item] : dictionary) out[key] = item.taggedJson();
            return out;
        }
    };
    return std::visit(Visitor{}, storage_);
}

}  // namespace watch
