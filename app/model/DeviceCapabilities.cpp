/*
 * Holds the process-wide capabilities in a function-local shared_ptr guarded by one mutex,
 * starting as the no-sensor variant.
 */
#include "DeviceCapabilities.h"

#include <mutex>

namespace {

std::mutex& capabilitiesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DeviceCapabilities>& installed() {
    static std::shared_ptr<DeviceCapabilities> capabilities = std::make_shared<NoSensorDeviceCapabilities>();
    return capabilities;
}

}  // namespace

std::shared_ptr<DeviceCapabilities> DeviceCapabilities::current() {
    std::lock_guard lock(capabilitiesMutex());
    return installed();
}

std::shared_ptr<DeviceCapabilities> DeviceCapabilities::setCurrent(std::shared_ptr<DeviceCapabilities> capabilities) {
    if (!capabilities) {
        capabilities = std::make_shared<NoSensorDeviceCapabilities>();
    }
    std::lock_guard lock(capabilitiesMutex());
    // The swap leaves the old capabilities in the argument, which is then returned. The
    // replacement was made non-null before the lock was taken.
    std::swap(installed(), capabilities);
    return capabilities;
}
