/*
 * Converts frames to and from their wire form and cuts an incoming byte stream into payloads.
 * `encode` puts the type name and an optional body into a dictionary, serialises it with
 * `PropertyList` and prefixes a 4-byte big-endian length. `FrameReader` recovers those payloads
 * however the stream is split, and `decode` checks one payload back into a `Frame`. `kTypes` is
 * the only mapping between the enum and the wire names, and it is used in both directions.
 */
#include "watch/Frame.h"

#include "watch/PropertyList.h"

namespace watch {

namespace {

constexpr std::pair<Frame::Type, std::string_view> kTypes[] = {
    {Frame::Type::activate, "activate"},
    {Frame::Type::activated, "activated"},
    {Frame::Type::message, "message"},
    {Frame::Type::applicationContext, "applicationContext"},
};

// `encode` omits the body for other types, and `decode` demands a dictionary body for these two.
bool hasBody(Frame::Type type) { return type == Frame::Type::message || type == Frame::Type::applicationContext; }

core::Error refused(std::string why) { return core::Error::make("watch.frame", 1, "Malformed frame: " + why); }

}  // namespace

std::string_view typeName(Frame::Type type) {
    for (const auto& [t, name] : kTypes) {
        if (t == type) return name;
    }
    return "";
}

std::vector<std::uint8_t> Frame::encode() const {
    Dictionary root{{"type", std::string(typeName(type))}};
    if (hasBody(type)) root.emplace("body", body);
    const auto list = PropertyList::encode(root);
    std::vector<std::uint8_t> out;
    out.reserve(list.size() + 4);
    const auto size = static_cast<std::uint32_t>(list.size());
    // The length goes most significant byte first: a size of 300 (0x12C) is written as 00 00 01
    // 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

core::Result<Frame> Frame::decode(std::span<const std::uint8_t> payload) {
    // Checked before any parsing, so an oversized payload never reaches the property-list decoder.
    if (payload.size() > kMaxPayload) return refused("larger than 64 KiB");
    auto value = PropertyList::decode(payload);
    if (!value) return value.error();
    const auto* root = value->get<Dictionary>();
    if (!root) return refused("not a dictionary");
    const auto type = root->find("type");
    const auto* name = type == root->end() ? nullptr : type->second.get<std::string>();
    if (!name) return refused("no type");
    Frame frame;
    bool known = false;
    // The names are distinct, so at most one entry matches even though the loop does not stop
    // early.
    for (const auto& [t, n] : kTypes) {
        if (n == *name) {
            frame.type = t;
            known = true;
        }
    }
    if (!known) return refused("unknown type");
    if (hasBody(frame.type)) {
        const auto body = root->find("body");
        const auto* dictionary = body == root->end() ? nullptr : body->second.get<Dictionary>();
        if (!dictionary) return refused("no body");
        // Keys in the root other than "type" and "body" are ignored.
        frame.body = *dictionary;
    }
    return frame;
}

void FrameReader::append(std::span<const std::uint8_t> bytes) {
    // Once failed, every later input is dropped.
    if (failed_) return;
    // Drop what was read once it is as large as a frame may be, so a stream that never pauses on a frame boundary
    // does not keep every byte it ever sent.
    if (start_ > 0 && (start_ == buffer_.size() || start_ >= Frame::kMaxPayload)) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    // `kMaxUnread` is 4 × (4 + 65536) = 262160 bytes: with 200000 unread bytes, a further 70000
    // arriving makes 270000 and fails the stream.
    if (buffer_.size() - start_ + bytes.size() > kMaxUnread) {
        failed_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        start_ = 0;
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> FrameReader::next() {
    // Fewer than four unread bytes means the length itself has not arrived yet.
    if (failed_ || buffer_.size() - start_ < 4) return std::nullopt;
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size = (size << 8) | buffer_[start_ + i];
    // Checked before waiting for the body, so a huge announced length fails at once instead of
    // being buffered toward.
    if (size > Frame::kMaxPayload) {
        failed_ = true;
        buffer_.clear();
        start_ = 0;
        return std::nullopt;
    }
    // The subtraction cannot wrap, because at least four unread bytes were checked above.
    if (buffer_.size() - start_ - 4 < size) return std::nullopt;
    std::vector<std::uint8_t> payload(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4),
                                      buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 4 + size));
    // Consumed bytes are skipped by moving `start_`; `append` erases them later.
    start_ += 4 + size;
    // A fully read buffer is reset here, which keeps the common case of whole writes from
    // accumulating bytes.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return payload;
}

}  // namespace watch
