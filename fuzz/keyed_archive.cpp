// Stored day sets (keyed archives) from the store file: any bytes read back as a list or are refused; a list
// read back writes and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/KeyedArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto values = archive::unarchiveIntegers(std::span<const std::uint8_t>(data, size));
    if (!values) return 0;
    const auto again = archive::unarchiveIntegers(archive::archiveIntegers(*values));
    if (!again || *again != *values) std::abort();
    return 0;
}
