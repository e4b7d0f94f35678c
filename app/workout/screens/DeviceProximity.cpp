/*
 * Adapts the UI device's proximity functions to ProximityDevice and groups the observer tokens it
 * registers by owner, so one owner's observers can be removed together and any left over are
 * removed on destruction.
 */
#include "DeviceProximity.h"

#include "ui/Device.h"

namespace workout {

DeviceProximity::~DeviceProximity() {
    for (const auto& [owner, tokens] : tokens_) {
        for (const int token : tokens) {
            ui::Device::removeProximityObserver(token);
        }
    }
}

DeviceProximity& DeviceProximity::shared() {
    // The object is allocated once and never deleted, so its destructor never runs for the shared
    // device.
    static DeviceProximity* device = new DeviceProximity;  // lives until exit
    return *device;
}

void DeviceProximity::setProximityMonitoringEnabled(bool enabled) {
    ui::Device::setProximityMonitoringEnabled(enabled);
}

bool DeviceProximity::isProximityMonitoringEnabled() const { return ui::Device::isProximityMonitoringEnabled(); }

bool DeviceProximity::proximityState() const { return ui::Device::proximityState(); }

void DeviceProximity::addProximityStateObserver(const void* owner, std::function<void(ProximityDevice&)> action) {
    // The device's bool is ignored; each action gets this object and reads proximityState itself.
    // Because the callback captures this, its token must be removed before the object goes, which
    // the destructor does.
    const int token = ui::Device::addProximityObserver([this, action = std::move(action)](bool) { action(*this); });
    // One owner may add several observers, and all their tokens collect under the same key.
    tokens_[owner].push_back(token);
}

void DeviceProximity::removeProximityStateObserver(const void* owner) {
    const auto found = tokens_.find(owner);
    // An unknown or already removed owner is ignored.
    if (found == tokens_.end()) {
        return;
    }
    for (const int token : found->second) {
        ui::Device::removeProximityObserver(token);
    }
    tokens_.erase(found);
}

}  // namespace workout
