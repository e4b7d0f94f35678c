#pragma once

#include <map>
#include <vector>

#include "workout/ProximityDevice.h"

namespace workout {

// The screen layer's device as the proximity detector sees it: monitoring, its read-back, the state and the
// state-change observers. Main thread only, like the device.
class DeviceProximity final : public ProximityDevice {
public:
    DeviceProximity() = default;
    ~DeviceProximity() override;
    DeviceProximity(const DeviceProximity&) = delete;
    DeviceProximity& operator=(const DeviceProximity&) = delete;

    void setProximityMonitoringEnabled(bool enabled) override;
    bool isProximityMonitoringEnabled() const override;
    bool proximityState() const override;
    void addProximityStateObserver(const void* owner, std::function<void(ProximityDevice&)> action) override;
    void removeProximityStateObserver(const void* owner) override;

    // The process's one device.
    static DeviceProximity& shared();

private:
    std::map<const void*, std::vector<int>> tokens_;
};

}  // namespace workout
