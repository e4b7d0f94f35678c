/*
 * Decides, before the store is opened, whether this start becomes the one instance on its data
 * folder or hands its delivery to the instance already there. The instance is whichever process
 * holds an exclusive flock on the lock file. InstanceLock owns that descriptor and closes it
 * exactly once, so moving the object passes the lock along.
 */
#include "instance/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/Container.h"
#include "instance/InstanceServer.h"

namespace instance {

std::filesystem::path lockPath() { return core::Container::dataFolder() / "instance.lock"; }

std::optional<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& file) {
    // O_NOFOLLOW refuses a symbolic link at the file's own name. O_CLOEXEC keeps programs this one
    // starts from inheriting the descriptor, and with it the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    // LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets go of the lock
}

StartDecision decideStart(const std::optional<Delivery>& delivery, double waitSeconds,
                          const std::filesystem::path& lockFile, const std::filesystem::path& socket) {
    using Clock = std::chrono::steady_clock;
    const auto socketFile = socket.empty() ? socketPath() : socket;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, waitSeconds)));
    StartDecision decision;
    for (;;) {
        // The lock is tried again each round, so a holder that exits while we wait lets this start
        // become the instance.
        if (auto lock = InstanceLock::tryAcquire(lockFile)) {
            decision.kind = StartDecision::Kind::becomeInstance;
            decision.lock = std::move(lock);
            return decision;
        }
        // Another process holds the folder: it is the instance, or is becoming it.
        if (delivery) {
            std::string error;
            switch (deliver(*delivery, error, socketFile)) {
                case DeliveryOutcome::delivered:
                    decision.kind = StartDecision::Kind::handedOver;
                    return decision;
                case DeliveryOutcome::refused:
                    decision.kind = StartDecision::Kind::refused;
                    decision.message = error;
                    return decision;
                // Nothing accepts yet; the holder may still be starting, so wait and try again.
                case DeliveryOutcome::noInstance:
                    break;
            }
        } else if (answers(socketFile)) {
            decision.kind = StartDecision::Kind::alreadyRunning;
            return decision;
        }
        if (Clock::now() >= deadline) {
            decision.kind = StartDecision::Kind::inUse;
            decision.message = "the data folder " + lockFile.parent_path().string() +
                               " is in use by another start of the program that does not answer";
            return decision;
        }
        // Rounds are 100 ms apart, so a two-second wait makes about 20 of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace instance
