#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Result.h"
#include "watch/Value.h"

namespace watch {

// One unit of the link's wire form: a binary property list {"type": ..., "body": ...} behind a 4-byte
// big-endian length.
//   activate            companion -> phone: the companion is ready; the phone answers `activated`
//   activated           phone -> companion
//   message             either way; the body is the message dictionary
//   applicationContext  phone -> companion; the body is the latest context
struct Frame {
    enum class Type { activate, activated, message, applicationContext };

    static constexpr std::size_t kMaxPayload = 64 * 1024;

    Type type = Type::message;
    Dictionary body;

    bool operator==(const Frame&) const = default;

    // The length prefix and the property list.
    std::vector<std::uint8_t> encode() const;
    // Decodes one frame's property list (without its length prefix). Outside input: anything but a
    // dictionary with a known type (and a dictionary body where the type has one) is refused with the reason.
    static core::Result<Frame> decode(std::span<const std::uint8_t> payload);
};

std::string_view typeName(Frame::Type type);

// Cuts a byte stream into frame payloads. A length above the limit, or more unread bytes than a few whole frames
// (a peer writing faster than it is read), makes the stream unusable: `failed` then stays set and nothing more
// comes out. What it holds stays bounded however the peer splits its writes.
class FrameReader {
public:
    static constexpr std::size_t kMaxUnread = 4 * (4 + Frame::kMaxPayload);

    void append(std::span<const std::uint8_t> bytes);
    // The next whole payload, if one has arrived.
    std::optional<std::vector<std::uint8_t>> next();
    bool failed() const { return failed_; }
    // The bytes held, read or not.
    std::size_t heldBytes() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

}  // namespace watch
