#include "watch/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace watch {

namespace {

core::Error refused(std::string why) { return core::Error::make("watch.plist", 1, "Malformed property list: " + why); }

// ---- Checking the binary form before the library reads it

std::uint64_t readBigEndian(const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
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
        return std::nullopt;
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
        std::uint64_t at = offsets_[index];
        const std::uint8_t marker = bytes_[at++];
        std::uint64_t size = 1;
        std::uint64_t deepest = 0;
        const std::uint8_t type = marker >> 4;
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
        } else if (type == 0x5 || type == 0x6) {
            // The library reads strings as C strings and stops the program on a NUL inside one.
            const auto n = length(at, marker);
            if (!n) return std::string("bad length");
            const std::uint64_t unit = type == 0x6 ? 2 : 1;
            if (*n > (objectsEnd_ - at) / unit) return std::string("string runs past the objects");
            for (std::uint64_t i = 0; i < *n; ++i) {
                const std::uint8_t* c = bytes_.data() + at + i * unit;
                if (c[0] == 0 && (unit == 1 || c[1] == 0)) return std::string("a string holds a NUL character");
            }
        } else if (type == 0xC) {
            return std::string("sets are not used");
        }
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
            // Whole seconds toward minus infinity and the microseconds above them.
            const double seconds = date.secondsSince2001();
            const double whole = std::floor(seconds);
            auto micros = static_cast<std::int32_t>(std::llround((seconds - whole) * 1e6));
            auto sec = static_cast<std::int64_t>(whole);
            if (micros >= 1000000) {
                micros -= 1000000;
                ++sec;
            }
            return plist_new_date(static_cast<std::int32_t>(sec), micros);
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

core::Result<Value> makeValue(plist_t node, std::size_t depth) {
    if (depth > PropertyList::kMaxDepth) return refused("nested too deeply");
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
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The library hands a date before 2001 as whole seconds cut toward zero and the fraction's size; a
            // date less than a second before 2001 cannot be told from one after it and reads as after.
            const double fraction = std::abs(usec) / 1e6;
            const double seconds = sec < 0 ? sec - fraction : sec + fraction;
            return Value(core::Date::fromSecondsSince2001(seconds));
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
                auto item = makeValue(plist_array_get_item(node, i), depth + 1);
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
                auto value = makeValue(item, depth + 1);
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
            return refused("a value of a type messages do not use");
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
    if (auto why = Checker(bytes).check()) return refused(*why);
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    const Node node(raw);
    if (!node) return refused("the binary form does not read");
    return makeValue(node.get(), 1);
}

}  // namespace watch
