// A frame from the companion watch as it comes off the socket: any bytes decode or are refused with a reason,
// a decoded frame encodes to bytes that decode to the same frame, and a stream of bytes cuts into payloads
// without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "watch/Frame.h"

namespace {

std::string text(const watch::Frame& frame) {
    return std::string(watch::typeName(frame.type)) + " " +
           watch::Value(frame.body).taggedJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto frame = watch::Frame::decode(bytes);
    if (!frame) {
        if (frame.error().localizedDescription.empty()) std::abort();  // a refusal always says why
    } else {
        const auto encoded = frame->encode();
        const auto again = watch::Frame::decode(std::span(encoded).subspan(4));
        if (!again || text(*again) != text(*frame)) std::abort();
    }

    watch::FrameReader reader;
    reader.append(bytes);
    while (const auto payload = reader.next()) {
        if (payload->size() > watch::Frame::kMaxPayload) std::abort();
        (void)watch::Frame::decode(*payload);
    }
    return 0;
}
