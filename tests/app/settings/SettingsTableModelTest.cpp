// The settings table's decisions without a window: segments per device and the footer of the stored method,
// rows and headers with the sound on and off, the Health status texts, row actions, the sound demonstration's
// counters, the order of "Delete All Workouts" and the one-at-a-time restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/DeviceCapabilities.h"
#include "settings/SettingsTableModel.h"

using settings::RowAction;
using settings::Section;
using settings::SettingsTableModel;
using Method = PushUpDetectionMethod;

namespace {

// Both footers are checked as prefixes at the end of the stored-method test, so a footer may carry
// more text after these sentences and still match.
const std::string kFaceFooter = "Plimset will use the camera to count push-ups by tracking your face.";
const std::string kNoneFooter = "Push-ups will only be counted when the button is tapped during a workout.";

// Turns a method list into segment titles in the same order, so each expected segment list can be
// written as plain strings.
std::vector<std::string> titles(const std::vector<Method>& methods) {
    std::vector<std::string> out;
    for (const Method method : methods) out.push_back(settings::segmentTitle(method));
    return out;
}

TEST(SettingsTableModel, SegmentsFollowWhatTheDeviceOffers) {
    struct Case {
        bool face, proximity;
        std::vector<std::string> segments;
    };
    const std::vector<Case> cases = {
        {true, true, {"Face Detection", "Proximity Sensor", "None"}},
        {false, true, {"Proximity Sensor", "None"}},
        {true, false, {"Face Detection", "None"}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        const auto methods = settings::availableMethods(c.face, c.proximity);
        EXPECT_EQ(titles(methods), c.segments) << c.face << c.proximity;
        const SettingsTableModel model(methods);
        // The detection control counts as shown only with at least two choices. With neither face
        // tracking nor proximity the list is empty, so the section collapses and has no footer.
        const bool shown = c.segments.size() >= 2;
        EXPECT_EQ(model.showsDetection(), shown);
        EXPECT_EQ(model.showsHeader(Section::detection, true), shown);
        EXPECT_EQ(model.rowsCollapsed(Section::detection), !shown);
        // The footer is asked for with Method::none here, so only its presence is tested, not its
        // text.
        EXPECT_EQ(model.detectionFooter(Method::none).has_value(), shown);
    }
}

// A device whose proximity sensor only reports itself while monitoring is on.
class ProbeDevice final : public DeviceCapabilities {
public:
    // sensor is whether the hardware answers. enabled only becomes true when monitoring is
    // switched on and the sensor exists. requests records every switch call in order.
    bool sensor = true;
    bool enabled = false;
    std::vector<bool> requests;
    bool isFaceTrackingSupported() const override { return false; }
    bool isProximityMonitoringEnabled() const override { return enabled; }
    void setProximityMonitoringEnabled(bool on) override {
        requests.push_back(on);
        enabled = on && sensor;
    }
};

// With face tracking off, the proximity sensor is found by switching monitoring on, reading it
// back and switching it off, which gives the recorded requests {true, false}.
TEST(SettingsTableModel, ProbesTheProximitySensorAndSwitchesItOffAgain) {
    ProbeDevice device;
    EXPECT_EQ(titles(settings::availableMethods(device)), (std::vector<std::string>{"Proximity Sensor", "None"}));
    EXPECT_EQ(device.requests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(device.enabled);

    // Without a sensor the probe reads false. With no face tracking either, the result is empty
    // rather than just "None".
    ProbeDevice without;
    without.sensor = false;
    EXPECT_TRUE(settings::availableMethods(without).empty());

    // If monitoring is already on, the sensor is read as it is: no switch calls are made, and
    // monitoring is left on.
    ProbeDevice alreadyOn;
    alreadyOn.enabled = true;
    EXPECT_EQ(settings::availableMethods(alreadyOn).size(), 2u);
    EXPECT_TRUE(alreadyOn.requests.empty());
}

TEST(SettingsTableModel, StoredMethodSelectsItsSegmentAndNamesTheFooter) {
    const auto all = settings::availableMethods(true, true);
    const auto noFace = settings::availableMethods(false, true);
    struct Case {
        std::optional<std::string> stored;
        // A pointer lets every case refer to one of the two method lists declared above instead of
        // holding its own copy.
        const std::vector<Method>* methods;
        std::optional<int> segment;
        std::string footerStart;
    };
    const std::vector<Case> cases = {
        {"faceDetection", &all, 0, kFaceFooter},
        {"proximitySensor", &all, 1, "The Proximity Sensor will count"},
        {"none", &all, 2, kNoneFooter},
        {std::nullopt, &all, 2, kNoneFooter},
        {"", &all, 2, kNoneFooter},
        {"FaceDetection", &all, 2, kNoneFooter},  // names match exactly
        // A method the device lacks selects nothing, and the footer still describes it.
        {"faceDetection", &noFace, std::nullopt, kFaceFooter},
    };
    for (const Case& c : cases) {
        const Method stored = settings::storedMethod(c.stored);
        // selectedSegment gives the stored method's index within the offered list, or nullopt when
        // the list lacks it, as in the last case.
        EXPECT_EQ(settings::selectedSegment(*c.methods, stored), c.segment) << c.stored.value_or("<none>");
        const auto footer = SettingsTableModel(*c.methods).detectionFooter(stored);
        ASSERT_TRUE(footer);
        // rfind with start position 0 can only match at the very beginning, so a result of 0 means
        // the footer begins with the expected text.
        EXPECT_EQ(footer->rfind(c.footerStart, 0), 0u) << *footer;
    }
    // Dereferenced without a check because, with all three methods offered, the first test already
    // showed the footer is present.
    const std::string proximity = *SettingsTableModel(all).detectionFooter(Method::proximitySensor);
    // The note names the P key, this computer's stand-in for the sensor, and sends no one to face tracking.
    EXPECT_NE(proximity.find("\n⚠️ Note: This computer has no proximity sensor; the P key stands in"),
              std::string::npos);
    // The proximity footer must not mention face tracking anywhere in its text.
    EXPECT_EQ(proximity.find("Face Detection"), std::string::npos);
}

TEST(SettingsTableModel, ChosenSegmentAndCameraQuestion) {
    const auto all = settings::availableMethods(true, true);
    // Indices follow the order of the offered list: face, proximity, none.
    EXPECT_EQ(settings::methodAtSegment(all, 0), Method::faceDetection);
    EXPECT_EQ(settings::methodAtSegment(all, 1), Method::proximitySensor);
    EXPECT_EQ(settings::methodAtSegment(all, 2), Method::none);
    // Indices past the end (3) or negative (-1) fall back to none instead of failing.
    EXPECT_EQ(settings::methodAtSegment(all, 3), Method::none);
    EXPECT_EQ(settings::methodAtSegment(all, -1), Method::none);
    // Of the three methods, only face detection needs to ask for the camera.
    EXPECT_TRUE(settings::asksForCamera(Method::faceDetection));
    EXPECT_FALSE(settings::asksForCamera(Method::proximitySensor));
    EXPECT_FALSE(settings::asksForCamera(Method::none));
}

// numberOfRows receives the on-screen row count and the sound flag. With sound off, the sound
// switch drops from 2 rows to 1 and the sound choices drop to 0 and lose their header. Every other
// section returns the count it was given.
TEST(SettingsTableModel, RowsAndHeadersWithSoundOnAndOff) {
    const SettingsTableModel model(settings::availableMethods(true, true));
    struct Case {
        Section section;
        int screenRows;
        int rowsOn, rowsOff;
        bool headerOn, headerOff;
    };
    const std::vector<Case> cases = {
        {Section::detection, 1, 1, 1, true, true},    {Section::soundSwitch, 2, 2, 1, true, true},
        {Section::soundChoice, 5, 5, 0, true, false}, {Section::further, 6, 6, 6, true, true},
        {Section::picture, 3, 3, 3, true, true},      {Section::about, 4, 4, 4, true, true},
        {Section::data, 2, 2, 2, true, true},
    };
    for (const Case& c : cases) {
        // The cast is only there so a failure message can print the section as a number.
        const int section = static_cast<int>(c.section);
        EXPECT_EQ(model.numberOfRows(c.section, c.screenRows, true), c.rowsOn) << section;
        EXPECT_EQ(model.numberOfRows(c.section, c.screenRows, false), c.rowsOff) << section;
        EXPECT_EQ(model.showsHeader(c.section, true), c.headerOn) << section;
        EXPECT_EQ(model.showsHeader(c.section, false), c.headerOff) << section;
    }
}

TEST(SettingsTableModel, HealthStatusTexts) {
    // 0 maps to "Not Available" and 1 to "Connected". Every other value, including 7, which is
    // outside the usual range, gives "Not Connected".
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Not Available"}, {1, "Connected"}, {2, "Not Connected"}, {3, "Not Connected"}, {7, "Not Connected"}};
    for (const auto& [status, text] : cases) EXPECT_EQ(settings::healthStatusText(status), text) << status;
}

TEST(SettingsTableModel, RowActions) {
    // Rows outside the mapped ones, such as soundChoice row 5 or picture row 2, give
    // RowAction::none, and so does every row of the detection, sound switch and further sections
    // tested here.
    const std::vector<std::tuple<Section, int, RowAction>> cases = {
        {Section::soundChoice, 0, RowAction::soundDemo},
        {Section::soundChoice, 4, RowAction::soundDemo},
        {Section::soundChoice, 5, RowAction::none},
        {Section::picture, 1, RowAction::choosePhoto},
        {Section::picture, 2, RowAction::none},
        {Section::about, 0, RowAction::rate},
        {Section::about, 1, RowAction::feedback},
        {Section::about, 2, RowAction::translation},
        {Section::about, 3, RowAction::tips},
        {Section::data, 0, RowAction::none},
        {Section::data, 1, RowAction::deleteAll},
        {Section::further, 0, RowAction::none},
        {Section::detection, 0, RowAction::none},
        {Section::soundSwitch, 0, RowAction::none},
    };
    for (const auto& [section, row, action] : cases)
        EXPECT_EQ(settings::rowAction(section, row), action) << static_cast<int>(section) << "/" << row;
}

// tap(row) returns the sound played (equal to the row), the clip index for that row and an
// optional spoken text. Only row 1 speaks, and it counts up from "1".
TEST(SettingsTableModel, SoundDemonstrationCountsPerRow) {
    settings::SoundDemonstration demo;
    // "Counting" speaks 1, 2, 3.
    EXPECT_EQ(demo.tap(1), (settings::SoundDemo{1, 0, "1"}));
    EXPECT_EQ(demo.tap(1).spoken, "2");
    // Each row keeps its own counter: the first "Stronger" is clip 0 even after other taps.
    EXPECT_EQ(demo.tap(0), (settings::SoundDemo{0, 0, std::nullopt}));
    EXPECT_EQ(demo.tap(1).spoken, "3");
    // Row 0 has already had one tap, so taps 2 to 16 give indices 1 to 15. Sixteen clips fit
    // before the index wraps.
    for (int tap = 2; tap <= 16; ++tap) EXPECT_EQ(demo.tap(0).index, tap - 1);
    EXPECT_EQ(demo.tap(0).index, 0);  // the 17th tap starts again at clip 0
    // Row 2 starts at clip 0 with its own counter, which is unaffected by the taps on rows 0 and
    // 1.
    EXPECT_EQ(demo.tap(2), (settings::SoundDemo{2, 0, std::nullopt}));
    EXPECT_EQ(demo.tap(2).index, 1);
    EXPECT_EQ(demo.tap(4).sound, 4);
}

TEST(SettingsTableModel, DeleteAllRunsItsStepsInOrderOffTheMainQueue) {
    std::vector<std::string> log;
    std::function<void()> queued;
    std::function<void()> saveDone;
    settings::DeleteAllSteps steps;
    // Each step is a recording callback. The queue step stores the block instead of running it, so
    // the test decides when the background work happens.
    steps.onGlobalQueue = [&](std::function<void()> block) {
        log.push_back("queue");
        queued = std::move(block);
    };
    steps.deleteAllWorkouts = [&] { log.push_back("delete"); };
    // save keeps its completion callback, so the test can finish the save later than the sync.
    steps.save = [&](std::function<void()> done) {
        log.push_back("save");
        saveDone = std::move(done);
    };
    steps.reloadWidgets = [&] { log.push_back("reload"); };
    steps.syncWorkouts = [&] { log.push_back("sync"); };

    settings::performDeleteAll(steps);
    EXPECT_EQ(log, std::vector<std::string>{"queue"});  // nothing runs on the caller's queue
    // Running the queued block does delete, save and sync in that order. The reload is held back
    // until the save's completion runs.
    queued();
    // The widgets reload once the save is done, which may come after the sync.
    EXPECT_EQ(log, (std::vector<std::string>{"queue", "delete", "save", "sync"}));
    saveDone();
    EXPECT_EQ(log, (std::vector<std::string>{"queue", "delete", "save", "sync", "reload"}));
}

TEST(SettingsTableModel, OneRestoreAtATime) {
    // begin runs its block and returns true only when no restore is in progress. A second begin
    // before end returns false and skips its block, which is why started stays at 1.
    settings::BackupRestoreGate gate;
    int started = 0;
    EXPECT_TRUE(gate.begin([&] { ++started; }));
    EXPECT_FALSE(gate.begin([&] { ++started; }));
    EXPECT_EQ(started, 1);
    // end frees the gate, so the next begin is accepted and its block runs.
    gate.end();
    EXPECT_TRUE(gate.begin([&] { ++started; }));
    EXPECT_EQ(started, 2);
}

}  // namespace
