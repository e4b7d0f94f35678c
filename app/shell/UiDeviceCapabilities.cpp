/*
 * Implements DeviceCapabilities by forwarding each query or change to face::Session and
 * ui::Device; it keeps no state of its own.
 */
#include "UiDeviceCapabilities.h"

#include "face/Session.h"
#include "ui/Device.h"

bool UiDeviceCapabilities::isFaceTrackingSupported() const { return face::Session::isSupported(); }

bool UiDeviceCapabilities::isProximityMonitoringEnabled() const { return ui::Device::isProximityMonitoringEnabled(); }

void UiDeviceCapabilities::setProximityMonitoringEnabled(bool enabled) {
    ui::Device::setProximityMonitoringEnabled(enabled);
}
