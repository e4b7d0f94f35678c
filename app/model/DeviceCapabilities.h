#pragma once

#include <memory>

// What the device can sense, as far as model code needs to know: face tracking with the front camera and the
// proximity sensor. The screen layer installs the real answers; until then the device has no sensor.
class DeviceCapabilities {
public:
    virtual ~DeviceCapabilities() = default;

    virtual bool isFaceTrackingSupported() const = 0;
    virtual bool isProximityMonitoringEnabled() const = 0;
    // Asks to turn proximity monitoring on or off; a device without the sensor stays off.
    virtual void setProximityMonitoringEnabled(bool enabled) = 0;

    // The capabilities in force (never null). Safe from any thread.
    static std::shared_ptr<DeviceCapabilities> current();
    // Installs new capabilities (null restores "no sensor"); returns the previous ones.
    static std::shared_ptr<DeviceCapabilities> setCurrent(std::shared_ptr<DeviceCapabilities> capabilities);
};

// A device with neither face tracking nor a proximity sensor: push-ups are counted by tap.
class NoSensorDeviceCapabilities final : public DeviceCapabilities {
public:
    bool isFaceTrackingSupported() const override { return false; }
    bool isProximityMonitoringEnabled() const override { return false; }
    void setProximityMonitoringEnabled(bool) override {}
};
