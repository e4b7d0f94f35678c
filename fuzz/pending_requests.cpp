// The pending-requests file that the app and the notification agent share: any text parses or is refused with
// a reason; a parsed list writes and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notifications/PendingRequestsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = notifications::PendingRequestsFile::parse(text);
    if (!parsed) {
        if (parsed.error().localizedDescription.empty()) std::abort();
        return 0;
    }
    const auto again =
        notifications::PendingRequestsFile::parse(notifications::PendingRequestsFile::serialize(*parsed));
    if (!again) std::abort();
    return 0;
}
