// Face replay files: any text gives a recording or a refusal naming the line; a recording keeps what the
// format promises (times finite, not negative, never decreasing).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "face/Recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = face::Recording::parseReplay(text);
    if (!result) {
        if (result.error().localizedDescription.empty()) std::abort();
        return 0;
    }
    double previous = 0;
    for (const face::Sample& sample : result->samples()) {
        if (!std::isfinite(sample.time) || sample.time < previous) std::abort();
        previous = sample.time;
    }
    return 0;
}
