/*
 * Writes a list of integers as a keyed archive with libplist and reads such an archive back into a
 * list. Reading first runs StructureCheck over the raw binary property list bytes. It walks the
 * trailer, the offset table and every container reachable from the top object, and remembers each
 * object's nesting depth and how many objects a decode would build. Only when that passes are the
 * bytes handed to libplist. The decoded tree is then followed from $top's root UID to an array
 * dictionary whose class names NSArray or NSMutableArray, and whose NS.objects UIDs each point at
 * an unsigned integer.
 */
#include "KeyedArchive.h"

#include <plist/plist.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace archive {
namespace {

constexpr std::uint64_t kArchiveVersion = 100000;
constexpr const char* kArchiver = "NSKeyedArchiver";
// Levels from the top dictionary down to a leaf: the top, "$objects", the array object, its "NS.objects", the
// references in it. Nothing an integer list needs goes deeper.
constexpr int kMaximumDepth = 5;

// Lets a unique_ptr own a whole node tree: plist_free releases the node with every child that was
// set into it, so only the root needs an owner.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// The binary property list's own structure, checked before any of it is decoded: the trailer, every offset,
// every object's length and count, every reference, and how deep containers nest.
class StructureCheck {
public:
    explicit StructureCheck(std::span<const std::uint8_t> data) : data_(data) {}

    // Reads the fixed 32-byte trailer at the end of the data: byte 6 is the offset width, byte 7
    // the reference width, then three 8-byte big-endian fields give the object count, the top
    // object and where the offset table starts. The smallest size taken is the 8-byte header plus
    // the trailer, 40 bytes.
    bool run() {
        const std::size_t size = data_.size();
        if (size < 8 + 32 || std::memcmp(data_.data(), "bplist00", 8) != 0) return false;
        const std::size_t trailer = size - 32;
        offsetSize_ = data_[trailer + 6];
        refSize_ = data_[trailer + 7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        table_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        // The offset table must start after the 8-byte header and no later than the trailer, and
        // there must be at least one object.
        if (table_ < 8 || table_ > trailer || count_ == 0) return false;
        // The table must hold count_ offsets of offsetSize_ bytes before the trailer, compared by
        // division so the product cannot overflow. For example, 10 bytes with 2-byte offsets allow
        // at most 5 objects. The top object must be one of them.
        if (count_ > (trailer - table_) / offsetSize_ || top >= count_) return false;
        // One slot per object for the walk's state, memoized depth and expanded count; all start
        // at zero.
        state_.assign(count_, 0);
        depth_.assign(count_, 0);
        expanded_.assign(count_, 0);
        // Passes only when the walk from the top found no defect and the objects a decode would
        // create stay within kMaximumDecodedObjects.
        return depthOf(top, 0) > 0 && expanded_[top] <= kMaximumDecodedObjects;
    }

private:
    std::uint64_t bigEndian(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        // Width is at most 8 bytes here, so the value fits in 64 bits.
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data_[at + i];
        return value;
    }

    // Where object `index` starts; 0 when its offset lies outside the object area.
    std::size_t offsetOf(std::uint64_t index) const {
        const std::uint64_t offset = bigEndian(table_ + index * offsetSize_, offsetSize_);
        // 0 doubles as the failure value because the header occupies bytes 0 to 7, so no object
        // can start there.
        return offset >= 8 && offset < table_ ? offset : 0;
    }

    // The count that follows a marker whose low nibble is 0xF; sets `at` past it. False when malformed.
    bool extendedCount(std::size_t& at, std::uint64_t& count) const {
        if (at >= table_) return false;
        const std::uint8_t marker = data_[at];
        // The count must itself be an integer object of 1, 2, 4 or 8 bytes (low nibble 0 to 3).
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return false;
        const std::size_t width = std::size_t{1} << (marker & 0xF);
        if (at + 1 + width > table_) return false;
        count = bigEndian(at + 1, width);
        at += 1 + width;
        return true;
    }

    // 1 + the depth of containers below the object; 0 when the object or anything below it is malformed.
    int depthOf(std::uint64_t index, int level) {
        // Depth is counted from the top at level 0, so an object reached at level 5 is already too
        // deep.
        if (level >= kMaximumDepth) return 0;
        // State 2 means measured. A shared object is accepted again only if its depth still fits
        // from the new level; a leaf of depth 1 reached at level 4 gives 4 + 1 = 5 and passes.
        if (state_[index] == 2) return level + depth_[index] <= kMaximumDepth ? depth_[index] : 0;
        // State 1 means the object is still being measured higher up the same path, so reaching it
        // again means it contains itself.
        if (state_[index] == 1) return 0;  // a cycle
        state_[index] = 1;
        // Leaves count as one decoded object; measure overwrites this for containers.
        expanded_[index] = 1;
        const int depth = measure(index, level);
        state_[index] = 2;
        depth_[index] = depth;
        return depth;
    }

    int measure(std::uint64_t index, int level) {
        std::size_t at = offsetOf(index);
        if (at == 0) return 0;
        const std::uint8_t marker = data_[at];
        const int type = marker >> 4;
        const int info = marker & 0xF;
        // Every object must end before the offset table begins; room is the number of bytes left
        // until then.
        const std::uint64_t room = table_ - at;
        switch (type) {
            case 0x0:
                // Marker 0x00, 0x08 and 0x09 are null, false and true, one byte each.
                return info == 0x0 || info == 0x8 || info == 0x9 ? 1 : 0;
            case 0x1:
                // An integer is 2^info bytes after its marker; info 3 needs 8 + 1 = 9 bytes of
                // room.
                return info <= 4 && (std::uint64_t{1} << info) + 1 <= room ? 1 : 0;
            case 0x2:
                // A real is 4 or 8 bytes.
                return (info == 2 || info == 3) && (std::uint64_t{1} << info) + 1 <= room ? 1 : 0;
            case 0x3:
                // A date is a marker followed by an 8-byte float.
                return info == 3 && 9 <= room ? 1 : 0;
            case 0x8:
                // A UID holds info + 1 bytes after its marker.
                return std::uint64_t(info) + 2 <= room ? 1 : 0;
            case 0x4:
            case 0x5:
            case 0x6: {
                std::uint64_t count = info;
                ++at;
                if (info == 0xF && !extendedCount(at, count)) return 0;
                // UTF-16 strings (0x6) count two bytes per unit; data (0x4) and ASCII strings
                // (0x5) one.
                const std::uint64_t bytes = type == 0x6 ? count * 2 : count;
                // Bounding count by table_ first keeps count * 2 from overflowing before the byte
                // comparison.
                if (count > table_ || bytes > table_ - at) return 0;
                return 1;
            }
            case 0xA:
            case 0xC:
            case 0xD: {
                std::uint64_t count = info;
                ++at;
                if (info == 0xF && !extendedCount(at, count)) return 0;
                // A dictionary stores all its key references followed by all its value references,
                // so it has twice as many as its count.
                const std::uint64_t refs = type == 0xD ? count * 2 : count;
                if (count > table_ || refs > (table_ - at) / refSize_) return 0;
                int deepest = 0;
                std::uint64_t expanded = 1;
                for (std::uint64_t i = 0; i < refs; ++i) {
                    const std::uint64_t ref = bigEndian(at + i * refSize_, refSize_);
                    // A reference must name an existing object before it is followed.
                    if (ref >= count_) return 0;
                    const int depth = depthOf(ref, level + 1);
                    if (depth == 0) return 0;
                    deepest = std::max(deepest, depth);
                    // The decoder copies a shared object once for every reference to it, so what it builds is
                    // the tree below, not the objects in the file. Stop counting once past the bound.
                    expanded = std::min(expanded + expanded_[ref], kMaximumDecodedObjects + 1);
                }
                // For example, an array holding three references to one integer gets 1 + 3 × 1 =
                // 4.
                expanded_[index] = expanded;
                return deepest + 1;
            }
            default:
                return 0;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
    std::vector<std::uint8_t> state_;
    std::vector<int> depth_;
    // Per object: the objects the decoder makes for it, references expanded; at most the bound plus one.
    std::vector<std::uint64_t> expanded_;
};

// Returns the value only when it has the asked type, so callers treat a missing key and a wrongly
// typed value alike as nullptr.
plist_t item(plist_t dict, const char* key, plist_type type) {
    plist_t node = plist_dict_get_item(dict, key);
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

std::optional<std::uint64_t> uid(plist_t dict, const char* key) {
    plist_t node = item(dict, key, PLIST_UID);
    if (!node) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

// Compares with the string's stored length rather than relying on a terminator.
bool hasText(plist_t dict, const char* key, std::string_view text) {
    plist_t node = item(dict, key, PLIST_STRING);
    if (!node) return false;
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value && std::string_view(value, length) == text;
}

// The index is checked against the array's size before it is narrowed to 32 bits.
plist_t object(plist_t objects, std::uint64_t index) {
    if (index >= plist_array_get_size(objects)) return nullptr;
    return plist_array_get_item(objects, static_cast<std::uint32_t>(index));
}

plist_t classDictionary(const char* name) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$classname", plist_new_string(name));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(dict, "$classes", classes);
    return dict;
}

}  // namespace

// Object indexes are fixed by the append order. With values {3, 5}, the objects are 0 "$null", 1
// the array with NS.objects [UID 2, UID 3] and $class UID 4, then 2 and 3 the numbers, then 4 the
// class dictionary.
std::vector<std::uint8_t> archiveIntegers(const std::vector<std::int64_t>& values) {
    // $objects: "$null", the array, its numbers, the array's class.
    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_new_uint(kArchiveVersion));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string(kArchiver));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root.get(), "$top", top);

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t array = plist_new_dict();
    plist_t elements = plist_new_array();
    for (std::size_t i = 0; i < values.size(); ++i) plist_array_append_item(elements, plist_new_uid(2 + i));
    plist_dict_set_item(array, "NS.objects", elements);
    plist_dict_set_item(array, "$class", plist_new_uid(2 + values.size()));
    plist_array_append_item(objects, array);
    // Negative values are stored as their unsigned bit pattern; unarchiveIntegers casts them back.
    for (const std::int64_t value : values) plist_array_append_item(objects, plist_new_uint(std::uint64_t(value)));
    plist_array_append_item(objects, classDictionary("NSArray"));
    plist_dict_set_item(root.get(), "$objects", objects);

    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // An empty vector signals that serialization produced nothing.
    if (!bytes) return {};
    std::vector<std::uint8_t> data(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return data;
}

bool withinDecodeBounds(std::span<const std::uint8_t> data) {
    // The size limit is checked first, so the structure walk never covers more than
    // kMaximumArchiveSize bytes.
    return data.size() <= kMaximumArchiveSize && StructureCheck(data).run();
}

std::optional<std::vector<std::int64_t>> unarchiveIntegers(std::span<const std::uint8_t> data) {
    if (!withinDecodeBounds(data)) return std::nullopt;
    plist_t parsed = nullptr;
    // The size fits in 32 bits because withinDecodeBounds already capped it.
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &parsed);
    const Plist root(parsed);
    // A failed parse leaves parsed null, which ends the read here.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    if (!hasText(root.get(), "$archiver", kArchiver)) return std::nullopt;
    plist_t top = item(root.get(), "$top", PLIST_DICT);
    plist_t objects = item(root.get(), "$objects", PLIST_ARRAY);
    if (!top || !objects) return std::nullopt;
    const auto rootIndex = uid(top, "root");
    plist_t array = rootIndex ? object(objects, *rootIndex) : nullptr;
    if (!array || plist_get_node_type(array) != PLIST_DICT) return std::nullopt;
    const auto classIndex = uid(array, "$class");
    plist_t arrayClass = classIndex ? object(objects, *classIndex) : nullptr;
    if (!arrayClass || plist_get_node_type(arrayClass) != PLIST_DICT) return std::nullopt;
    if (!hasText(arrayClass, "$classname", "NSArray") && !hasText(arrayClass, "$classname", "NSMutableArray")) {
        return std::nullopt;
    }
    plist_t elements = item(array, "NS.objects", PLIST_ARRAY);
    if (!elements) return std::nullopt;

    std::vector<std::int64_t> values;
    const std::uint32_t count = plist_array_get_size(elements);
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t reference = plist_array_get_item(elements, i);
        // Every element must be a UID reference to an integer object; one element of any other
        // kind fails the whole read instead of being skipped.
        if (!reference || plist_get_node_type(reference) != PLIST_UID) return std::nullopt;
        std::uint64_t index = 0;
        plist_get_uid_val(reference, &index);
        plist_t number = object(objects, index);
        if (!number || plist_get_node_type(number) != PLIST_UINT) return std::nullopt;
        std::uint64_t value = 0;
        plist_get_uint_val(number, &value);
        values.push_back(static_cast<std::int64_t>(value));
    }
    return values;
}

}  // namespace archive
