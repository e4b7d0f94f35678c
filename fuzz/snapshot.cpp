// The unfinished-workout snapshot as read back from the settings: any bytes decode or are refused, and a
// decoded snapshot writes out to bytes that decode to the same snapshot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/RestorableWorkout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto snapshot = RestorableWorkout::decode(bytes);
    if (!snapshot) {
        if (snapshot.error().localizedDescription.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    (void)snapshot->pushUpCount();
    const auto encoded = snapshot->encode();
    if (!encoded) std::abort();  // everything a snapshot decodes to can be written again
    const auto again = RestorableWorkout::decode(*encoded);
    if (!again || !(*again == *snapshot)) std::abort();
    return 0;
}
