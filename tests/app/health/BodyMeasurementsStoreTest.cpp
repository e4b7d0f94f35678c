/*
 * Tests how body measurements are resolved, stored and read from the health records.
 * BodyMeasurementsStore::merge takes each field from the health reading, else from the stored
 * record, else from the defaults. decode accepts only a JSON object with every field present and
 * of the right kind. A store built on a SettingsSuite saves under the bdms key and loads with the
 * same precedence, using the latest reading that HealthBodyMeasurements holds.
 * HealthBodyMeasurements::refresh reads the health records and delivers its result on the main
 * queue, and it delivers no reading until reading is allowed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "health/BodyMeasurementsStore.h"
#include "health/HealthBodyMeasurements.h"
#include "health/HealthKitSetupAssistant.h"

namespace {

using core::Date;
using health::BodyMeasurementsStore;
using health::HealthBodyMeasurements;

const Date kBorn = Date::fromSecondsSince2001(-400'000'000);
const BodyMeasurements kDefaults{Date::fromSecondsSince2001(-88'000'000), 160, Sex::male, 66};
// kStored differs from kDefaults in every field, so each merge case shows which source each field
// came from.
const BodyMeasurements kStored{kBorn, 181.5, Sex::female, 64.25};

// Compares field by field so that a failure names the field and the case.
void expectSame(const BodyMeasurements& actual, const BodyMeasurements& expected, const std::string& what) {
    EXPECT_EQ(actual.birthday, expected.birthday) << what;
    EXPECT_EQ(actual.weight, expected.weight) << what;
    EXPECT_EQ(actual.sex, expected.sex) << what;
    EXPECT_EQ(actual.heightInches, expected.heightInches) << what;
}

// Turns text into the raw bytes that decode and SettingsSuite::setData take.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(BodyMeasurementsStoreTest, EachFieldComesFromHealthElseTheStoredRecordElseTheDefaults) {
    const Date healthBorn = Date::fromSecondsSince2001(-300'000'000);
    struct Case {
        const char* what;
        std::optional<HealthBodyMeasurements> health;
        std::optional<BodyMeasurements> stored;
        BodyMeasurements expected;
    };
    // A health reading with no values behaves like no reading, and a health field wins even when
    // the stored record has that field. Fields health lacks come from the stored record, or from
    // the defaults when nothing is stored.
    const std::vector<Case> cases{
        {"nothing at all", std::nullopt, std::nullopt, kDefaults},
        {"only stored", std::nullopt, kStored, kStored},
        {"health with no values", HealthBodyMeasurements{}, kStored, kStored},
        {"health height only, stored rest",
         HealthBodyMeasurements{{}, {}, {}, 70.0},
         kStored,
         {kBorn, 181.5, Sex::female, 70.0}},
        {"health height only, nothing stored",
         HealthBodyMeasurements{{}, {}, {}, 70.0},
         std::nullopt,
         {kDefaults.birthday, 160, Sex::male, 70.0}},
        {"health weight and sex over stored",
         HealthBodyMeasurements{{}, 150.0, Sex::male, {}},
         kStored,
         {kBorn, 150.0, Sex::male, 64.25}},
        {"everything from health",
         HealthBodyMeasurements{healthBorn, 140.0, Sex::female, 60.0},
         kStored,
         {healthBorn, 140.0, Sex::female, 60.0}},
    };
    for (const Case& c : cases)
        expectSame(BodyMeasurementsStore::merge(c.health, c.stored, kDefaults), c.expected, c.what);
}

TEST(BodyMeasurementsStoreTest, AStoredRecordThatDoesNotDecodeCountsAsAbsent) {
    struct Case {
        const char* what;
        std::string json;
        bool decodes;
    };
    // The birthday is read as seconds since 2001 and may be fractional. Extra members are ignored,
    // but each of these gives no record: a missing field, a wrong type, a non-object, a sex string
    // the decoder rejects such as other, bytes that are not JSON, or no bytes at all.
    const std::vector<Case> cases{
        {"complete", R"({"birthday":-400000000.5,"weight":181.5,"sex":"female","heightInches":64.25})", true},
        {"extra members ignored", R"({"birthday":1,"weight":2,"sex":"notSet","heightInches":3,"x":[1]})", true},
        {"sex other", R"({"birthday":1,"weight":2,"sex":"other","heightInches":3})", false},
        {"missing height", R"({"birthday":1,"weight":2,"sex":"male"})", false},
        {"weight as text", R"({"birthday":1,"weight":"2","sex":"male","heightInches":3})", false},
        {"an array", R"([1,2,3])", false},
        {"not JSON", "bdms", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BodyMeasurementsStore::decode(bytes(c.json)).has_value(), c.decodes) << c.what;
    const auto decoded = BodyMeasurementsStore::decode(bytes(cases[0].json));
    expectSame(*decoded, {Date::fromSecondsSince2001(-400'000'000.5), 181.5, Sex::female, 64.25}, "values");
}

class BodyMeasurementsSourceTest : public ::testing::Test {
protected:
    // The latest health reading is shared state kept by HealthBodyMeasurements, so it is cleared
    // after each test to keep it out of the next one.
    ~BodyMeasurementsSourceTest() override { HealthBodyMeasurements::setLatest(std::nullopt); }
    plimset::test::TemporaryFolder folder{"bdms"};
    // Each test gets its own temporary folder and settings file, so nothing is stored at the
    // start.
    core::SettingsSuite standard{folder.path() / "standard.json"};
};

TEST_F(BodyMeasurementsSourceTest, SavedUnderBdmsAndReadBackWhileHealthKeepsItsFields) {
    BodyMeasurementsStore store(standard);
    const BodyMeasurements defaults = store.load();  // nothing stored, no reading: the defaults, kept
    EXPECT_EQ(defaults.weight, 160);
    EXPECT_EQ(defaults.heightInches, 66);
    EXPECT_EQ(defaults.sex, Sex::male);
    // The default birthday is a fixed number of seconds before now.
    EXPECT_EQ(defaults.birthday, Date::now().addingSeconds(-788'400'000));

    store.save(kStored);
    // save writes the encoded record under the bdms key, so decoding that value must give back
    // exactly what was saved.
    expectSame(*BodyMeasurementsStore::decode(*standard.dataValue("bdms")), kStored, "stored bytes");
    expectSame(store.load(), kStored, "read back");

    // With a reading that carries a weight, load prefers it over the weight just saved; the saved
    // 120 stays stored and comes back once the reading is cleared.
    HealthBodyMeasurements::setLatest(HealthBodyMeasurements{{}, 150.0, {}, {}});
    BodyMeasurements changed = kStored;
    changed.weight = 120;
    store.save(changed);
    EXPECT_EQ(store.load().weight, 150.0);  // health keeps supplying the weight
    HealthBodyMeasurements::setLatest(std::nullopt);
    EXPECT_EQ(store.load().weight, 120.0);  // a refresh that found nothing: the stored value again

    // A sex string the decoder rejects makes the whole record undecodable, so load falls back to
    // the same defaults as an empty store.
    standard.setData("bdms", bytes(R"({"birthday":1,"weight":2,"sex":"other","heightInches":3})"));
    expectSame(store.load(), defaults, "undecodable record");
}

TEST_F(BodyMeasurementsSourceTest, RefreshReadsTheRecordsAndFindsNothingWithoutLeave) {
    // The store opens with the app's source name and a prompt that allows only the read types. A
    // birthday, sex other and a height of 1.778 m from one day ago are written directly.
    auto healthStore = *healthstore::Store::open(folder.path() / "health.sqlite", "Plimset Pro");
    auto prompt = std::make_shared<plimset::test::AnsweringPrompt>(
        healthstore::PermissionAnswer{{}, health::HealthKitSetupAssistant::readTypes()});
    healthStore->setPermissionPrompt(prompt);
    ASSERT_TRUE(healthStore->setDateOfBirth(kBorn).ok());
    ASSERT_TRUE(healthStore->setBiologicalSex(healthstore::BiologicalSex::other).ok());
    healthstore::QuantitySample height;
    height.type = healthstore::ObjectType::height;
    height.quantity = {1.778, healthstore::Unit::meter};
    height.start = height.end = Date::now().addingSeconds(-86400);
    ASSERT_TRUE(healthStore->addUserSample(height).ok());

    const auto refresh = [&] {
        // An optional of an optional, so that a completion carrying no reading can be told apart
        // from no completion at all.
        std::optional<std::optional<HealthBodyMeasurements>> delivered;
        HealthBodyMeasurements::refresh(healthStore, [&](std::optional<HealthBodyMeasurements> reading) {
            EXPECT_TRUE(dispatch::Queue::main()->isCurrent());
            delivered = reading;
        });
        // The completion arrives through the dispatch queues, so they are drained before it is
        // checked.
        dispatch::drain();
        EXPECT_TRUE(delivered) << "the completion comes exactly once";
        return delivered.value_or(std::nullopt);
    };
    EXPECT_FALSE(refresh());  // reading not allowed yet

    // Asking for the read types lets the prompt answer; only after that does refresh return a
    // reading.
    healthStore->requestAuthorization({}, health::HealthKitSetupAssistant::readTypes(), [](bool, auto) {});
    dispatch::drain();
    const auto reading = refresh();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->birthday, kBorn);
    EXPECT_FALSE(reading->sex);  // "other" gives no sex
    EXPECT_FALSE(reading->weight);
    ASSERT_TRUE(reading->heightInches);
    // 1.778 m is 70 inches at 0.0254 m per inch; the tolerance absorbs the conversion.
    EXPECT_NEAR(*reading->heightInches, 70.0, 1e-3);
}

}  // namespace
