// The widget's own code: the week's bars and today's count, the timeline and its reload date, the samples, the
// read-only store and the theme it reads.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Provider.h"
#include "PushUpWidgetView.h"
#include "SimpleEntry.h"
#include "TestEnvironment.h"
#include "WidgetQueryService.h"
#include "WidgetSettings.h"
#include "WidgetStore.h"
#include "core/Calendar.h"
#include "core/SettingsSuite.h"
#include "dispatch/Semaphore.h"
#include "model/PushUp.h"
#include "model/PushUpsModel.h"
#include "store/Context.h"
#include "store/PersistentStore.h"

namespace {

using tallyboard::PushUpValue;
using tallyboard::SimpleEntry;

core::Calendar calendarWithFirstWeekday(int firstWeekday, const std::string& zone = "UTC") {
    return core::Calendar(core::Locale("en_US"), core::TimeZone::named(zone).value(), firstWeekday);
}

// A wall time in the calendar's zone.
core::Date at(const core::Calendar& calendar, int year, int month, int day, int hour = 10, int minute = 0,
              int second = 0, double fraction = 0) {
    const auto date =
        calendar.date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second});
    EXPECT_TRUE(date.has_value());
    return date.value_or(core::Date()).addingSeconds(fraction);
}

std::vector<PushUpValue> stamps(const std::vector<std::pair<core::Date, int>>& counts) {
    std::vector<PushUpValue> values;
    for (const auto& [date, count] : counts) values.insert(values.end(), std::size_t(count), PushUpValue{date, false});
    return values;
}

std::vector<double> barValues(const tallyboard::ChartData& chart) {
    std::vector<double> values;
    for (const auto& point : chart.points()) values.push_back(point.second);
    return values;
}

// Today is Tuesday 5 March 2024. One push-up on Saturday the 2nd, two on Sunday, three on Monday, four today:
// each lands in the bar that carries its weekday's label, whatever day the week starts on, and today's label is
// the bold one.
TEST(WidgetWeekBars, EachWeekdayCountsInTheBarOfItsLabelWhateverTheFirstWeekday) {
    struct Case {
        int firstWeekday;
        std::vector<double> bars;
        int highlighted;
    };
    const std::vector<Case> cases = {
        {1, {2, 3, 4, 0, 0, 0, 1}, 2},  // Sunday first: S M T W T F S
        {2, {3, 4, 0, 0, 0, 1, 2}, 1},  // Monday first: M T W T F S S
        {7, {1, 2, 3, 4, 0, 0, 0}, 3},  // Saturday first: S S M T W T F
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("first weekday " + std::to_string(c.firstWeekday));
        const core::Calendar calendar = calendarWithFirstWeekday(c.firstWeekday);
        const core::Date today = at(calendar, 2024, 3, 5, 14);
        SimpleEntry entry{stamps({{at(calendar, 2024, 3, 2), 1},
                                  {at(calendar, 2024, 3, 3), 2},
                                  {at(calendar, 2024, 3, 4), 3},
                                  {at(calendar, 2024, 3, 5), 4}}),
                          today, nullptr};
        const auto chart = entry.weekChartData(calendar);
        EXPECT_TRUE(chart.valuesGiven());
        EXPECT_EQ(barValues(chart), c.bars);
        const auto symbols = calendar.veryShortWeekdaySymbols();
        ASSERT_EQ(chart.points().size(), 7u);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(chart.points()[std::size_t(i)].first, symbols[std::size_t((c.firstWeekday - 1 + i) % 7)]);
        }
        EXPECT_EQ(tallyboard::highlightedIndex(today, calendar), c.highlighted);
        EXPECT_EQ(entry.todayCount(today, calendar), 4);
        const auto content = tallyboard::makeContent(entry, today, ColorTheme(ColorTheme::blue).color(), calendar);
        EXPECT_EQ(content.highlightedIndex, c.highlighted);
        EXPECT_EQ(content.todayCount, 4);
    }
    // Monday first and today a Sunday: the seventh label is the bold one.
    const auto monday = calendarWithFirstWeekday(2);
    EXPECT_EQ(tallyboard::highlightedIndex(at(monday, 2024, 3, 10), monday), 6);
}

TEST(WidgetWeekBars, TodayCountsOnlyStampedLivePushUpsOfTodayAndEveryAppearance) {
    const auto calendar = calendarWithFirstWeekday(2);
    const core::Date today = at(calendar, 2024, 3, 5, 14);
    std::vector<PushUpValue> pushUps = stamps({{at(calendar, 2024, 3, 5, 0, 0, 30), 3},    // just after midnight
                                               {at(calendar, 2024, 3, 4, 23, 59, 30), 2},  // yesterday, late
                                               {at(calendar, 2024, 3, 15), 1}});           // the clock was set back
    pushUps.push_back({std::nullopt, false});                // no time stamp: counted nowhere
    pushUps.push_back({at(calendar, 2024, 3, 5, 9), true});  // deleted: counted nowhere
    const SimpleEntry entry{pushUps, today, nullptr};
    EXPECT_EQ(entry.todayCount(today, calendar), 3);
    // Monday's bar 2, Tuesday's 3, Friday's (the 15th) 1.
    EXPECT_EQ(barValues(entry.weekChartData(calendar)), (std::vector<double>{2, 3, 0, 0, 1, 0, 0}));

    const SimpleEntry empty{{}, today, nullptr};
    EXPECT_EQ(empty.todayCount(today, calendar), 0);
    EXPECT_EQ(barValues(empty.weekChartData(calendar)), std::vector<double>(7, 0.0));
}

// The bars are drawn against the week's largest count: an empty week shows seven dots at the bottom of their
// places; ten today and five yesterday fill today's place and half of yesterday's.
TEST(WidgetView, BarsAreNormalisedToTheLargestCountAndAnEmptyWeekShowsDots) {
    const QRectF bounds(0, 0, 170, 170);
    tallyboard::PushUpWidgetContent content;
    content.labels = {"M", "T", "W", "T", "F", "S", "S"};
    content.values = std::vector<double>(7, 0.0);
    content.highlightedIndex = 1;
    auto layout = tallyboard::PushUpWidgetEntryView::layout(content, bounds);
    ASSERT_EQ(layout.bars.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(layout.bars[i].width(), 7.0);
        EXPECT_DOUBLE_EQ(layout.bars[i].height(), 7.0);
        EXPECT_DOUBLE_EQ(layout.bars[i].bottom(), layout.cells[i].bottom());
    }

    content.values = {5, 10, 0, 0, 0, 0, 0};
    layout = tallyboard::PushUpWidgetEntryView::layout(content, bounds);
    const double cell = layout.cells[1].height();
    EXPECT_DOUBLE_EQ(layout.bars[1].height(), cell);
    EXPECT_DOUBLE_EQ(layout.bars[0].height(), cell / 2);
    // Seven bars in a row of width W: each W / 10.5 wide, the places W / 21 apart.
    const double width = layout.chart.width();
    EXPECT_NEAR(layout.bars[1].width(), width / 10.5, 1e-9);
    EXPECT_NEAR(layout.cells[1].left() - layout.cells[0].right(), width / 21, 1e-9);
    for (std::size_t i = 2; i < 7; ++i) EXPECT_DOUBLE_EQ(layout.bars[i].height(), 7.0);

    // Many digits shrink to fit the width beside the picture, and stay on one line.
    content.todayCount = 123456789;
    layout = tallyboard::PushUpWidgetEntryView::layout(content, bounds);
    EXPECT_LE(layout.count.right(), layout.picture.left());
    EXPECT_LE(layout.picture.right(), bounds.right() - tallyboard::PushUpWidgetEntryView::padding + 0.5);
}

TEST(WidgetView, GradientRunsFromTheThemeToItLoweredByPointEightClampedAtZero) {
    const RGBAColor orange = ColorTheme(ColorTheme::orange).color();
    EXPECT_EQ(tallyboard::PushUpWidgetEntryView::topColor(orange), QColor(243, 85, 4));
    EXPECT_EQ(tallyboard::PushUpWidgetEntryView::bottomColor(orange), QColor(39, 0, 0));
    tallyboard::PushUpWidgetContent content;
    content.labels = std::vector<std::string>(7, "x");
    content.values = std::vector<double>(7, 0.0);
    content.themeColor = orange;
    const QImage image = tallyboard::PushUpWidgetEntryView::renderImage(content, QSize(170, 170));
    const QColor top = image.pixelColor(1, 0);
    EXPECT_NEAR(top.red(), 243, 2);
    EXPECT_NEAR(top.green(), 85, 2);
    EXPECT_NEAR(top.blue(), 4, 2);
    const QColor bottom = image.pixelColor(1, 169);
    EXPECT_NEAR(bottom.red(), 39, 3);
    EXPECT_LE(bottom.green(), 1);
}

// Reload at the start of the next day, as the calendar of the zone computes it: also in the last half second of
// a day and on the days a daylight-saving change makes 23 or 25 hours long.
TEST(WidgetTimeline, OneEntryOfTheFetchedPushUpsReloadedAtTheStartOfTheNextDay) {
    struct Case {
        const char* name;
        const char* zone;
        int day[3];
        int time[3];
        double fraction;
        int next[3];
    };
    const std::vector<Case> cases = {
        {"afternoon", "UTC", {2024, 3, 5}, {14, 7, 9}, 0, {2024, 3, 6}},
        {"last half second", "UTC", {2024, 3, 5}, {23, 59, 59}, 0.5, {2024, 3, 6}},
        {"midnight", "UTC", {2024, 3, 5}, {0, 0, 0}, 0, {2024, 3, 6}},
        {"23-hour day", "America/New_York", {2024, 3, 10}, {12, 0, 0}, 0, {2024, 3, 11}},
        {"25-hour day", "America/New_York", {2024, 11, 3}, {23, 30, 0}, 0, {2024, 11, 4}},
        {"year's end", "Europe/Berlin", {2024, 12, 31}, {23, 59, 59}, 0.9, {2025, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto calendar = calendarWithFirstWeekday(2, c.zone);
        const core::Date now = at(calendar, c.day[0], c.day[1], c.day[2], c.time[0], c.time[1], c.time[2], c.fraction);
        const core::Date expected = at(calendar, c.next[0], c.next[1], c.next[2], 0);
        const auto configuration = std::make_shared<ConfigurationIntent>();
        const std::vector<PushUpValue> fetched = stamps({{now, 2}});
        const auto timeline = tallyboard::Provider::makeTimeline(fetched, configuration, now, calendar);
        ASSERT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.entries[0].date, now);
        EXPECT_EQ(timeline.entries[0].pushUps.size(), 2u);
        EXPECT_EQ(timeline.entries[0].configuration, configuration);
        EXPECT_EQ(timeline.reloadDate, expected);
        EXPECT_GT(timeline.reloadDate, now);
    }
}

TEST(WidgetTimeline, AFailedFetchShowsNoPushUpsAndRetriesSoon) {
    const auto calendar = calendarWithFirstWeekday(2);
    const core::Error failure = core::Error::make("test", 1, "unreadable");
    const core::Date afternoon = at(calendar, 2024, 3, 5, 14);
    auto timeline = tallyboard::Provider::makeTimeline(failure, nullptr, afternoon, calendar);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_TRUE(timeline.entries[0].pushUps.empty());
    EXPECT_EQ(timeline.reloadDate, afternoon.addingSeconds(tallyboard::Provider::failedFetchRetrySeconds));
    // Near midnight the next day's start comes first.
    const core::Date late = at(calendar, 2024, 3, 5, 23, 58);
    timeline = tallyboard::Provider::makeTimeline(failure, nullptr, late, calendar);
    EXPECT_EQ(timeline.reloadDate, at(calendar, 2024, 3, 6, 0));
}

TEST(WidgetSamples, PlaceholderShowsFiveTodayAndTheSnapshotOneInTheGalleryOnly) {
    const auto calendar = calendarWithFirstWeekday(2);
    const core::Date now = at(calendar, 2024, 3, 5, 14);
    const tallyboard::Provider provider;
    const SimpleEntry placeholder = provider.placeholder(now);
    EXPECT_EQ(placeholder.date, now);
    EXPECT_NE(placeholder.configuration, nullptr);
    EXPECT_EQ(placeholder.todayCount(now, calendar), 5);
    EXPECT_EQ(barValues(placeholder.weekChartData(calendar)), (std::vector<double>{0, 5, 0, 0, 0, 0, 0}));

    struct Case {
        bool preview;
        int count;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        const auto configuration = std::make_shared<ConfigurationIntent>();
        std::optional<SimpleEntry> snapshot;
        provider.getSnapshot(configuration, c.preview, now, [&](SimpleEntry entry) { snapshot = std::move(entry); });
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(snapshot->todayCount(now, calendar), c.count);
        EXPECT_EQ(snapshot->configuration, configuration);
        EXPECT_EQ(snapshot->date, now);
    }
}

// A store file written as the app writes it.
class WidgetStoreTest : public testing::Test {
protected:
    void SetUp() override { file_ = folder_.path() / "SingleViewCoreData.sqlite"; }

    void write(const std::vector<core::Date>& stamps) {
        auto opened = store::PersistentStore::open(PushUpsModel::shared(), file_);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        auto context = store::Context::make(std::move(opened.value()));
        context->performAndWait([&] {
            for (const auto& stamp : stamps) PushUp::insert(*context)->setTimeStamp(stamp);
            ASSERT_TRUE(context->save());
        });
    }

    core::Result<std::vector<PushUpValue>> fetch(tallyboard::UpdatedCoreDataStack& stack, core::Date date) {
        std::optional<core::Result<std::vector<PushUpValue>>> result;
        dispatch::Semaphore done(0);
        tallyboard::WidgetQueryService::fetchPushUps(
            stack, date,
            [&](core::Result<std::vector<PushUpValue>> fetched) {
                result = std::move(fetched);
                done.signal();
            },
            calendar_);
        done.wait();
        return std::move(*result);
    }

    plimset::test::TemporaryFolder folder_{"plimset-widget-store"};
    std::filesystem::path file_;
    core::Calendar calendar_ = calendarWithFirstWeekday(2);
};

TEST_F(WidgetStoreTest, ReadsThisWeeksPushUpsWithoutChangingTheFile) {
    const core::Date now = at(calendar_, 2024, 3, 5, 14);
    write({at(calendar_, 2024, 3, 3), at(calendar_, 2024, 3, 4, 0, 0, 0), at(calendar_, 2024, 3, 5, 9),
           at(calendar_, 2024, 3, 5, 10)});
    const auto before = std::filesystem::last_write_time(file_);
    const auto size = std::filesystem::file_size(file_);

    tallyboard::UpdatedCoreDataStack stack({file_, nullptr});
    EXPECT_FALSE(stack.iCloud());
    auto fetched = fetch(stack, now);
    ASSERT_TRUE(fetched) << fetched.error().localizedDescription;
    // Sunday the 3rd belongs to last week (Monday first).
    EXPECT_EQ(fetched.value().size(), 3u);
    const SimpleEntry entry{fetched.value(), now, nullptr};
    EXPECT_EQ(entry.todayCount(now, calendar_), 2);

    // Samples made in between never reach the store: the next fetch counts the same.
    const tallyboard::Provider provider;
    (void)provider.placeholder(now);
    provider.getSnapshot(nullptr, true, now, [](SimpleEntry) {});
    EXPECT_EQ(fetch(stack, now).value().size(), 3u);
    EXPECT_FALSE(stack.backgroundContext()->canSave());

    // Work the app does meanwhile shows in the next fetch.
    write({at(calendar_, 2024, 3, 5, 13)});
    EXPECT_EQ(fetch(stack, now).value().size(), 4u);
    EXPECT_EQ(std::filesystem::file_size(file_), size);
    (void)before;
}

TEST_F(WidgetStoreTest, AFileItCannotReadIsAFailedFetchAndIsLeftAsItIs) {
    const core::Date now = at(calendar_, 2024, 3, 5, 14);
    {
        // No file: none is made.
        tallyboard::UpdatedCoreDataStack stack({file_, nullptr});
        EXPECT_FALSE(fetch(stack, now));
        EXPECT_FALSE(std::filesystem::exists(file_));
        // Once the app has made it, the same stack reads it.
        write({at(calendar_, 2024, 3, 5, 9)});
        auto fetched = fetch(stack, now);
        ASSERT_TRUE(fetched) << fetched.error().localizedDescription;
        EXPECT_EQ(fetched.value().size(), 1u);
    }
    struct Case {
        const char* name;
        std::string bytes;          // none: a database file of another program
        bool otherPushUps = false;  // that database has a push-up table of its own, without time stamps
    };
    const std::vector<Case> cases = {
        {"not a database", "these are not the bytes of a store"},
        {"no push-ups", ""},
        {"push-ups without time stamps", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        if (c.bytes.empty()) {
            auto model = std::make_shared<store::Model>("Other", 1);
            if (c.otherPushUps) model->addEntity("PushUp").attribute("count", store::AttributeType::integer32);
            auto other = store::PersistentStore::open(model, file_);
            ASSERT_TRUE(other);
        } else {
            std::ofstream(file_, std::ios::binary) << c.bytes;
        }
        const auto size = std::filesystem::file_size(file_);
        tallyboard::UpdatedCoreDataStack stack({file_, nullptr});
        const auto fetched = fetch(stack, now);
        EXPECT_FALSE(fetched);
        EXPECT_EQ(std::filesystem::file_size(file_), size);
        const auto timeline = tallyboard::Provider::makeTimeline(fetched, nullptr, now, calendar_);
        EXPECT_EQ(timeline.entries.size(), 1u);
        EXPECT_TRUE(timeline.entries[0].pushUps.empty());
    }
}

// The widget reads the theme from the suite it shares with the app; a name it does not know is blue.
TEST(WidgetTheme, ReadFromTheSharedSuiteWithBlueForAnythingElse) {
    struct Case {
        std::optional<std::string> stored;
        RGBAColor expected;
    };
    const RGBAColor blue{0, 92, 219, 255};
    const std::vector<Case> cases = {
        {std::nullopt, blue},
        {"teal", {90, 200, 250, 255}},
        {"orange", {243, 85, 4, 255}},
        {"Orange", blue},
        {"gold", blue},
        {"", blue},
    };
    Preferences& preferences = tallyboard::widgetPreferences();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored) {
            core::SettingsSuite::group().setValue("themeColor", *c.stored);
        } else {
            core::SettingsSuite::group().removeValue("themeColor");
        }
        // The app's own suite is not the widget's source.
        core::SettingsSuite::standard().setValue("themeColor", "red");
        EXPECT_EQ(tallyboard::widgetThemeColor(preferences), c.expected);
    }
    EXPECT_EQ(std::string(preferences.defaults().file().filename()), "tallyboard.json");
    EXPECT_EQ(preferences.string(Preferences::PreferenceType::pushUpDetectionMethod), "none");
}

TEST(WidgetTheme, LegacyNumberInTheWidgetsOwnSuiteIsMigratedToBothSuites) {
    struct Case {
        long long legacy;
        const char* theme;
    };
    for (const Case c : {Case{3, "pink"}, Case{7, "blue"}, Case{-1, "blue"}}) {
        SCOPED_TRACE(c.legacy);
        const plimset::test::TemporaryFolder widgetFolder("plimset-widget-suite");
        const plimset::test::TemporaryFolder groupFolder("plimset-widget-group");
        core::SettingsSuite widgetSuite(widgetFolder.path() / "own.json");
        core::SettingsSuite group(groupFolder.path() / "group.json");
        widgetSuite.setValue("backgroundColorKey", c.legacy);
        Preferences preferences(widgetSuite, group, std::make_shared<NoSensorDeviceCapabilities>());
        EXPECT_EQ(widgetSuite.stringValue("themeColor"), c.theme);
        EXPECT_EQ(group.stringValue("themeColor"), c.theme);
        EXPECT_FALSE(widgetSuite.value("backgroundColorKey").has_value());
    }
}

}  // namespace
