/*
 * Helpers and small models behind the settings screen: which push-up detection methods the device
 * offers and how they map to segment indices, titles and footers, how many rows and which headers
 * each section shows, what a tapped row does, which clip a sound demo plays, and the order of the
 * delete-all steps. Most functions keep no state. `SoundDemonstration` keeps a tap counter per
 * row, and `BackupRestoreGate` keeps a flag that admits one restore.
 */
#include "settings/SettingsTableModel.h"

#include <algorithm>

#include "model/DeviceCapabilities.h"
#include "support/LocalizedStrings.h"

namespace settings {

// Face detection comes before the proximity sensor, and `none` is added only after at least one
// sensor. With face tracking alone the list is [faceDetection, none]; with neither sensor it is
// empty.
std::vector<PushUpDetectionMethod> availableMethods(bool faceTrackingSupported, bool proximitySensorAvailable) {
    std::vector<PushUpDetectionMethod> methods;
    if (faceTrackingSupported) methods.push_back(PushUpDetectionMethod::faceDetection);
    if (proximitySensorAvailable) methods.push_back(PushUpDetectionMethod::proximitySensor);
    if (!methods.empty()) methods.push_back(PushUpDetectionMethod::none);
    return methods;
}

// Proximity support is probed by switching monitoring on and reading it back, then off again. This
// happens only when monitoring was off, so a monitor already on is left as it was.
std::vector<PushUpDetectionMethod> availableMethods(DeviceCapabilities& device) {
    bool proximity = device.isProximityMonitoringEnabled();
    if (!proximity) {
        device.setProximityMonitoringEnabled(true);
        proximity = device.isProximityMonitoringEnabled();
        device.setProximityMonitoringEnabled(false);
    }
    return availableMethods(device.isFaceTrackingSupported(), proximity);
}

// Both a missing value and an unrecognized raw value fall back to `none`.
PushUpDetectionMethod storedMethod(const std::optional<std::string>& stored) {
    if (!stored) return PushUpDetectionMethod::none;
    return PushUpDetectionMethod::fromRawValue(*stored).value_or(PushUpDetectionMethod::none);
}

// No segment is selected when the stored method is not offered, for example proximity on a device
// without the sensor.
std::optional<int> selectedSegment(const std::vector<PushUpDetectionMethod>& methods, PushUpDetectionMethod stored) {
    const auto found = std::find(methods.begin(), methods.end(), stored);
    if (found == methods.end()) return std::nullopt;
    return static_cast<int>(found - methods.begin());
}

// Indices outside the list, negative ones too, give `none` instead of reading past the vector.
PushUpDetectionMethod methodAtSegment(const std::vector<PushUpDetectionMethod>& methods, int index) {
    if (index < 0 || index >= static_cast<int>(methods.size())) return PushUpDetectionMethod::none;
    return methods[static_cast<std::size_t>(index)];
}

std::string segmentTitle(PushUpDetectionMethod method) {
    switch (method) {
        case PushUpDetectionMethod::faceDetection:
            return LocalizedStrings::sensor_face_detection();
        case PushUpDetectionMethod::proximitySensor:
            return LocalizedStrings::sensor_proximity_sensor();
        case PushUpDetectionMethod::none:
            break;
    }
    return LocalizedStrings::sensor_none();
}

bool asksForCamera(PushUpDetectionMethod method) { return method == PushUpDetectionMethod::faceDetection; }

// Only 0 and 1 have their own texts; any other status reads as not connected.
std::string healthStatusText(int status) {
    switch (status) {
        case 0:
            return LocalizedStrings::health_status_not_available();
        case 1:
            return LocalizedStrings::health_status_connected();
        default:
            return LocalizedStrings::health_status_not_connected();
    }
}

SettingsTableModel::SettingsTableModel(std::vector<PushUpDetectionMethod> methods) : methods_(std::move(methods)) {}

// With sound off, the switch section is cut to at most one row and the sound choice section shows
// none.
int SettingsTableModel::numberOfRows(Section section, int screenRows, bool soundOn) const {
    switch (section) {
        case Section::soundSwitch:
            return soundOn ? screenRows : std::min(screenRows, 1);
        case Section::soundChoice:
            return soundOn ? soundCount : 0;
        default:
            return screenRows;
    }
}

// The detection header follows `showsDetection()`, and the sound choice header follows the sound
// switch.
bool SettingsTableModel::showsHeader(Section section, bool soundOn) const {
    if (section == Section::detection) return showsDetection();
    if (section == Section::soundChoice) return soundOn;
    return true;
}

// No footer while detection is hidden. Otherwise the stored method picks the text, and `none`
// falls through to its own description.
std::optional<std::string> SettingsTableModel::detectionFooter(PushUpDetectionMethod stored) const {
    if (!showsDetection()) return std::nullopt;
    switch (stored) {
        case PushUpDetectionMethod::proximitySensor:
            return LocalizedStrings::settings_description_proximity_sensor();
        case PushUpDetectionMethod::faceDetection:
            return LocalizedStrings::settings_description_face_detection();
        case PushUpDetectionMethod::none:
            break;
    }
    return LocalizedStrings::settings_description_none();
}

// Rows not listed, and every other section, give `RowAction::none`.
RowAction rowAction(Section section, int row) {
    switch (section) {
        case Section::soundChoice:
            return row >= 0 && row < soundCount ? RowAction::soundDemo : RowAction::none;
        case Section::picture:
            return row == 1 ? RowAction::choosePhoto : RowAction::none;
        case Section::about:
            switch (row) {
                case 0:
                    return RowAction::rate;
                case 1:
                    return RowAction::feedback;
                case 2:
                    return RowAction::translation;
                case 3:
                    return RowAction::tips;
                default:
                    return RowAction::none;
            }
        case Section::data:
            return row == 1 ? RowAction::deleteAll : RowAction::none;
        default:
            return RowAction::none;
    }
}

// Each row counts its own taps from 0. Row 0 cycles its clips: with 3 clips, taps give 0, 1, 2, 0.
// Row 1 also speaks the count from one, so its third tap plays index 2 and says "3".
SoundDemo SoundDemonstration::tap(int row) {
    const auto found = counters_.find(row);
    const int count = found == counters_.end() ? 0 : found->second + 1;
    counters_[row] = count;
    SoundDemo demo;
    demo.sound = row;
    switch (row) {
        case 0:  // "Stronger"
            demo.index = count % strongerClipCount;
            break;
        case 1:  // "Counting"
            demo.index = count;
            demo.spoken = std::to_string(count + 1);
            break;
        default:
            demo.index = count;
            break;
    }
    return demo;
}

// On the global queue, deletion comes before the save, and the widgets reload only in the save's
// completion. The sync is called once `save` returns, outside that completion. Each step is
// skipped when empty.
void performDeleteAll(const DeleteAllSteps& steps) {
    steps.onGlobalQueue([steps] {
        if (steps.deleteAllWorkouts) steps.deleteAllWorkouts();
        if (steps.save)
            steps.save([reload = steps.reloadWidgets] {
                if (reload) reload();
            });
        if (steps.syncWorkouts) steps.syncWorkouts();
    });
}

// The flag is set before `start` runs, so a `begin` made from within `start` is refused as well.
bool BackupRestoreGate::begin(const std::function<void()>& start) {
    if (restoring_) return false;
    restoring_ = true;
    if (start) start();
    return true;
}

}  // namespace settings
