/*
 * Runs a Unix stream socket server through which one companion process of the same user exchanges
 * frames with this session. `activate` makes the socket under `mutex_` and starts a thread in
 * `run`, which polls a wake eventfd, the listening socket and the current client, and hands them
 * to `accept` and `readClient`. Received bytes pass through `reader_` into frames, and `handle`
 * acts on them once the lock is released. Activation needs both `activate` from the app and an
 * `activate` frame from the companion; whichever comes second calls `becomeActivated`. Delegate
 * calls run on one shared serial queue that holds the session weakly.
 */
#include "watch/SocketSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/Container.h"

namespace watch {

namespace {

// Every error of this file carries the module's domain, with the code stored as its integer value.
core::Error error(ErrorCode code, std::string text) {
    return core::Error::make(kErrorDomain, static_cast<long long>(code), std::move(text));
}

core::Error systemError(const std::string& what) {
    // Reads `errno`, so it must be called before anything else can change it; every system failure
    // is reported as `notReachable`.
    return error(ErrorCode::notReachable, what + ": " + std::strerror(errno));
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as `sun_path` is refused: no byte would be left for the terminating zero that
    // the memset provides.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// The folder of the socket: made 0700 when missing; an existing one must be ours and closed to others.
core::Result<void> prepareFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        // Parents get default permissions. Only the last folder is made 0700, and EEXIST is
        // tolerated when another process makes it first, because the stat check below still judges
        // it.
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot make " + folder.string());
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return systemError("cannot read " + folder.string());
    // The mask 0022 tests the group and other write bits. A folder that is readable but not
    // writable by others still passes.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0022) != 0) {
        return error(ErrorCode::notReachable, folder.string() + " is not a private folder of this user");
    }
    return {};
}

}  // namespace

std::string socketName(const std::filesystem::path& dataFolder) {
    // FNV-1a over the folder's path: the same name in every process of this system for one data folder.
    std::uint64_t hash = 14695981039346656037ULL;
    // Normalising first makes "a/./b" and "a/b" give the same name; the result is always 27
    // characters, well within the buffer.
    for (const unsigned char c : dataFolder.lexically_normal().string()) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "watch-%016llx.sock", static_cast<unsigned long long>(hash));
    return name;
}

std::string socketPath() {
    // An empty variable counts as unset; a set one is taken as is, skipping every folder check
    // below except `listen`'s own.
    if (const char* path = std::getenv("PLIMSET_WATCH_SOCKET"); path && *path) return path;
    // One socket per data folder, so that an app on another data folder listens on its own.
    const std::filesystem::path data = core::Container::dataFolder();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return (std::filesystem::path(runtime) / "plimset" / socketName(data)).string();
    }
    // Without a runtime folder, the data folder's own: a folder under /tmp can be made first by another user.
    // Only a data folder too deep for a socket's address falls back to /tmp, where `listen` refuses a folder
    // that is not this user's alone.
    const std::string own = (data / "run" / "watch.sock").string();
    // Uses the same bound as `fillAddress`, so this path is only chosen when it can actually be
    // bound.
    if (own.size() < sizeof(sockaddr_un::sun_path)) return own;
    // The folder carries the effective uid, so each user looks in a folder of their own, and
    // `prepareFolder` refuses it if another user made it.
    return "/tmp/plimset-" + std::to_string(::geteuid()) + "/" + socketName(data);
}

std::shared_ptr<SocketSession> SocketSession::make(std::string path) {
    // `new` rather than `make_shared` because the constructor is private; shared ownership is
    // needed for `weak_from_this`.
    return std::shared_ptr<SocketSession>(new SocketSession(std::move(path)));
}

namespace {

// One queue for every session of the process, kept for its whole life: a block may hold the last reference to a
// session, and a queue cannot be destroyed from one of its own blocks.
const dispatch::QueuePtr& sessionQueue() {
    static const auto* queue =
        new dispatch::QueuePtr(dispatch::Queue::serial("plimset.watch.session", dispatch::QoS::userInitiated));
    return *queue;
}

}  // namespace

SocketSession::SocketSession(std::string path) : path_(std::move(path)), queue_(sessionQueue()) {}

// Never runs on the reading thread, which it joins: that thread works through `this` and owns the session at no
// moment (what it hands to the queue holds the session weakly, and only the queue's thread holds it, for a block).
SocketSession::~SocketSession() {
    // Writing the 8-byte counter makes the eventfd readable, so `run` returns. The thread is
    // joined before any descriptor is closed, so it never polls a closed one.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    if (clientFd_ >= 0) ::close(clientFd_);
    // The socket file is removed only when this session bound it, so a failed `listen` leaves
    // another app's socket in place.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void SocketSession::setDelegate(std::weak_ptr<SessionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<core::Error> SocketSession::listenError() const {
    std::lock_guard lock(mutex_);
    return listenError_;
}

template <class F>
void SocketSession::tellDelegate(F call) {
    std::weak_ptr<SessionDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    // The delegate is copied under the lock, but the call runs on the queue without it, so a
    // delegate may call back into the session. The block is skipped once the session is gone.
    queue_->async(weak_from_this(), [this, delegate, call = std::move(call)] {
        if (const auto held = delegate.lock()) call(*held, *this);
    });
}

void SocketSession::activate() {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        activationRequested_ = true;
        // Listening is tried at most once: after a failure, `listenError_` is set and later calls
        // do not retry.
        if (!listening_ && !listenError_) {
            if (auto listened = listen(); !listened) {
                listenError_ = listened.error();
                std::fprintf(stderr, "plimset: the watch link cannot listen: %s\n",
                             listenError_->localizedDescription.c_str());
            } else {
                listening_ = true;
                start = true;
            }
        }
        // This covers a companion that sent `activate` before the app asked; in the opposite
        // order, `handle` does it.
        if (companionReady_ && state_.load() != ActivationState::activated) becomeActivated();
    }
    // Started outside the lock because `run` takes `mutex_` on its first pass.
    if (start) thread_ = std::thread([this] { run(); });
}

core::Result<void> SocketSession::listen() {
    sockaddr_un address{};
    if (!fillAddress(path_, address)) return error(ErrorCode::notReachable, "socket path too long: " + path_);
    if (auto folder = prepareFolder(std::filesystem::path(path_).parent_path()); !folder) return folder.error();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemError("socket");
    auto bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // EADDRINUSE means a file already exists at the path. A connect probe tells a live listener
    // from a leftover.
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket left by a process that ended is taken over; one that answers belongs to a running app.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            ::close(fd);
            return error(ErrorCode::notReachable, "another app holds " + path_);
        }
        ::unlink(path_.c_str());
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // Permissions are set after bind because bind creates the file. Four pending connections are
    // allowed, and `accept` keeps at most one of them.
    if (bound != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
        auto failure = systemError("cannot listen on " + path_);
        ::close(fd);
        return failure;
    }
    // The eventfd is made last; when it fails, the bound file is removed too, so a retry by
    // another process finds no leftover.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        auto failure = systemError("eventfd");
        ::close(fd);
        ::unlink(path_.c_str());
        return failure;
    }
    listenFd_ = fd;
    return {};
}

void SocketSession::run() {
    for (;;) {
        pollfd fds[3] = {};
        int client = -1;
        {
            std::lock_guard lock(mutex_);
            // The client is read again on every pass, so one taken by `accept` is polled from the
            // next pass on.
            client = clientFd_;
        }
        fds[0] = {wakeFd_, POLLIN, 0};
        fds[1] = {listenFd_, POLLIN, 0};
        fds[2] = {client, POLLIN, 0};
        // With no client, only the first two entries are passed, so the -1 in `fds[2]` is never
        // polled. An infinite timeout means the loop ends only on a wake or a poll error other
        // than EINTR.
        if (::poll(fds, client >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) accept();
        // Any event, including POLLHUP or POLLERR, goes to `readClient`, where recv returns 0 or
        // an error and the client is closed.
        if (client >= 0 && fds[2].revents) readClient();
    }
}

void SocketSession::accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool sameUser =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == ::geteuid();
    std::lock_guard lock(mutex_);
    // One companion at a time: a newcomer replaces a connection that never activated (a probe, a stuck peer),
    // never an activated one.
    if (!sameUser || (clientFd_ >= 0 && companionReady_)) {
        ::close(fd);
        return;
    }
    if (clientFd_ >= 0) ::close(clientFd_);
    // A companion that stops reading must not hold up the sender for long.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    clientFd_ = fd;
    // A fresh reader, so leftover partial bytes from the replaced connection are never joined to
    // the new one's frames.
    reader_ = FrameReader();
}

void SocketSession::readClient() {
    std::uint8_t buffer[4096];
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = clientFd_;
    }
    // MSG_DONTWAIT keeps a spurious wake from blocking the thread. Zero means the peer closed, and
    // any other error also drops it.
    const auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        closeClient();
        return;
    }
    std::vector<Frame> frames;
    bool broken = false;
    {
        std::lock_guard lock(mutex_);
        reader_.append(std::span(buffer, static_cast<std::size_t>(n)));
        // Frames are decoded under the lock but handled after it is released, because `handle`
        // takes `mutex_` itself.
        while (auto payload = reader_.next()) {
            auto frame = Frame::decode(*payload);
            if (frame) {
                frames.push_back(std::move(*frame));
            } else {
                ++refusedFrames_;
            }
        }
        // A failed reader cannot resync, so the connection is closed, but only after the frames
        // already decoded have been handled.
        if (reader_.failed()) {
            ++refusedFrames_;
            broken = true;
        }
    }
    for (const auto& frame : frames) handle(frame);
    if (broken) closeClient();
}

void SocketSession::handle(const Frame& frame) {
    switch (frame.type) {
        case Frame::Type::activate: {
            std::lock_guard lock(mutex_);
            // A repeated `activate` from the same connection is ignored.
            if (companionReady_) return;
            companionReady_ = true;
            if (activationRequested_) becomeActivated();
            return;
        }
        case Frame::Type::message:
            // Messages before activation are dropped silently and are not counted as refused.
            if (state_.load() != ActivationState::activated) return;
            tellDelegate([message = frame.body](SessionDelegate& delegate, Session& session) {
                delegate.didReceiveMessage(session, message);
            });
            return;
        case Frame::Type::activated:
        case Frame::Type::applicationContext:
            // Only the phone sends these.
            ++refusedFrames_;
            return;
    }
}

void SocketSession::becomeActivated() {
    // Callers hold `mutex_`. If the `activated` frame cannot be sent, the state stays as it was
    // and the delegate hears nothing.
    if (!write(Frame{Frame::Type::activated, {}})) return;
    // The last context is resent, so a companion that reconnects gets it at once.
    if (context_) write(Frame{Frame::Type::applicationContext, *context_});
    state_ = ActivationState::activated;
    std::weak_ptr<SessionDelegate> delegate = delegate_;
    queue_->async(weak_from_this(), [this, delegate] {
        if (const auto held = delegate.lock())
            held->activationDidComplete(*this, ActivationState::activated, std::nullopt);
    });
}

void SocketSession::closeClient() {
    bool wasActivated = false;
    {
        std::lock_guard lock(mutex_);
        if (clientFd_ >= 0) ::close(clientFd_);
        clientFd_ = -1;
        companionReady_ = false;
        wasActivated = state_.load() == ActivationState::activated;
        // A connection that never activated is closed silently. An activated one needs a new
        // `activate` from the app, since the request flag is cleared.
        if (wasActivated) {
            state_ = ActivationState::inactive;
            activationRequested_ = false;
        }
    }
    if (!wasActivated) return;
    tellDelegate([](SessionDelegate& delegate, Session& session) { delegate.sessionDidBecomeInactive(session); });
    // The serial queue orders these: `sessionDidBecomeInactive`, then the move from `inactive` to
    // `notActivated`, then `sessionDidDeactivate`.
    queue_->async(weak_from_this(), [this] {
        // Unless a companion activated again meanwhile.
        auto inactive = ActivationState::inactive;
        state_.compare_exchange_strong(inactive, ActivationState::notActivated);
    });
    tellDelegate([](SessionDelegate& delegate, Session& session) { delegate.sessionDidDeactivate(session); });
}

bool SocketSession::write(const Frame& frame) {
    if (clientFd_ < 0) return false;
    const auto bytes = frame.encode();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The 1-second send
        // timeout set in `accept` makes a stalled peer fail here with a negative result.
        const auto n = ::send(clientFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void SocketSession::sendMessage(Dictionary message, std::function<void(const core::Error&)> errorHandler) {
    // Returns at once; only failures are reported, through the handler on the session queue, and a
    // successful send calls nothing.
    queue_->async(weak_from_this(), [this, message = std::move(message), errorHandler = std::move(errorHandler)] {
        std::optional<core::Error> failure;
        {
            std::lock_guard lock(mutex_);
            if (state_.load() != ActivationState::activated || clientFd_ < 0) {
                failure = error(ErrorCode::notReachable, "The companion watch is not reachable.");
            } else if (!write(Frame{Frame::Type::message, message})) {
                failure = error(ErrorCode::deliveryFailed, "The message could not be delivered to the watch.");
            }
        }
        if (failure && errorHandler) errorHandler(*failure);
    });
}

core::Result<void> SocketSession::updateApplicationContext(Dictionary context) {
    std::lock_guard lock(mutex_);
    if (state_.load() != ActivationState::activated) {
        return error(ErrorCode::notActivated, "The watch session is not activated.");
    }
    // The context is stored before the write, so even when delivery fails it is resent at the next
    // activation.
    context_ = context;
    if (!write(Frame{Frame::Type::applicationContext, std::move(context)})) {
        return error(ErrorCode::deliveryFailed, "The context could not be delivered to the watch.");
    }
    return {};
}

}  // namespace watch
