#pragma once

#include <functional>

namespace workout {

// The device's proximity monitoring, as the proximity detector needs it. The screen layer's device fills it
// (a simulated sensor on this platform); tests use a fake. All calls and notifications on the main thread.
class ProximityDevice {
public:
    virtual ~ProximityDevice() = default;

    // Turning monitoring on fails quietly on a device without a sensor: read it back to know.
    virtual void setProximityMonitoringEnabled(bool enabled) = 0;
    virtual bool isProximityMonitoringEnabled() const = 0;
    // True while something is near the sensor (only meaningful while monitoring).
    virtual bool proximityState() const = 0;

    // Observes changes of the proximity state: `action` gets this device. Every call adds an observation, even
    // for an owner that already has one; removing drops all of the owner's observations.
    virtual void addProximityStateObserver(const void* owner, std::function<void(ProximityDevice&)> action) = 0;
    virtual void removeProximityStateObserver(const void* owner) = 0;
};

}  // namespace workout
