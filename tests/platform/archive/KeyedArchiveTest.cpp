/*
 * Checks that archived integer lists read back unchanged, and that the reader returns nullopt for
 * damaged, mis-shaped, oversized or reference-expanding input. Trees built by hand through
 * libplist give the reader shapes the writer never makes. archiveWith builds the standard layout
 * of [4, 16] and lets one lambda change it, while patched changes one byte in the 32-byte binary
 * trailer of a good archive. sharedReferences writes the binary bytes directly, since a
 * shared-reference bomb needs exact control of each object reference.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <functional>
#include <string>

#include "archive/KeyedArchive.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A binary property list made from a tree that a test builds, to feed the reader shapes the writer never makes.
Bytes binary(plist_t root) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Bytes data(bytes, bytes + length);
    plist_to_bin_free(bytes);
    // The tree is freed here, so the caller hands over ownership of root and must not touch it
    // afterwards.
    plist_free(root);
    return data;
}

// The archive of [4, 16] as the writer lays it out, with one step changed by `edit` before it is written.
Bytes archiveWith(const std::function<void(plist_t root, plist_t objects)>& edit) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    // $top.root refers by UID to object 1, the array dictionary; index 0 holds the "$null"
    // placeholder.
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t array = plist_new_dict();
    plist_t elements = plist_new_array();
    // The elements point at objects 2 and 3 (the integers 4 and 16), and $class points at object
    // 4, so each edit below can target a slot by its index.
    plist_array_append_item(elements, plist_new_uid(2));
    plist_array_append_item(elements, plist_new_uid(3));
    plist_dict_set_item(array, "NS.objects", elements);
    plist_dict_set_item(array, "$class", plist_new_uid(4));
    plist_array_append_item(objects, array);
    plist_array_append_item(objects, plist_new_uint(4));
    plist_array_append_item(objects, plist_new_uint(16));
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string("NSArray"));
    plist_array_append_item(objects, cls);
    plist_dict_set_item(root, "$objects", objects);
    // The edit runs after the whole tree exists, so it can replace or remove any part, including
    // items already in $objects.
    edit(root, objects);
    return binary(root);
}

TEST(KeyedArchive, RoundTrips) {
    // Covers the empty list, a repeated value, a negative number and 1 << 40, which needs more
    // than 32 bits.
    const std::vector<std::vector<std::int64_t>> lists = {
        {}, {4}, {4, 16}, {2, 4, 8, 16, 32, 64, 128}, {4, 4, 16}, {1, 256, -3, 1LL << 40}};
    for (const auto& list : lists) {
        const auto data = archive::archiveIntegers(list);
        ASSERT_FALSE(data.empty());
        // The first eight bytes must be the binary property list magic, which shows the writer
        // never produces the XML form.
        EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "bplist00");
        EXPECT_EQ(archive::unarchiveIntegers(data), list) << list.size() << " numbers";
    }
}

TEST(KeyedArchive, ReadsTheHandBuiltLayout) {
    EXPECT_EQ(archive::unarchiveIntegers(archiveWith([](plist_t, plist_t) {})), (std::vector<std::int64_t>{4, 16}));
}

TEST(KeyedArchive, RefusesEveryDefect) {
    const Bytes good = archive::archiveIntegers({4, 16});
    // fromEnd counts back from the last byte into the 32-byte trailer: 1 is the low byte of the
    // offset table's position, 9 the low byte of the top object index, 25 the reference size and
    // 26 the offset size. The guard keeps the index inside short data.
    auto patched = [&](std::size_t fromEnd, std::uint8_t value) {
        Bytes copy = good;
        if (copy.size() >= fromEnd) copy[copy.size() - fromEnd] = value;
        return copy;
    };
    struct Case {
        const char* what;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"empty data", {}},
        {"no property list", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"an XML property list", Bytes{'<', '?', 'x', 'm', 'l', ' ', '?', '>'}},
        {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"missing its last byte", Bytes(good.begin(), good.end() - 1)},
        {"offset table beyond the data", patched(1, 0xFF)},
        {"top object beyond the count", patched(9, 0xFF)},
        {"reference size of zero", patched(25, 0)},
        {"offset size of nine", patched(26, 9)},
        {"an element that is text",
         archiveWith([](plist_t, plist_t objects) { plist_array_set_item(objects, plist_new_string("4"), 2); })},
        {"an element that is a real number",
         archiveWith([](plist_t, plist_t objects) { plist_array_set_item(objects, plist_new_real(4.0), 3); })},
        {"a root that is a number", archiveWith([](plist_t root, plist_t) {
             // Replaces $top so that root names object 2, the integer 4, instead of the array
             // dictionary.
             plist_t top = plist_new_dict();
             plist_dict_set_item(top, "root", plist_new_uid(2));
             plist_dict_set_item(root, "$top", top);
         })},
        {"a root of another class", archiveWith([](plist_t, plist_t objects) {
             // Object 4 is the class record, so the array now claims NSDictionary as its class.
             plist_t cls = plist_new_dict();
             plist_dict_set_item(cls, "$classname", plist_new_string("NSDictionary"));
             plist_array_set_item(objects, cls, 4);
         })},
        {"a reference out of range", archiveWith([](plist_t, plist_t objects) {
             // Rewrites the second element's reference to UID 99, far past the five objects.
             plist_t array = plist_array_get_item(objects, 1);
             plist_array_set_item(plist_dict_get_item(array, "NS.objects"), plist_new_uid(99), 1);
         })},
        {"another archiver",
         archiveWith([](plist_t root, plist_t) { plist_dict_set_item(root, "$archiver", plist_new_string("X")); })},
        {"no objects", archiveWith([](plist_t root, plist_t) { plist_dict_remove_item(root, "$objects"); })},
        {"nested deeper than the layout", archiveWith([](plist_t, plist_t objects) {
             // Eight arrays nested one inside another and appended as an unreferenced sixth
             // object; the reader must refuse this depth even though nothing points at it.
             plist_t deep = plist_new_array();
             for (int i = 0; i < 8; ++i) {
                 plist_t outer = plist_new_array();
                 plist_array_append_item(outer, deep);
                 deep = outer;
             }
             plist_array_append_item(objects, deep);
         })},
    };
    // Every defect must give nullopt rather than a partial list, and the case name appears in any
    // failure.
    for (const auto& c : cases) EXPECT_EQ(archive::unarchiveIntegers(c.data), std::nullopt) << c.what;
}

TEST(KeyedArchive, RefusesWhatIsTooLarge) {
    // Half as many integers as the bound's value, all equal to 4; reading back the archive written
    // from them is expected to fail.
    std::vector<std::int64_t> many(archive::kMaximumArchiveSize / 2, 4);
    EXPECT_EQ(archive::unarchiveIntegers(archive::archiveIntegers(many)), std::nullopt);
}

// A binary property list laid out by hand: `levels` arrays, each holding `fanOut` references to the next, the
// last one's all to one integer. A few hundred bytes that a decoder copying shared objects would turn into
// fanOut^levels objects.
Bytes sharedReferences(int levels, int fanOut) {
    // Offsets take two bytes and references one, so this layout only works while the data stays
    // under 65536 bytes and holds at most 256 objects.
    Bytes data = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (int level = 0; level < levels; ++level) {
        offsets.push_back(data.size());
        data.push_back(0xAF);  // an array whose count follows as a two-byte integer
        data.push_back(0x11);
        data.push_back(std::uint8_t(fanOut >> 8));
        data.push_back(std::uint8_t(fanOut & 0xFF));
        // Every reference names object level + 1, which is the next array or, after the last
        // level, the integer, so one object is reached fanOut times from its parent.
        for (int i = 0; i < fanOut; ++i) data.push_back(std::uint8_t(level + 1));
    }
    offsets.push_back(data.size());
    data.push_back(0x10);  // the integer 7
    data.push_back(7);
    // The position of the offset table, which the trailer's last eight bytes record.
    const std::size_t table = data.size();
    for (const std::size_t offset : offsets) {
        data.push_back(std::uint8_t(offset >> 8));
        data.push_back(std::uint8_t(offset & 0xFF));
    }
    const auto bigEndian = [&](std::uint64_t value) {
        for (int shift = 56; shift >= 0; shift -= 8) data.push_back(std::uint8_t(value >> shift));
    };
    // The trailer holds six unused bytes, the offset size and the reference size, then the object
    // count, top object 0 and the table position, each as a 64-bit big-endian value.
    data.insert(data.end(), 6, 0);
    data.push_back(2);  // offset size
    data.push_back(1);  // reference size
    bigEndian(offsets.size());
    bigEndian(0);
    bigEndian(table);
    return data;
}

TEST(KeyedArchive, RefusesSharedReferencesThatWouldExpandPastTheBound) {
    const Bytes small = sharedReferences(3, 10);  // about a thousand objects once expanded: within bounds
    EXPECT_TRUE(archive::withinDecodeBounds(small));
    // 250^3 leaf references from 8 + 3 × 254 + 2 + 8 + 32 = 812 bytes.
    const Bytes bomb = sharedReferences(3, 250);  // 15.6 million objects from under a kilobyte
    ASSERT_LT(bomb.size(), 1024u);
    // withinDecodeBounds must reject this from the bytes alone, and the full decode must refuse it
    // as well.
    EXPECT_FALSE(archive::withinDecodeBounds(bomb));
    EXPECT_EQ(archive::unarchiveIntegers(bomb), std::nullopt);
}

}  // namespace
