/*
 * Checks Preferences against two settings files in a temporary folder: the stored key names and
 * their order, the defaults reads fall back to without writing anything, how the push-up detection
 * default follows a fake device, that every setter writes both the standard and the group suite,
 * and the one-time move of a legacy theme index. Fixture tests build Preferences over
 * SettingsSuite objects for standard.json and group.json. They read results back through new
 * SettingsSuite objects, so a value counts only if it reached disk. The shared-instance test goes
 * through PLIMSET_HOME and DeviceCapabilities::setCurrent instead, and the last test reads the
 * device DeviceCapabilities::current() reports.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "core/Date.h"
#include "model/Preferences.h"

namespace {

using nlohmann::json;
using Type = Preferences::PreferenceType;

// A device whose sensors a test chooses; it records what the probe did to proximity monitoring.
class FakeDevice final : public DeviceCapabilities {
public:
    // monitoring is the starting state of proximity monitoring, so a row can model a device where
    // it is already on before Preferences probes it.
    FakeDevice(bool faceTracking, bool proximitySensor, bool monitoring = false)
        : faceTracking_(faceTracking), proximitySensor_(proximitySensor), monitoring_(monitoring) {}
    bool isFaceTrackingSupported() const override { return faceTracking_; }
    bool isProximityMonitoringEnabled() const override { return monitoring_; }
    // Monitoring turns on only when the fake has a proximity sensor, so turning it on and reading
    // it back tells a caller whether a sensor exists.
    void setProximityMonitoringEnabled(bool enabled) override { monitoring_ = enabled && proximitySensor_; }

private:
    bool faceTracking_;
    // Fixed at construction; it gates every later attempt to enable monitoring.
    bool proximitySensor_;
    bool monitoring_;
};

class PreferencesTest : public ::testing::Test {
protected:
    // Every call wraps the fixture's two suites, so each Preferences built in one test shares the
    // same files; the fake device starts with monitoring off.
    Preferences make(bool faceTracking = false, bool proximity = false) {
        return Preferences(standard_, group_, std::make_shared<FakeDevice>(faceTracking, proximity));
    }
    // What another process finds in the files.
    std::optional<json> onDisk(const std::filesystem::path& file, Type type) const {
        // A suite built new over the file sees only what was written there; std::nullopt means the
        // key is absent on disk.
        return core::SettingsSuite(file).value(std::string(Preferences::key(type)));
    }

    // Declared before the paths and suites because members initialise in declaration order and
    // those members are built from folder_.path().
    plimset::test::TemporaryFolder folder_;
    std::filesystem::path standardFile_ = folder_.path() / "standard.json";
    std::filesystem::path groupFile_ = folder_.path() / "group.json";
    // Registered defaults land in this suite in memory only: standard_.value finds them while
    // standardFile_ is never created, as FreshSettingsReadTheRegisteredDefaults checks.
    core::SettingsSuite standard_{standardFile_};
    core::SettingsSuite group_{groupFile_};
};

// Each key equals its case's name, so renaming a case, including the snake-case
// game_center_enabled, changes the key stored on disk.
TEST_F(PreferencesTest, KeysAreTheCaseNamesInDeclarationOrder) {
    const std::vector<std::string_view> expected = {"sound",
                                                    "soundIndex",
                                                    "vibration",
                                                    "proximitySensor",
                                                    "countdownTimer",
                                                    "pushUpDetectionMethod",
                                                    "customRestTimerValue",
                                                    "customRestTimerEnabled",
                                                    "hasOnboarded",
                                                    "automaticPauseDetection",
                                                    "pushUpBarMode",
                                                    "voiceIdentifier",
                                                    "themeColor",
                                                    "hiddenUserIds",
                                                    "duplicatePushUpPrevention",
                                                    "dailyGoalEnabled",
                                                    "weeklyGoalEnabled",
                                                    "monthlyGoalEnabled",
                                                    "yearlyGoalEnabled",
                                                    "dailyGoal",
                                                    "weeklyGoal",
                                                    "monthlyGoal",
                                                    "yearlyGoal",
                                                    "hasInteractedWithGoalHint",
                                                    "musicService",
                                                    "exportDateRange",
                                                    "exportOption",
                                                    "leaderboardSegment",
                                                    "friendLeaderboardTimeScope",
                                                    "restorableWorkout",
                                                    "game_center_enabled"};
    std::vector<std::string_view> keys;
    // A type added to or moved within allPreferenceTypes() without updating the expected list
    // fails the comparison.
    for (Type type : Preferences::allPreferenceTypes()) {
        keys.push_back(Preferences::key(type));
    }
    EXPECT_EQ(keys, expected);
}

TEST_F(PreferencesTest, FreshSettingsReadTheRegisteredDefaults) {
    const Preferences preferences = make();
    struct Row {
        Type type;
        long long integer;  // bools as 0/1
    };
    const std::vector<Row> registered = {
        {Type::sound, 1},
        {Type::soundIndex, 1},
        {Type::vibration, 1},
        {Type::proximitySensor, 0},
        {Type::countdownTimer, 1},
        {Type::customRestTimerValue, 4},
        {Type::customRestTimerEnabled, 0},
        {Type::hasOnboarded, 0},
        {Type::automaticPauseDetection, 1},
        {Type::pushUpBarMode, 0},
        {Type::duplicatePushUpPrevention, 0},
        {Type::dailyGoalEnabled, 0},
        {Type::weeklyGoalEnabled, 0},
        {Type::monthlyGoalEnabled, 0},
        {Type::yearlyGoalEnabled, 0},
        {Type::hasInteractedWithGoalHint, 0},
        {Type::musicService, 0},
        {Type::game_center_enabled, 1},
    };
    for (const Row& row : registered) {
        SCOPED_TRACE(std::string(Preferences::key(row.type)));
        // The default is visible through the standard suite itself, not only through Preferences,
        // yet the file checks below show it was never written.
        EXPECT_TRUE(standard_.value(std::string(Preferences::key(row.type))).has_value());
        // integer() and boolValue() read the same stored value: a default of 1 reads as 1 and
        // true, customRestTimerValue's 4 reads as 4 and true.
        EXPECT_EQ(preferences.integer(row.type), row.integer);
        EXPECT_EQ(preferences.boolValue(row.type), row.integer != 0);
    }
    EXPECT_EQ(preferences.string(Type::pushUpDetectionMethod), "none");
    // The 18 rows above plus pushUpDetectionMethod make 19; the argument is the detection method
    // registered as that default, here none.
    EXPECT_EQ(Preferences::registeredDefaults(PushUpDetectionMethod::none).size(), 19u);

    // Keys without a default read as nothing, false or 0.
    EXPECT_EQ(preferences.integer(Type::dailyGoal), 0);
    EXPECT_EQ(preferences.string(Type::voiceIdentifier), std::nullopt);
    EXPECT_EQ(preferences.string(Type::themeColor), std::nullopt);
    EXPECT_EQ(preferences.stringArray(Type::hiddenUserIds), std::nullopt);
    EXPECT_EQ(preferences.data(Type::restorableWorkout), std::nullopt);

    // Defaults are never written to either file.
    EXPECT_FALSE(std::filesystem::exists(standardFile_));
    EXPECT_FALSE(std::filesystem::exists(groupFile_));
}

// Each row gets its own folder and suites, so no row reads files or defaults left by another.
TEST_F(PreferencesTest, TheDefaultDetectionMethodFollowsTheDevice) {
    struct Row {
        const char* name;
        bool legacyFlag;
        bool faceTracking;
        bool proximitySensor;
        bool monitoringOn;
        const char* expected;
        bool monitoringAfter;
    };
    // Face tracking beats a sensor; a stored legacy proximitySensor flag of true beats face
    // tracking; and the probe never leaves monitoring changed: it ends off where it started off,
    // and on in the last row where it started on.
    const std::vector<Row> table = {
        {"face tracking", false, true, true, false, "faceDetection", false},
        {"proximity sensor only", false, false, true, false, "proximitySensor", false},
        {"no sensor", false, false, false, false, "none", false},
        {"legacy flag on a face-tracking device", true, true, false, false, "proximitySensor", false},
        {"monitoring already on", false, false, true, true, "proximitySensor", true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        plimset::test::TemporaryFolder folder;
        core::SettingsSuite standard(folder.path() / "standard.json");
        core::SettingsSuite group(folder.path() / "group.json");
        if (row.legacyFlag) {
            // Written before Preferences is built, so the detection default sees a value already
            // stored under proximitySensor.
            standard.setValue("proximitySensor", true);
        }
        auto device = std::make_shared<FakeDevice>(row.faceTracking, row.proximitySensor, row.monitoringOn);
        const Preferences preferences(standard, group, device);
        EXPECT_EQ(preferences.string(Type::pushUpDetectionMethod), row.expected);
        // Compared with the starting state, so after turning monitoring on to test for a sensor
        // the probe has to put it back.
        EXPECT_EQ(device->isProximityMonitoringEnabled(), row.monitoringAfter);
    }
}

// The inner block ends the first Preferences before the second opens the same files through new
// suites, so the second sees only what is on disk.
TEST_F(PreferencesTest, AStoredChoiceOutlivesTheRegisteredDefault) {
    {
        Preferences first = make(/*faceTracking=*/true);
        // A face-tracking device would register faceDetection as the default, so reading none back
        // shows a stored choice takes precedence over the default.
        first.setString("none", Type::pushUpDetectionMethod);
        first.setBool(false, Type::sound);
    }
    // A new launch over the same files.
    core::SettingsSuite standard(standardFile_);
    core::SettingsSuite group(groupFile_);
    const Preferences again(standard, group, std::make_shared<FakeDevice>(true, true));
    EXPECT_EQ(again.string(Type::pushUpDetectionMethod), "none");
    EXPECT_FALSE(again.boolValue(Type::sound));
}

// One string and one date, turned into JSON by to_json so setEncodable can store it as bytes.
struct Payload {
    std::string text;
    core::Date date;
};
void to_json(json& out, const Payload& payload) {
    // The date is written as seconds since 2001 with its fraction kept: 731'000'000.5 is read back
    // as 731000000.5 at the comparison below.
    out = json{{"text", payload.text}, {"date", payload.date.secondsSince2001()}};
}

TEST_F(PreferencesTest, EverySetterWritesBothSuites) {
    Preferences preferences = make();
    preferences.setBool(true, Type::hasOnboarded);
    preferences.setInteger(20, Type::dailyGoal);
    preferences.setString("teal", Type::themeColor);
    preferences.setEncodable(Payload{"set", core::Date::fromSecondsSince2001(731'000'000.5)}, Type::restorableWorkout);

    for (const auto& file : {standardFile_, groupFile_}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(onDisk(file, Type::hasOnboarded), json(true));
        EXPECT_EQ(onDisk(file, Type::dailyGoal), json(20));
        EXPECT_EQ(onDisk(file, Type::themeColor), json("teal"));
        // dataValue returns the raw stored bytes; they are parsed as JSON to compare with the
        // encoded Payload.
        const auto bytes = core::SettingsSuite(file).dataValue("restorableWorkout");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(json::parse(bytes->begin(), bytes->end()), (json{{"text", "set"}, {"date", 731'000'000.5}}));
    }
    EXPECT_TRUE(preferences.boolValue(Type::hasOnboarded));
    EXPECT_EQ(preferences.integer(Type::dailyGoal), 20);
    // themeColor() maps the stored name to RGB: teal gives {90, 200, 250}.
    EXPECT_EQ(preferences.themeColor(), (RGBAColor{90, 200, 250}));
    ASSERT_TRUE(preferences.data(Type::restorableWorkout));

    // Removal clears the key from both files; hasOnboarded then reads its registered default,
    // false, again.
    preferences.removeValue(Type::restorableWorkout);
    preferences.removeValue(Type::hasOnboarded);
    for (const auto& file : {standardFile_, groupFile_}) {
        EXPECT_EQ(onDisk(file, Type::restorableWorkout), std::nullopt);
        EXPECT_EQ(onDisk(file, Type::hasOnboarded), std::nullopt);
    }
    EXPECT_FALSE(preferences.boolValue(Type::hasOnboarded));  // the default again
}

// The second payload's text begins with the byte 0xff, which is not valid UTF-8, so nlohmann::json
// cannot serialise it; the bytes of the first payload must stay in both files.
TEST_F(PreferencesTest, AFailedEncodingKeepsThePreviousValue) {
    Preferences preferences = make();
    preferences.setEncodable(Payload{"first", {}}, Type::restorableWorkout);
    preferences.setEncodable(Payload{std::string("\xff broken"), {}}, Type::restorableWorkout);
    for (const auto& file : {standardFile_, groupFile_}) {
        const auto bytes = core::SettingsSuite(file).dataValue("restorableWorkout");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(json::parse(bytes->begin(), bytes->end())["text"], "first");
    }
}

// setString with an empty text leaves string() answering std::nullopt, the same as a missing key,
// while any non-empty text reads back unchanged.
TEST_F(PreferencesTest, AnEmptyTextReadsAsNothing) {
    Preferences preferences = make();
    preferences.setString("", Type::voiceIdentifier);
    EXPECT_EQ(preferences.string(Type::voiceIdentifier), std::nullopt);
    preferences.setString("com.voice.alex", Type::voiceIdentifier);
    EXPECT_EQ(preferences.string(Type::voiceIdentifier), "com.voice.alex");
}

// Missing, empty and unknown names all give {0, 92, 219}; matching is case-sensitive, so Red falls
// back while red gives {255, 59, 48}.
TEST_F(PreferencesTest, TheThemeColourFallsBackToBlue) {
    const std::vector<std::pair<std::optional<std::string>, RGBAColor>> table = {
        {std::nullopt, {0, 92, 219}}, {"", {0, 92, 219}},       {"Red", {0, 92, 219}},
        {"red", {255, 59, 48}},       {"orange", {243, 85, 4}}, {"purple", {88, 86, 214}},
    };
    Preferences preferences = make();
    // Rows run in order on one Preferences, each overwriting or removing the previous row's value.
    for (const auto& [stored, color] : table) {
        SCOPED_TRACE(stored.value_or("(missing)"));
        if (stored) {
            preferences.setString(*stored, Type::themeColor);
        } else {
            preferences.removeValue(Type::themeColor);
        }
        EXPECT_EQ(preferences.themeColor(), color);
    }
}

// A legacy backgroundColorKey found in the standard suite becomes a themeColor name written to
// both files and is then removed from the standard suite only. The index counts from 0: 5 gives
// orange, 0 blue and 6 purple, while 9 and -1 are out of range and give blue; the string "3" and
// the number 2.0 are read as indexes 3 and 2.
TEST_F(PreferencesTest, TheLegacyThemeIndexBecomesAThemeNameInBothSuites) {
    const std::vector<std::pair<json, const char*>> table = {
        {5, "orange"}, {0, "blue"}, {6, "purple"}, {9, "blue"}, {-1, "blue"}, {"3", "pink"}, {2.0, "teal"},
    };
    for (const auto& [legacy, expected] : table) {
        SCOPED_TRACE(legacy.dump());
        plimset::test::TemporaryFolder folder;
        core::SettingsSuite standard(folder.path() / "standard.json");
        core::SettingsSuite group(folder.path() / "group.json");
        standard.setValue("backgroundColorKey", legacy);
        group.setValue("backgroundColorKey", legacy);  // not the migration's business

        const Preferences preferences(standard, group, std::make_shared<NoSensorDeviceCapabilities>());
        // New suites over the files show the name reached disk, not just the in-memory suites.
        EXPECT_EQ(core::SettingsSuite(folder.path() / "standard.json").value("themeColor"), json(expected));
        EXPECT_EQ(core::SettingsSuite(folder.path() / "group.json").value("themeColor"), json(expected));
        EXPECT_EQ(standard.value("backgroundColorKey"), std::nullopt);
        EXPECT_EQ(group.value("backgroundColorKey"), legacy);
    }
}

// With no backgroundColorKey the migration writes nothing, so neither file is created and
// themeColor stays unset.
TEST_F(PreferencesTest, WithoutALegacyThemeNothingIsWritten) {
    const Preferences preferences = make();
    EXPECT_FALSE(std::filesystem::exists(standardFile_));
    EXPECT_FALSE(std::filesystem::exists(groupFile_));
    EXPECT_EQ(preferences.string(Type::themeColor), std::nullopt);
}

// shared() returns the same instance on repeated calls and a different one once PLIMSET_HOME names
// another folder.
TEST(SharedPreferencesTest, TheSharedInstanceUsesTheDataFolderAndTheInstalledDevice) {
    plimset::test::TemporaryFolder home;
    plimset::test::ScopedEnvironment homeFolder("PLIMSET_HOME", home.path().string());
    // The previously installed device is kept and reinstalled at the end, so
    // DeviceCapabilitiesTest still finds it.
    auto previousDevice = DeviceCapabilities::setCurrent(std::make_shared<FakeDevice>(true, false));
    // Drops any instance cached by an earlier test, so shared() is built with this home and this
    // device.
    Preferences::resetSharedForTesting();

    Preferences& preferences = Preferences::shared();
    EXPECT_EQ(&preferences, &Preferences::shared());
    // faceDetection follows from the installed fake's face tracking, so shared() probes
    // DeviceCapabilities::current().
    EXPECT_EQ(preferences.string(Type::pushUpDetectionMethod), "faceDetection");
    preferences.setBool(true, Type::hasOnboarded);
    EXPECT_EQ(core::SettingsSuite(home.path() / "settings" / "standard.json").value("hasOnboarded"), json(true));
    EXPECT_EQ(core::SettingsSuite(home.path() / "group" / "settings.json").value("hasOnboarded"), json(true));

    // Another data folder gets its own instance.
    plimset::test::TemporaryFolder other;
    plimset::test::ScopedEnvironment otherHome("PLIMSET_HOME", other.path().string());
    EXPECT_NE(&Preferences::shared(), &preferences);
    // The new folder has no files, so hasOnboarded reads its default, false.
    EXPECT_FALSE(Preferences::shared().boolValue(Type::hasOnboarded));

    DeviceCapabilities::setCurrent(previousDevice);
}

// Asking the default device to turn monitoring on leaves it reporting off, the same as a device
// with no sensor.
TEST(DeviceCapabilitiesTest, UntilTheScreenLayerSaysOtherwiseThereIsNoSensor) {
    auto device = DeviceCapabilities::current();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->isFaceTrackingSupported());
    device->setProximityMonitoringEnabled(true);
    EXPECT_FALSE(device->isProximityMonitoringEnabled());
}

}  // namespace
