#pragma once

#include <map>
#include <utility>

#include "workout/ProximityDevice.h"

// A proximity sensor for tests: it can be covered and uncovered, and posts the state change to its observers
// at once (the main thread is the test's thread). A device without a sensor refuses to turn monitoring on.
class FakeProximityDevice final : public workout::ProximityDevice {
public:
    explicit FakeProximityDevice(bool hasSensor = true) : hasSensor_(hasSensor) {}

    void setProximityMonitoringEnabled(bool enabled) override {
        monitoring_ = enabled && hasSensor_;
        if (!monitoring_ && near_) {
            near_ = false;
        }
    }
    bool isProximityMonitoringEnabled() const override { return monitoring_; }
    bool proximityState() const override { return near_; }
    void addProximityStateObserver(const void* owner, std::function<void(ProximityDevice&)> action) override {
        observers_.emplace(owner, std::move(action));
    }
    void removeProximityStateObserver(const void* owner) override { observers_.erase(owner); }

    void cover() { change(true); }
    void uncover() { change(false); }
    // The display is off while monitoring and covered.
    bool isDisplayOff() const { return monitoring_ && near_; }
    std::size_t observationCount() const { return observers_.size(); }

private:
    void change(bool near) {
        if (!monitoring_ || near == near_) {
            return;
        }
        near_ = near;
        auto copy = observers_;
        for (auto& [owner, action] : copy) {
            action(*this);
        }
    }
    bool hasSensor_;
    bool monitoring_ = false;
    bool near_ = false;
    std::multimap<const void*, std::function<void(ProximityDevice&)>> observers_;
};
