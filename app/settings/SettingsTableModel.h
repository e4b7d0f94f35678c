#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/PushUpDetectionMethod.h"

class DeviceCapabilities;

// What the settings table decides, without a window: which detection methods get a segment and which footer
// describes the stored one, how many rows each section shows with the sound on or off, the Health status
// text, what a tap on a row does, the sound demonstration's counters and the order of "Delete All Workouts".
namespace settings {

// The seven sections of the settings table, in order.
enum class Section : int { detection = 0, soundSwitch, soundChoice, further, picture, about, data };
inline constexpr int sectionCount = 7;
// Rows of the sound-choice section: one per sound, in `SoundName` order ("Stronger", "Counting", "Beep",
// "off", "on").
inline constexpr int soundCount = 5;
// The numbered clips of "Stronger".
inline constexpr int strongerClipCount = 16;

// The methods that get a segment, in order: face tracking when supported, the proximity sensor when present,
// then `none` when either was added; nothing at all when neither is.
std::vector<PushUpDetectionMethod> availableMethods(bool faceTrackingSupported, bool proximitySensorAvailable);
// The same from the device. The proximity sensor is there when monitoring is on, or turns on when asked (it is
// switched off again).
std::vector<PushUpDetectionMethod> availableMethods(DeviceCapabilities& device);

// The stored `pushUpDetectionMethod` text read as a method: missing, empty or unknown is `none`.
PushUpDetectionMethod storedMethod(const std::optional<std::string>& stored);
// The segment of the stored method; none when the device offers no segment for it.
std::optional<int> selectedSegment(const std::vector<PushUpDetectionMethod>& methods, PushUpDetectionMethod stored);
// The method a segment stands for; `none` for an index outside the list.
PushUpDetectionMethod methodAtSegment(const std::vector<PushUpDetectionMethod>& methods, int index);
// The segment's title ("Face Detection", "Proximity Sensor", "None").
std::string segmentTitle(PushUpDetectionMethod method);
// Choosing this method asks for camera access (every time it is chosen).
bool asksForCamera(PushUpDetectionMethod method);

// The Health status row's text for a `HealthAuthorizationStatus` value: 0 "Not Available", 1 "Connected",
// 2 and 3 (and anything else) "Not Connected".
std::string healthStatusText(int status);

// The rows, headers and footers the code decides; the screen keeps the rest (titles, its own rows).
class SettingsTableModel {
public:
    explicit SettingsTableModel(std::vector<PushUpDetectionMethod> methods = {});

    const std::vector<PushUpDetectionMethod>& methods() const { return methods_; }
    // The detection section shows its rows, header and footer only with two or more methods.
    bool showsDetection() const { return methods_.size() >= 2; }

    // Rows of `section`, given the rows the screen has for it and the sound switch.
    int numberOfRows(Section section, int screenRows, bool soundOn) const;
    // Whether the section's own header shows (detection: two or more methods; sound choice: sound on).
    bool showsHeader(Section section, bool soundOn) const;
    // The detection footer: the stored method's description, even when it has no segment; none with fewer
    // than two methods.
    std::optional<std::string> detectionFooter(PushUpDetectionMethod stored) const;
    // Rows of the detection section have no height with fewer than two methods.
    bool rowsCollapsed(Section section) const { return section == Section::detection && !showsDetection(); }

private:
    std::vector<PushUpDetectionMethod> methods_;
};

// What a tap on a row does.
enum class RowAction {
    none,         // the row's own link (or nothing)
    soundDemo,    // plays the row's sound and chooses it
    choosePhoto,  // the picture picker
    rate,         // the review page
    feedback,     // the feedback mail
    translation,  // the translation project's page
    tips,         // the tip sheet
    deleteAll,    // the "Delete All Workouts" confirmation
};
RowAction rowAction(Section section, int row);

// One demonstration: the sound's `SoundName` value, the clip index, and for "Counting" the text spoken.
struct SoundDemo {
    int sound = 0;
    int index = 0;
    std::optional<std::string> spoken;
    bool operator==(const SoundDemo&) const = default;
};

// The demonstration tap counters, one per row, starting with the screen and never reset while it lives.
class SoundDemonstration {
public:
    // The demonstration of a tap on `row` (0 to 4): "Stronger" walks through its 16 clips, "Counting" speaks
    // 1, 2, 3, ..., the others play their clip.
    SoundDemo tap(int row);

private:
    std::map<int, int> counters_;
};

// The steps of "Delete All Workouts", run in this order by `performDeleteAll`: on the global queue, the store
// deletes every workout (each loses its Health copy when sharing is authorized), the store saves and, when the
// save is done, the widgets reload; then the leaderboard sync.
struct DeleteAllSteps {
    std::function<void(std::function<void()>)> onGlobalQueue;
    std::function<void()> deleteAllWorkouts;  // waits for the store's queue
    std::function<void(std::function<void()>)> save;
    std::function<void()> reloadWidgets;
    std::function<void()> syncWorkouts;
};
void performDeleteAll(const DeleteAllSteps& steps);

// The restore started from the debug menu: one at a time.
class BackupRestoreGate {
public:
    // Runs `start` and returns true when no restore runs; else does nothing.
    bool begin(const std::function<void()>& start);
    // Either outcome of the restore: another may start.
    void end() { restoring_ = false; }
    bool isRestoring() const { return restoring_; }

private:
    bool restoring_ = false;
};

}  // namespace settings
