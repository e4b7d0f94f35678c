#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "instance/Delivery.h"

namespace instance {

// `<data folder>/instance.lock`.
std::filesystem::path lockPath();

// The data folder's lock, held for the life of the process by the one instance running on that folder (the
// system lets go of it when the process ends, however it ends). Only the holder opens the store.
class InstanceLock {
public:
    // Takes the lock (the file is made 0600 when missing); none when another process holds it or the file cannot
    // be opened.
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& file = lockPath());

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// What a start of the program does on its data folder, decided before anything touches the store.
struct StartDecision {
    enum class Kind {
        becomeInstance,  // the lock is ours: run, and hand `delivery` over to ourselves once ready
        handedOver,      // the running instance took the delivery: exit
        refused,         // the delivery is malformed, or the running instance refused it: exit, saying why
        alreadyRunning,  // no delivery, and an instance answers on this folder: exit
        inUse,           // the lock is held and nothing answers within the wait: exit, saying so
    };
    Kind kind = Kind::becomeInstance;
    std::optional<InstanceLock> lock;  // with becomeInstance
    std::string message;               // with refused and inUse
};

// Takes the lock, or hands `delivery` to the instance that holds it. An instance that is still starting (it
// listens once its window is ready) is waited for up to `waitSeconds` of real time.
StartDecision decideStart(const std::optional<Delivery>& delivery, double waitSeconds,
                          const std::filesystem::path& lockFile = lockPath(),
                          const std::filesystem::path& socket = std::filesystem::path());

}  // namespace instance
