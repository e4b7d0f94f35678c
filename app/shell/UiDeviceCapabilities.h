#pragma once

#include "model/DeviceCapabilities.h"

// The device's abilities as the screen layer knows them: face tracking when a face source is configured, and
// the (simulated) proximity sensor of `ui::Device`, which can always be turned on.
class UiDeviceCapabilities final : public DeviceCapabilities {
public:
    bool isFaceTrackingSupported() const override;
    bool isProximityMonitoringEnabled() const override;
    void setProximityMonitoringEnabled(bool enabled) override;
};
