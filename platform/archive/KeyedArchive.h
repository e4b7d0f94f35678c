#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace archive {

// A keyed archive (binary property list, "$archiver" "NSKeyedArchiver", version 100000) whose root object is
// an array of integer numbers: the form in which other programs and older versions store such lists.
//
// `archiveIntegers` writes one; empty data when it cannot be made. `unarchiveIntegers` reads one back and
// answers none on any defect: not a binary property list, offsets, counts or references outside the data,
// nesting deeper than the layout has, a root that is not an array, an element that is not an integer.
// An empty array reads back as an empty list.
std::vector<std::uint8_t> archiveIntegers(const std::vector<std::int64_t>& values);
std::optional<std::vector<std::int64_t>> unarchiveIntegers(std::span<const std::uint8_t> data);

// The largest archive the reader takes; a list of weekdays is a few hundred bytes.
inline constexpr std::size_t kMaximumArchiveSize = 64 * 1024;

// The most objects a decode may make. A property list may refer to one object from many places, and decoding
// copies it for each reference, so a few hundred bytes can stand for billions of objects; such data is refused
// before anything is decoded. A list of weekdays makes about a dozen.
inline constexpr std::uint64_t kMaximumDecodedObjects = 16 * 1024;

// Whether `data` is a binary property list whose structure the reader accepts (offsets, counts, references and
// nesting inside the data) and whose decode stays within the bounds above. `unarchiveIntegers` checks this first.
bool withinDecodeBounds(std::span<const std::uint8_t> data);

}  // namespace archive
