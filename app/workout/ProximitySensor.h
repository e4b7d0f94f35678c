#pragma once

#include "workout/ProximityDevice.h"
#include "workout/ProximitySensorDelegate.h"

namespace workout {

// Counts a push-up each time the chest comes near the phone lying under it. While monitoring, the device also
// turns the display off whenever the sensor is covered.
class ProximitySensor {
public:
    explicit ProximitySensor(ProximityDevice& device);
    ~ProximitySensor();
    ProximitySensor(const ProximitySensor&) = delete;
    ProximitySensor& operator=(const ProximitySensor&) = delete;

    // Not owned; the owner clears it (or destroys the sensor) before it goes.
    void setDelegate(ProximitySensorDelegate* delegate) { delegate_ = delegate; }
    ProximitySensorDelegate* delegate() const { return delegate_; }

    // Turns monitoring on and observes the device; on a device without a sensor nothing is observed. Starting
    // twice leaves one observation.
    void start();
    // The owner's stop: monitoring off and the observation removed.
    void stop();
    // The observation's action.
    void proximityStateDidChange(ProximityDevice& device);

    // Whether proximity monitoring can be used on the device. Leaves monitoring as it found it.
    static bool isAvailable(ProximityDevice& device);

private:
    ProximityDevice& device_;
    ProximitySensorDelegate* delegate_ = nullptr;
};

}  // namespace workout
