#include "watch/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace watch {

namespace {

core::Error refusedList(std::string why) {
    return core::Error::make("watch.plist", 1, "Malformed property list: " + why);
}

// ---- Checking the binary form before the library reads it

std::uint64_t readBigEndian(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
}

using WholeMicroseconds = std::pair<std::int64_t, std::int32_t>;

// The wire holds a date as seconds since 2001 in whole microseconds, within the 32-bit seconds that the library
// takes (from 1932-12-13 to 2069-01-19): whole seconds toward minus infinity and the microseconds above them.
std::optional<WholeMicroseconds> wholeMicroseconds(double seconds) {
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    if (!std::isfinite(seconds) || seconds < kLow || seconds >= kHigh + 1.0) return std::nullopt;
    const double whole = std::floor(seconds);
    auto sec = static_cast<std::int64_t>(whole);
    auto micros = static_cast<std::int32_t>(std::llround((seconds - whole) * 1e6));
    if (micros >= 1000000) {
        micros -= 1000000;
        ++sec;
    }
    if (sec > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return WholeMicroseconds{sec, micros};
}

core::Date dateOf(WholeMicroseconds date) {
    return core::Date::fromSecondsSince2001(static_cast<double>(date.first) + date.second / 1e6);
}

// Text as the library reads it back unchanged: an ASCII string holds bytes 1 to 127 (the library passes others
// through, and writes them back as something else), a UTF-16 string whole characters (surrogates in pairs). No
// NUL: the library reads strings as C strings and stops the program on a NUL inside one.
std::optional<std::string> checkText(std::span<const std::uint8_t> text, bool utf16) {
    if (!utf16) {
        for (const std::uint8_t c : text) {
            if (c == 0) return "a string holds a NUL character";
            if (c > 0x7F) return "an ASCII string holds other characters";
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const unsigned unit = (text[i] << 8) | text[i + 1];
        if (unit == 0) return "a string holds a NUL character";
        if (unit >= 0xDC00 && unit <= 0xDFFF) return "a string holds half a character";
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const unsigned next = i + 3 < text.size() ? (text[i + 2] << 8) | text[i + 3] : 0;
            if (next < 0xDC00 || next > 0xDFFF) return "a string holds half a character";
            i += 2;
        }
    }
    return std::nullopt;
}

// Walks the object table of a binary list: every offset and reference in bounds, no cycles, and the tree
// that the references describe (shared objects counted each time) within the limits. The library would
// otherwise copy a shared object once per reference, so a few hundred bytes could describe millions of nodes.
class Checker {
public:
    explicit Checker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::string> check() {
        if (bytes_.size() > PropertyList::kMaxBytes) return "more than 64 KiB";
        if (bytes_.size() < 8 + 32 || std::memcmp(bytes_.data(), "bplist00", 8) != 0) {
            return "not a binary property list";
        }
        const std::uint8_t* trailer = bytes_.data() + bytes_.size() - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t count = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "bad trailer sizes";
        if (count == 0 || count > PropertyList::kMaxObjects || top >= count) return "bad object count";
        objectsEnd_ = bytes_.size() - 32;
        if (tableOffset < 8 || tableOffset > objectsEnd_ || count * offsetSize_ > objectsEnd_ - tableOffset) {
            return "bad offset table";
        }
        offsets_.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            offsets_[i] = readBigEndian(bytes_.data() + tableOffset + i * offsetSize_, offsetSize_);
            if (offsets_[i] < 8 || offsets_[i] >= tableOffset) return "object offset out of bounds";
        }
        objectsEnd_ = tableOffset;
        state_.assign(count, State::unseen);
        size_.assign(count, 0);
        depth_.assign(count, 0);
        if (auto error = visit(top, 1)) return error;
        if (size_[top] > PropertyList::kMaxObjects) return "too many objects";
        if (depth_[top] > PropertyList::kMaxDepth) return "nested too deeply";
        // No byte belongs to two objects (the dates are handed over by rewriting theirs, see `withDatesNumbered`).
        std::sort(extents_.begin(), extents_.end());
        for (std::size_t i = 1; i < extents_.size(); ++i) {
            if (extents_[i].first < extents_[i - 1].second) return "objects overlap";
        }
        return std::nullopt;
    }

    // The dates reached from the top, each as whole seconds since 2001 and the microseconds above them, in the
    // order `withDatesNumbered` numbers them.
    const std::vector<std::pair<std::int64_t, std::int32_t>>& dates() const { return dates_; }

    // A copy of the list in which the n-th date holds n seconds. The library hands a date over only as seconds
    // cut toward zero and microseconds cut from the fraction's size, so a date within a second before 2001
    // reads as after it, the microseconds lose one now and then, and a date beyond 2038 or before 1933 reads as
    // something else; with the dates numbered, each is read exactly from `dates` instead.
    std::vector<std::uint8_t> withDatesNumbered() const {
        std::vector<std::uint8_t> copy(bytes_.begin(), bytes_.end());
        for (std::size_t n = 0; n < dateOffsets_.size(); ++n) {
            const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(n));
            for (std::size_t i = 0; i < 8; ++i)
                copy[dateOffsets_[n] + 1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        }
        return copy;
    }

private:
    enum class State { unseen, visiting, done };

    // The length that follows a marker with 0xF in its low half: an integer object.
    std::optional<std::uint64_t> length(std::uint64_t& at, std::uint8_t marker) {
        std::uint64_t n = marker & 0x0F;
        if (n != 0x0F) return n;
        if (at >= objectsEnd_) return std::nullopt;
        const std::uint8_t intMarker = bytes_[at++];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return std::nullopt;
        const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
        if (size > objectsEnd_ - at) return std::nullopt;
        n = readBigEndian(bytes_.data() + at, size);
        at += size;
        return n;
    }

    std::optional<std::string> visit(std::uint64_t index, std::size_t depth) {
        if (depth > PropertyList::kMaxDepth) return std::string("nested too deeply");
        if (state_[index] == State::done) return std::nullopt;
        if (state_[index] == State::visiting) return std::string("an object contains itself");
        state_[index] = State::visiting;
        const std::uint64_t start = offsets_[index];
        std::uint64_t at = start;
        const std::uint8_t marker = bytes_[at++];
        std::uint64_t size = 1;
        std::uint64_t deepest = 0;
        const std::uint8_t type = marker >> 4;
        const std::uint64_t room = objectsEnd_ - at;
        if (type == 0xA || type == 0xD) {
            const auto n = length(at, marker);
            if (!n) return std::string("bad length");
            const std::uint64_t refs = type == 0xD ? *n * 2 : *n;
            if (*n > PropertyList::kMaxObjects || refs * refSize_ > objectsEnd_ - at) {
                return std::string("container runs past the objects");
            }
            for (std::uint64_t i = 0; i < refs; ++i) {
                const std::uint64_t child = readBigEndian(bytes_.data() + at + i * refSize_, refSize_);
                if (child >= offsets_.size()) return std::string("reference out of bounds");
                if (auto error = visit(child, depth + 1)) return error;
                size += size_[child];
                deepest = std::max<std::uint64_t>(deepest, depth_[child]);
                if (size > PropertyList::kMaxObjects) return std::string("too many objects");
            }
            at += refs * refSize_;
        } else if (type == 0x5 || type == 0x6) {
            const auto n = length(at, marker);
            if (!n) return std::string("bad length");
            const std::uint64_t unit = type == 0x6 ? 2 : 1;
            if (*n > (objectsEnd_ - at) / unit) return std::string("string runs past the objects");
            if (auto error = checkText(bytes_.subspan(at, *n * unit), type == 0x6)) return error;
            at += *n * unit;
        } else if (type == 0x4) {
            const auto n = length(at, marker);
            if (!n || *n > objectsEnd_ - at) return std::string("data runs past the objects");
            at += *n;
        } else if (type == 0x3) {
            // Dates are eight-byte reals; the library reads no other size.
            if (marker != 0x33 || room < 8) return std::string("a malformed date");
            const double seconds = std::bit_cast<double>(readBigEndian(bytes_.data() + at, 8));
            auto date = wholeMicroseconds(seconds);
            if (!date) return std::string("a date out of range");
            dateOffsets_.push_back(start);
            dates_.push_back(*date);
            at += 8;
        } else if (type == 0x1 || type == 0x2) {
            // Integers of 1 to 16 bytes, reals of 4 or 8.
            const int exponent = marker & 0x0F;
            const bool known = type == 0x1 ? exponent <= 4 : exponent == 2 || exponent == 3;
            if (!known || (std::uint64_t{1} << exponent) > room) return std::string("a malformed number");
            at += std::uint64_t{1} << exponent;
        } else if (type == 0x8) {
            const std::uint64_t bytes = (marker & 0x0F) + 1u;
            if (bytes > room) return std::string("a malformed identifier");
            at += bytes;
        } else if (type == 0xC) {
            return std::string("sets are not used");
        } else if (type != 0x0) {
            return std::string("an unknown kind of object");
        }
        extents_.emplace_back(start, at);
        size_[index] = size;
        depth_[index] = deepest + 1;
        state_[index] = State::done;
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t objectsEnd_ = 0;
    std::vector<std::uint64_t> offsets_;
    std::vector<State> state_;
    std::vector<std::uint64_t> size_;
    std::vector<std::uint64_t> depth_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents_;  // [start, end) of each object reached
    std::vector<std::uint64_t> dateOffsets_;
    std::vector<std::pair<std::int64_t, std::int32_t>> dates_;
};

// ---- Between our values and the library's nodes

struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;

plist_t makeNode(const Value& value) {
    struct Visitor {
        plist_t operator()(const std::string& text) const { return plist_new_string(text.c_str()); }
        plist_t operator()(std::int64_t number) const { return plist_new_uint(static_cast<std::uint64_t>(number)); }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
        plist_t operator()(core::Date date) const {
            // A date beyond what the wire holds goes as the nearest one it holds.
            const double seconds = date.secondsSince2001();
            const auto whole = wholeMicroseconds(seconds).value_or(WholeMicroseconds{
                seconds < 0 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max(), 0});
            return plist_new_date(static_cast<std::int32_t>(whole.first), whole.second);
        }
        plist_t operator()(const Data& data) const {
            return plist_new_data(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
        }
        plist_t operator()(const Array& array) const {
            plist_t node = plist_new_array();
            for (const auto& item : array) plist_array_append_item(node, makeNode(item));
            return node;
        }
        plist_t operator()(const Dictionary& dictionary) const {
            plist_t node = plist_new_dict();
            for (const auto& [key, item] : dictionary) plist_dict_set_item(node, key.c_str(), makeNode(item));
            return node;
        }
    };
    return std::visit(Visitor{}, value.storage());
}

core::Result<Value> makeValue(plist_t node, const std::vector<WholeMicroseconds>& dates, std::size_t depth) {
    if (depth > PropertyList::kMaxDepth) return refusedList("nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return Value(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            std::string out = text ? text : "";
            std::free(text);
            return Value(std::move(out));
        }
        case PLIST_DATE: {
            // The date's number (see `Checker::withDatesNumbered`).
            std::int32_t number = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &number, &usec);
            if (number < 0 || static_cast<std::size_t>(number) >= dates.size() || usec != 0) {
                return refusedList("the binary form does not read");
            }
            return Value(dateOf(dates[static_cast<std::size_t>(number)]));
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t size = 0;
            plist_get_data_val(node, &bytes, &size);
            Data data;
            if (bytes) data.bytes.assign(bytes, bytes + size);
            std::free(bytes);
            return Value(std::move(data));
        }
        case PLIST_ARRAY: {
            Array array;
            const std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) {
                auto item = makeValue(plist_array_get_item(node, i), dates, depth + 1);
                if (!item) return item.error();
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Dictionary dictionary;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            std::optional<core::Error> failure;
            while (iter) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                auto value = makeValue(item, dates, depth + 1);
                if (value && key) {
                    dictionary.insert_or_assign(key, std::move(*value));
                } else if (!value) {
                    failure = value.error();
                }
                std::free(key);
                if (failure) break;
            }
            std::free(iter);
            if (failure) return *failure;
            return Value(std::move(dictionary));
        }
        default:
            return refusedList("a value of a type messages do not use");
    }
}

}  // namespace

std::vector<std::uint8_t> PropertyList::encode(const Value& value) {
    const Node node(makeNode(value));
    char* bytes = nullptr;
    std::uint32_t size = 0;
    plist_to_bin(node.get(), &bytes, &size);
    std::vector<std::uint8_t> out;
    if (bytes) out.assign(bytes, bytes + size);
    plist_to_bin_free(bytes);
    return out;
}

core::Result<Value> PropertyList::decode(std::span<const std::uint8_t> bytes) {
    Checker checker(bytes);
    if (auto why = checker.check()) return refusedList(*why);
    const auto numbered = checker.withDatesNumbered();
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(numbered.data()), static_cast<std::uint32_t>(numbered.size()), &raw);
    const Node node(raw);
    if (!node) return refusedList("the binary form does not read");
    return makeValue(node.get(), checker.dates(), 1);
}

}  // namespace watch
