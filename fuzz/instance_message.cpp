// Messages on the instance socket come from any process of the user: any bytes decode or are refused; a
// decoded delivery is of its kind's shape, encodes to one bounded line and decodes to itself again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instance/Delivery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    (void)instance::decodeAnswer(message);
    const auto delivery = instance::decode(message);
    if (!delivery) {
        if (delivery.error().localizedDescription.empty()) std::abort();
        return 0;
    }
    if (!instance::check(*delivery)) std::abort();
    const auto line = instance::encode(*delivery);
    if (line.size() > instance::maximumMessageBytes || line.back() != '\n') std::abort();
    const auto again = instance::decode(line);
    if (!again || !(*again == *delivery)) std::abort();
    return 0;
}
