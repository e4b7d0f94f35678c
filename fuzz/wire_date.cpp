// Date texts from the hosted backend: any text reads as a date or gives none; a date read writes out as a
// wire text that reads back to a date writing the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/WireDateFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto date = WireDateFormat::date(text);
    if (WireDateFormat::decode(nlohmann::json(text)) != date) std::abort();
    if (!date) return 0;
    const std::string written = WireDateFormat::string(*date);
    const auto again = WireDateFormat::date(written);
    if (!again || WireDateFormat::string(*again) != written) std::abort();
    return 0;
}
