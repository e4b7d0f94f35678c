/*
 * Checks the body-measurement picker layer. The locale decides metric or imperial.
 * WeightPickerDataSource and HeightPickerDataSource turn a weight in pounds or a height in inches
 * into clamped row indexes and titles, and AppleHealthModel::applySelection writes a picked row
 * back onto a BodyMeasurements value. Further tests cover which picker a tapped table row opens,
 * the one-picker-at-a-time rule with its animation flag, and the table texts that
 * BodyMeasurementsRows builds from an authorization status and measurements. Every check is static
 * except showPicker, which reads and changes the model's current picker.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MeasurementFormatter.h"
#include "health/BodyMeasurementPickers.h"
#include "health/BodyMeasurementsScreenModel.h"

namespace {

using core::Locale;
using health::AppleHealthModel;
using health::HeightPickerDataSource;
using health::WeightPickerDataSource;
using Picker = AppleHealthModel::Picker;

// One locale per unit system; the flag test below confirms en_US is imperial and de_DE metric.
const Locale kImperial("en_US");
const Locale kMetric("de_DE");

// Only en_US is expected to be non-metric; en_GB counts as metric although it shares the language.
TEST(BodyMeasurementPickersTest, TheLocalesMetricFlag) {
    for (const auto& [locale, metric] : std::vector<std::pair<std::string, bool>>{
             {"en_US", false}, {"de_DE", true}, {"fr_FR", true}, {"en_GB", true}, {"ja_JP", true}}) {
        EXPECT_EQ(core::usesMetricSystem(Locale(locale)), metric) << locale;
    }
}

// Imperial rows run from 50 lb at row 0 to 499 lb at row 449, metric rows from 20 kg to 224 kg,
// and a weight outside the range clamps to the nearest end row.
TEST(BodyMeasurementPickersTest, WeightRowsInBothSystemsStayInRange) {
    struct Case {
        // Held by reference; the cases bind to kImperial and kMetric, which outlive the vector.
        const Locale& locale;
        double pounds;
        int row;
        std::string number;
        std::string unit;
    };
    // Metric cases: 160 lb is about 72.6 kg, rounded to 73 and placed at 73 − 20 = row 53; 10 lb
    // (about 4.5 kg) clamps to row 0 and 1000 lb to row 204, titled 224.
    const std::vector<Case> cases{
        {kImperial, 45, 0, "50", "lb"},        // below the range: the first row
        {kImperial, 600, 449, "499", "lb"},    // above: the last
        {kImperial, 160.5, 111, "161", "lb"},  // halves away from zero
        {kMetric, 160, 53, "73", "kg"},       {kMetric, 10, 0, "20", "kg"}, {kMetric, 1000, 204, "224", "kg"},
    };
    for (const Case& c : cases) {
        const WeightPickerDataSource weights(c.locale);
        EXPECT_EQ(weights.row(c.pounds), c.row) << c.pounds;
        // Column 0 holds the number and column 1 the unit.
        EXPECT_EQ(weights.title(c.row, 0), c.number) << c.pounds;
        EXPECT_EQ(weights.title(c.row, 1), c.unit) << c.pounds;
    }
    // 450 = 499 − 50 + 1 pound rows and 205 = 224 − 20 + 1 kilogram rows; the unit column has a
    // single row.
    EXPECT_EQ(WeightPickerDataSource(kImperial).numberOfRows(0), 450);
    EXPECT_EQ(WeightPickerDataSource(kMetric).numberOfRows(0), 205);
    EXPECT_EQ(WeightPickerDataSource(kMetric).numberOfRows(1), 1);
}

// Imperial height has a feet column of five rows and an inches column of twelve; metric has one
// centimetre column whose row 0 is 90 cm.
TEST(BodyMeasurementPickersTest, HeightRowsInBothSystems) {
    const HeightPickerDataSource imperial(kImperial);
    EXPECT_EQ(imperial.rows(66), (std::pair<int, int>{2, 6}));  // 5 ft 6 in
    EXPECT_EQ(imperial.title(2, 0), "5 ft");
    EXPECT_EQ(imperial.title(6, 1), "6 in");
    // Only the feet are clamped: 20 inches is 1 ft 8 in, so the feet go to the first row while the
    // inches row stays 8.
    EXPECT_EQ(imperial.rows(20), (std::pair<int, int>{0, 8}));   // 1 ft 8 in: the shortest row of feet
    // 100 inches is 8 ft 4 in; the feet clamp to the last row and the inches keep 4.
    EXPECT_EQ(imperial.rows(100), (std::pair<int, int>{4, 4}));  // 8 ft 4 in: the tallest
    EXPECT_EQ(imperial.heightInches(2, 6), 66);
    EXPECT_EQ(imperial.numberOfRows(0), 5);
    EXPECT_EQ(imperial.numberOfRows(1), 12);

    const HeightPickerDataSource metric(kMetric);
    // 66 inches is 167.64 cm, rounded to 168; with row 0 at 90 cm that is row 78.
    EXPECT_EQ(metric.rows(66).first, 78);  // 167.64 cm: 168
    EXPECT_EQ(metric.title(78, 0), "168");
    EXPECT_EQ(metric.title(78, 1), "cm");
    // 10 inches (25.4 cm) clamps to the first row and 200 inches (508 cm) to the last, row 149.
    EXPECT_EQ(metric.rows(10).first, 0);
    EXPECT_EQ(metric.rows(200).first, 149);
    // Converting back uses the row's whole centimetres, so the rounding from 167.64 to 168 is
    // kept.
    EXPECT_DOUBLE_EQ(metric.heightInches(78, 0), 168 / 2.54);
    EXPECT_EQ(metric.numberOfRows(1), 1);
}

// rows holds one index per picker column and component names the column that moved; an empty
// weight marks a selection that yields no change, as for either unit column.
TEST(BodyMeasurementPickersTest, ChoosingARowChangesOneFieldOnly) {
    const BodyMeasurements before{core::Date::fromSecondsSince2001(0), 160, Sex::male, 66};
    struct Case {
        const char* what;
        const Locale& locale;
        Picker picker;
        std::array<int, 2> rows;
        int component;
        std::optional<double> weight;
        std::optional<double> height;
        std::optional<Sex> sex;
    };
    const std::vector<Case> cases{
        {"80 kg", kMetric, Picker::weight, {60, 0}, 0, 176.4, 66, Sex::male},
        {"200 lb", kImperial, Picker::weight, {150, 0}, 0, 200, 66, Sex::male},
        {"the unit column", kImperial, Picker::weight, {150, 0}, 1, {}, {}, {}},
        {"6 ft 1 in by the inches", kImperial, Picker::height, {3, 1}, 1, 160, 73, Sex::male},
        {"180 cm", kMetric, Picker::height, {90, 0}, 0, 160, 180 / 2.54, Sex::male},
        {"cm unit column", kMetric, Picker::height, {90, 0}, 1, {}, {}, {}},
        {"female", kImperial, Picker::gender, {2, 0}, 0, 160, 66, Sex::female},
        {"not set", kImperial, Picker::gender, {0, 0}, 0, 160, 66, Sex::notSet},
    };
    for (const Case& c : cases) {
        const auto after = AppleHealthModel::applySelection(c.picker, c.rows, c.component, before, c.locale);
        ASSERT_EQ(after.has_value(), c.weight.has_value()) << c.what;
        // Only a selection that produced a value has fields to compare.
        if (!after) continue;
        EXPECT_NEAR(after->weight, *c.weight, 1e-9) << c.what;
        EXPECT_NEAR(after->heightInches, *c.height, 1e-9) << c.what;
        EXPECT_EQ(after->sex, *c.sex) << c.what;
        // No picker here edits the birthday, so it must pass through untouched.
        EXPECT_EQ(after->birthday, before.birthday) << c.what;
    }
}

// Opening from none slides in, asking for the open picker closes it without animation, and moving
// straight from one picker to another is not animated.
TEST(BodyMeasurementPickersTest, OnePickerAtATimeAndTheSameRowClosesIt) {
    AppleHealthModel model;
    struct Step {
        Picker asked;
        Picker shown;
        bool animated;
    };
    const std::vector<Step> steps{
        {Picker::weight, Picker::weight, true},  // slides in
        {Picker::weight, Picker::none, false},   // the same row again closes it
        {Picker::weight, Picker::weight, true}, {Picker::height, Picker::height, false},  // switching is not animated
        {Picker::none, Picker::none, false},
    };
    for (const Step& step : steps) {
        const auto change = model.showPicker(step.asked);
        EXPECT_EQ(change.shown, step.shown);
        EXPECT_EQ(change.animated, step.animated);
        // currentPicker must agree with every returned change, since each step starts from the
        // previous one.
        EXPECT_EQ(model.currentPicker(), step.shown);
    }
}

// A field that health supplies opens no picker and yields a stat for an alert instead; a row whose
// field health lacks, here height, opens its picker as usual.
TEST(BodyMeasurementPickersTest, ValuesFromHealthAreNotOfferedForEditing) {
    // Only the weight is set; birthday, sex and height are empty.
    const health::HealthBodyMeasurements weightFromHealth{{}, 170.0, {}, {}};
    const auto weight = AppleHealthModel::didSelectMeasurement(health::BodyMeasurementRow::weight, weightFromHealth);
    EXPECT_EQ(weight.picker, Picker::none);
    ASSERT_TRUE(weight.healthValueStat);
    EXPECT_EQ(AppleHealthModel::healthValueAlertMessage(*weight.healthValueStat),
              "You are currently sharing your weight from Plimset's health records. If you wish to update this value "
              "please stop sharing it on Plimset's Permissions page first.");
    EXPECT_EQ(AppleHealthModel::didSelectMeasurement(health::BodyMeasurementRow::height, weightFromHealth).picker,
              Picker::height);
    // The age row edits the birthday, so it opens the birthday picker.
    EXPECT_EQ(AppleHealthModel::didSelectMeasurement(health::BodyMeasurementRow::age, std::nullopt).picker,
              Picker::birthday);
    EXPECT_EQ(AppleHealthModel::didSelectMeasurement(health::BodyMeasurementRow::other, std::nullopt).picker,
              Picker::none);
    // bodyMeasurementRow maps an index pair to a table row, and a pair it does not know gives
    // other.
    EXPECT_EQ(health::bodyMeasurementRow(1, 2), health::BodyMeasurementRow::gender);
    EXPECT_EQ(health::bodyMeasurementRow(0, 0), health::BodyMeasurementRow::other);
}

TEST(BodyMeasurementPickersTest, TheTableShowsStatusAndValuesInTheLocalesUnits) {
    // Birthday and now lie 1'700'000'000 seconds apart, which the expected age shows as 53 whole
    // years.
    const BodyMeasurements measurements{core::Date::fromSecondsSince2001(-1'000'000'000), 160, Sex::female, 66};
    const core::Date now = core::Date::fromSecondsSince2001(700'000'000);
    const auto imperial =
        health::BodyMeasurementsRows::make(HealthAuthorizationStatus::denied, measurements, now, kImperial);
    EXPECT_EQ(imperial.status, "Not Connected");
    EXPECT_EQ(imperial.statusColor, health::BodyMeasurementsRows::StatusColor::red);
    EXPECT_EQ(imperial.height, "5′ 6″");
    EXPECT_EQ(imperial.weight, "160 lb");
    EXPECT_EQ(imperial.sex, "Female");
    EXPECT_EQ(imperial.age, "53");
    const auto metric = health::BodyMeasurementsRows::make(HealthAuthorizationStatus::notDetermined,
                                                           {measurements.birthday, 160, Sex::notSet, 66}, now, kMetric);
    EXPECT_EQ(metric.status, "Tap to Connect");
    EXPECT_EQ(metric.height, "168 cm");
    EXPECT_EQ(metric.weight, "73 kg");
    EXPECT_EQ(metric.sex, "--");
    // The two remaining statuses, checked for their text only.
    for (const auto& [status, text] : std::vector<std::pair<HealthAuthorizationStatus, std::string>>{
             {HealthAuthorizationStatus::notAvailable, "Not Available"},
             {HealthAuthorizationStatus::authorized, "Connected"}}) {
        EXPECT_EQ(health::BodyMeasurementsRows::make(status, measurements, now, kImperial).status, text);
    }
}

}  // namespace
