/*
 * Connects a blocking client to a Unix-domain stream socket, refusing a listener run by another
 * user, and then exchanges length-prefixed frames over it. `connect` is the only way to build an
 * instance. `activate` sends `activate` and reads until `activated` arrives, parking any other
 * frames in `early_`. `receive` hands out the parked frames first and only then reads the socket
 * through `reader_`, so frames that arrived during activation are not lost. Every failure carries
 * the session domain's `notReachable` code.
 */
#include "watch/Companion.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace watch {

namespace {

core::Error failure(std::string text) {
    // Connect, send, receive and activation failures all share this code; only the text differs.
    return core::Error::make(kErrorDomain, static_cast<long long>(ErrorCode::notReachable), std::move(text));
}

}  // namespace

Companion::~Companion() {
    if (fd_ >= 0) ::close(fd_);
}

core::Result<std::unique_ptr<Companion>> Companion::connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed `sun_path` must keep a terminating NUL, so a path that would fill the whole array
    // is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) return failure("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error is built before `close`, so `strerror(errno)` still describes the failed
        // `connect`.
        auto error = failure("cannot connect to " + path + ": " + std::strerror(errno));
        ::close(fd);
        return error;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // `SO_PEERCRED` yields the listener's credentials; a failed lookup counts as a foreign owner.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return failure(path + " belongs to another user");
    }
    return std::unique_ptr<Companion>(new Companion(fd));
}

core::Result<void> Companion::sendBytes(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // `MSG_NOSIGNAL` makes a closed peer an error rather than a `SIGPIPE`; short sends loop on
        // the remainder.
        const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure(std::string("send: ") + std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

core::Result<void> Companion::send(const Frame& frame) { return sendBytes(frame.encode()); }

core::Result<void> Companion::activate(double seconds) {
    if (auto sent = send(Frame{Frame::Type::activate, {}}); !sent) return sent;
    // The deadline is fixed once, and each `receive` gets only what remains, so a stream of other
    // frames cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return failure("the phone did not answer the activation");
        auto frame = receive(left);
        if (!frame) return frame.error();
        // An empty result means `receive` ran out of time; the next pass then sees `left <= 0` and
        // fails.
        if (!*frame) continue;
        if ((*frame)->type == Frame::Type::activated) return {};
        // Other frames are kept in arrival order for later `receive` calls.
        early_.push_back(std::move(**frame));
    }
}

core::Result<std::optional<Frame>> Companion::receive(double seconds) {
    // Parked frames come back at once, oldest first, whatever `seconds` is.
    if (!early_.empty()) {
        Frame frame = std::move(early_.front());
        early_.erase(early_.begin());
        return std::optional<Frame>(std::move(frame));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Whole payloads already buffered are drained before polling, because one `recv` can carry
        // several frames.
        if (auto payload = reader_.next()) {
            auto frame = Frame::decode(*payload);
            if (!frame) return frame.error();
            return std::optional<Frame>(std::move(*frame));
        }
        if (reader_.failed()) return failure("the phone sent an oversized frame");
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::optional<Frame>();
        pollfd fd{fd_, POLLIN, 0};
        // Rounding up makes 0.0004 s left poll for 1 ms instead of 0, avoiding a busy spin; a
        // timeout loops back to the deadline check.
        const int ready = ::poll(&fd, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        std::uint8_t buffer[4096];
        const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A `recv` of 0 is an orderly close by the peer.
        if (n <= 0) return failure("the phone closed the link");
        reader_.append(std::span(buffer, static_cast<std::size_t>(n)));
    }
}

}  // namespace watch
