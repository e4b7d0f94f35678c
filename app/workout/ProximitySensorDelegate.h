#pragma once

namespace workout {

// Receives the proximity detector's "near" events, on the main thread.
class ProximitySensorDelegate {
public:
    virtual ~ProximitySensorDelegate() = default;
    virtual void proximityDidBecomeNear() = 0;
};

}  // namespace workout
