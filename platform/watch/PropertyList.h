#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/Result.h"
#include "watch/Value.h"

namespace watch {

// The binary property-list form of a value (what travels between the phone and the watch).
struct PropertyList {
    // What a decoded list may hold at most: bytes, objects after following every reference (shared objects
    // count each time they are reached) and nesting depth.
    static constexpr std::size_t kMaxBytes = 64 * 1024;
    static constexpr std::size_t kMaxObjects = 4096;
    static constexpr std::size_t kMaxDepth = 16;

    static std::vector<std::uint8_t> encode(const Value& value);
    // Decodes outside input: a list that is too large, malformed, cyclic, too deep or would expand beyond the
    // limits above is refused with the reason, before anything is built from it.
    static core::Result<Value> decode(std::span<const std::uint8_t> bytes);
};

}  // namespace watch
