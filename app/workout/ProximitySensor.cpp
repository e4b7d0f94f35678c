/*
 * Wraps a ProximityDevice. start enables monitoring and adds an observation keyed by this object;
 * stop and the destructor remove it. Each state change that reads "near" is forwarded to the
 * delegate.
 */
#include "ProximitySensor.h"

namespace workout {

ProximitySensor::ProximitySensor(ProximityDevice& device) : device_(device) {}

ProximitySensor::~ProximitySensor() { device_.removeProximityStateObserver(this); }

void ProximitySensor::start() {
    device_.setProximityMonitoringEnabled(true);
    // Reading the flag back is how a device without a sensor is detected; nothing is observed
    // then.
    if (!device_.isProximityMonitoringEnabled()) {
        return;
    }
    // Removing first keeps a single observation when start runs twice, since every add would
    // otherwise stack.
    device_.removeProximityStateObserver(this);
    device_.addProximityStateObserver(this, [this](ProximityDevice& device) { proximityStateDidChange(device); });
}

void ProximitySensor::stop() {
    device_.setProximityMonitoringEnabled(false);
    device_.removeProximityStateObserver(this);
}

void ProximitySensor::proximityStateDidChange(ProximityDevice& device) {
    if (&device != &device_) {
        return;
    }
    // Only changes to near reach the delegate; becoming far is ignored.
    if (device.isProximityMonitoringEnabled() && delegate_ != nullptr && device.proximityState()) {
        delegate_->proximityDidBecomeNear();
    }
}

bool ProximitySensor::isAvailable(ProximityDevice& device) {
    if (device.isProximityMonitoringEnabled()) {
        return true;
    }
    // Probes by enabling, reading back and disabling. If monitoring is already on, it returns true
    // without touching it.
    device.setProximityMonitoringEnabled(true);
    const bool available = device.isProximityMonitoringEnabled();
    device.setProximityMonitoringEnabled(false);
    return available;
}

}  // namespace workout
