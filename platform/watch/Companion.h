#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/Result.h"
#include "watch/Frame.h"
#include "watch/Session.h"

namespace watch {

// The companion's side of the link: connects to a session's socket (a listener of the same user only),
// activates, then sends and receives frames. Blocking, for one thread: the watch simulator and tests.
class Companion {
public:
    ~Companion();
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    static core::Result<std::unique_ptr<Companion>> connect(const std::string& path = socketPath());

    // Sends `activate` and waits up to `seconds` (real time) for `activated`; frames before it are kept.
    core::Result<void> activate(double seconds);
    core::Result<void> send(const Frame& frame);
    core::Result<void> sendMessage(Dictionary message) { return send(Frame{Frame::Type::message, std::move(message)}); }
    // Writes raw bytes as they stand (tests of malformed input).
    core::Result<void> sendBytes(std::span<const std::uint8_t> bytes);
    // The next frame within `seconds` of real time; none when the time ran out; an error when the phone
    // closed the link or sent something malformed.
    core::Result<std::optional<Frame>> receive(double seconds);

private:
    explicit Companion(int fd) : fd_(fd) {}

    int fd_ = -1;
    FrameReader reader_;
    std::vector<Frame> early_;
};

}  // namespace watch
