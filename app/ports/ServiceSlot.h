#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// Holds the one installed instance of a replaceable service (a companion device, the health records, the
// widget host). Reads and installs are thread-safe; installing nullptr goes back to the built-in default.
template <class T>
class ServiceSlot {
public:
    explicit ServiceSlot(std::function<std::shared_ptr<T>()> makeDefault) : makeDefault_(std::move(makeDefault)) {}

    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = makeDefault_();
        return instance_;
    }

    // Installs `instance` and returns the one it replaces.
    std::shared_ptr<T> install(std::shared_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        auto previous = std::move(instance_);
        instance_ = instance ? std::move(instance) : makeDefault_();
        return previous;
    }

private:
    std::mutex mutex_;
    std::function<std::shared_ptr<T>()> makeDefault_;
    std::shared_ptr<T> instance_;
};
