// The export formats and their date ranges: the ranges' first instants (also across a daylight-saving change),
// which workouts each range takes from a store, both formats byte for byte on a small fixture, and the dates'
// number form.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "WorkoutStoreFixture.h"
#include "core/FileHold.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "stats/ExportOptions.h"
#include "stats/ExportService.h"

namespace {

using stats::ExportDateRange;
using stats::ExportService;

core::Date at(double secondsSince2001) { return core::Date::fromSecondsSince2001(secondsSince2001); }

// 2024-03-05 14:07:09 UTC, the tests' clock.
constexpr double kNow = 731340429;

core::Calendar calendarIn(const std::string& zone) {
    return core::Calendar(core::Locale("en_US"), core::TimeZone::named(zone).value());
}

// Each range ends at now, except yesterday, which ends at today's first instant. Starts are
// today's midnight moved back by whole calendar days: 5 March less 30 days is 4 February, because
// February 2024 has 29 days. In New York, 7 days back from the 12th lands at 05:00 UTC, not 04:00,
// so the step is by calendar days and not by 7 × 24 hours.
TEST(ExportDateRangeTest, FirstInstantsAndEnds) {
    // 2024-03-12 12:00 in New York (daylight time began on the 10th): midnights before the change are at 05:00
    // UTC, after it at 04:00.
    const double newYorkNow = 731952000;
    struct Case {
        ExportDateRange range;
        const char* zone;
        double now;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {ExportDateRange::today, "UTC", kNow, "2024-03-05 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::yesterday, "UTC", kNow, "2024-03-04 00:00:00 +0000", "2024-03-05 00:00:00 +0000"},
        {ExportDateRange::last7Days, "UTC", kNow, "2024-02-27 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::last14Days, "UTC", kNow, "2024-02-20 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::last30Days, "UTC", kNow, "2024-02-04 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::last90Days, "UTC", kNow, "2023-12-06 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::lifetime, "UTC", kNow, "0001-01-01 00:00:00 +0000", "2024-03-05 14:07:09 +0000"},
        {ExportDateRange::today, "America/New_York", newYorkNow, "2024-03-12 04:00:00 +0000",
         "2024-03-12 16:00:00 +0000"},
        {ExportDateRange::yesterday, "America/New_York", newYorkNow, "2024-03-11 04:00:00 +0000",
         "2024-03-12 04:00:00 +0000"},
        {ExportDateRange::last7Days, "America/New_York", newYorkNow, "2024-03-05 05:00:00 +0000",
         "2024-03-12 16:00:00 +0000"},
        {ExportDateRange::last14Days, "America/New_York", newYorkNow, "2024-02-27 05:00:00 +0000",
         "2024-03-12 16:00:00 +0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stats::rawValue(c.range)) + " in " + c.zone);
        const auto calendar = calendarIn(c.zone);
        // csvDate always prints UTC with "+0000", even for a New York calendar, so every expected
        // text here is in UTC.
        EXPECT_EQ(ExportService::csvDate(stats::startDate(c.range, at(c.now), calendar)), c.start);
        EXPECT_EQ(ExportService::csvDate(stats::endDate(c.range, at(c.now), calendar)), c.end);
    }
}

// allCases gives the order the titles are listed in. Each case must also read back from its own
// raw value.
TEST(ExportOptionsTest, RawValuesTitlesAndStoredChoices) {
    std::vector<std::string> titles;
    for (ExportDateRange range : stats::allCases<ExportDateRange>()) {
        EXPECT_EQ(stats::fromRawValue<ExportDateRange>(stats::rawValue(range)), range);
        titles.push_back(stats::title(range));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Today", "Yesterday", "Last 7 Days", "Last 14 Days", "Last 30 Days",
                                                "Last 90 Days", "Lifetime"}));
    titles.clear();
    for (stats::ExportInterval interval : stats::allCases<stats::ExportInterval>())
        titles.push_back(stats::title(interval));
    EXPECT_EQ(titles, (std::vector<std::string>{"Workouts", "Push-Ups", "Days", "Weeks", "Months", "Years"}));
    EXPECT_EQ(stats::detailText(stats::ExportOption::csv), "CSV");
    EXPECT_EQ(stats::detailText(stats::ExportOption::json), "JSON");

    struct Stored {
        std::optional<std::string> text;
        ExportDateRange range;
        stats::ExportOption option;
    };
    // A missing, empty or unknown text falls back to lifetime and json. Matching is by raw value
    // and case-sensitive: "csv" selects csv but "CSV" gives json. The same text feeds both
    // readers, so "last14Days" leaves the option at json and "csv" leaves the range at lifetime.
    const Stored stored[] = {
        {std::nullopt, ExportDateRange::lifetime, stats::ExportOption::json},
        {"", ExportDateRange::lifetime, stats::ExportOption::json},
        {"Lifetime", ExportDateRange::lifetime, stats::ExportOption::json},
        {"last14Days", ExportDateRange::last14Days, stats::ExportOption::json},
        {"csv", ExportDateRange::lifetime, stats::ExportOption::csv},
        {"CSV", ExportDateRange::lifetime, stats::ExportOption::json},
    };
    for (const Stored& s : stored) {
        // value_or gives a missing entry a readable label in failure output.
        SCOPED_TRACE(s.text.value_or("(missing)"));
        EXPECT_EQ(stats::storedDateRange(s.text), s.range);
        EXPECT_EQ(stats::storedOption(s.text), s.option);
    }
}

// The fixture: two workouts of 4 March, one with a typed text that needs quoting, a set with a push-up
// without time stamp, an empty set and a rest; the other without type, sets or rests.
stats::ExportModel fixture() {
    stats::ExportModel model;
    // Half a second past now shows that JSON keeps the fraction (731340429.5) while CSV prints
    // whole seconds (14:07:09).
    model.exportDate = at(kNow + 0.5);
    model.version = "2.4";
    // The range runs from 4 March 00:00 to 5 March 00:00 UTC.
    model.rangeStart = at(731203200);
    model.rangeEnd = at(731289600);
    // With lifetime false the JSON carries filterStart and filterEnd. The lifetime case below has
    // neither key.
    model.lifetime = false;
    stats::ExportWorkout first;
    // The quarter second survives in JSON as 731250000.25 and disappears from the CSV time
    // 13:00:00.
    first.start = at(731250000.25);
    first.end = at(731250600);
    // The comma and quotes make CSV wrap the field in quotes and double the inner ones. JSON
    // escapes the quotes with backslashes instead.
    first.workoutType = "open,\"goal\"";
    // A set of two push-ups, the second without a time stamp. The set starts and ends at the first
    // push-up's time.
    first.sets.push_back({{{at(731250001)}, {std::nullopt}}, at(731250001), at(731250001)});
    // An empty set still gets a CSV row, with empty start and end and a count of 0. In JSON it has
    // "pushUpsCount":0, an empty pushUps array and no start or end keys.
    first.sets.push_back({});
    // The rest shows up only in the JSON "rests" array; no CSV row carries it.
    first.rests.push_back({at(731250100), at(731250160)});
    // A workout with no type and no sets still gets one CSV row with its set and push-up fields
    // empty. In JSON it gets "sets":[] and no workoutType key.
    stats::ExportWorkout second;
    second.start = at(731260000);
    second.end = at(731260000);
    model.workouts = {first, second};
    return model;
}

TEST(ExportFormatsTest, BothFormatsByteForByte) {
    struct Case {
        const char* name;
        stats::ExportModel model;
        std::string csv;
        std::string json;
    };
    // A lifetime model with no workouts. Its distant-past start prints as 0001-01-01 in CSV, JSON
    // leaves out both filter keys, and the CSV still has one row, with a workout count of 0.
    stats::ExportModel empty;
    empty.exportDate = at(kNow);
    empty.version = "2.4";
    empty.rangeStart = core::Date::distantPast();
    empty.rangeEnd = at(kNow);
    empty.lifetime = true;

    // The header comes from the service's own constant, so only the rows are checked byte for
    // byte.
    const std::string header(ExportService::kCSVHeader);
    // The export columns (date, version, range, workout count) are repeated at the start of every
    // row.
    const std::string exportGroup =
        "2024-03-05 14:07:09 +0000,2.4,2024-03-04 00:00:00 +0000,2024-03-05 00:00:00 +0000,2,";
    const std::string firstWorkout =
        exportGroup + "2024-03-04 13:00:00 +0000,2024-03-04 13:10:00 +0000,\"open,\"\"goal\"\"\",2,";
    const std::string firstSet = firstWorkout + "2024-03-04 13:00:01 +0000,2024-03-04 13:00:01 +0000,2,";
    // There is one CSV row per push-up. The unstamped push-up leaves the last field empty, and
    // each workout or set with nothing below it still adds a row.
    const Case cases[] = {
        {"fixture", fixture(),
         header + firstSet + "2024-03-04 13:00:01 +0000\n" + firstSet + "\n" + firstWorkout + ",,0,\n" + exportGroup +
             "2024-03-04 15:46:40 +0000,2024-03-04 15:46:40 +0000,,0,,,,\n",
         R"({"workouts":[{"sets":[{"pushUpsCount":2,"pushUps":[{"timestamp":731250001},{}],"start":731250001,)"
         R"("end":731250001},{"pushUpsCount":0,"pushUps":[]}],"start":731250000.25,"end":731250600,)"
         R"("workoutType":"open,\"goal\"","rests":[{"start":731250100,"end":731250160}]},{"sets":[],)"
         R"("start":731260000,"end":731260000,"rests":[]}],"exportDate":731340429.5,"version":"2.4",)"
         R"("filterStart":731203200,"filterEnd":731289600})"},
        {"empty lifetime", empty,
         header + "2024-03-05 14:07:09 +0000,2.4,0001-01-01 00:00:00 +0000,2024-03-05 14:07:09 +0000,0,,,,,,,,\n",
         R"({"workouts":[],"exportDate":731340429,"version":"2.4"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportService::csvText(c.model).value(), c.csv);
        EXPECT_EQ(ExportService::jsonText(c.model).value(), c.json);
    }
}

TEST(ExportFormatsTest, TextThatIsNoUtf8FailsTheJsonOnly) {
    auto model = fixture();
    // The five bytes end in a byte that opens a two-byte UTF-8 sequence but is never followed by
    // its continuation byte.
    model.workouts[0].workoutType = std::string("open\xC3", 5);
    const auto json = ExportService::jsonText(model);
    ASSERT_FALSE(json);
    // Only the JSON writer checks encoding: it fails with invalidJSONData, while the CSV writes
    // the bytes as they are.
    EXPECT_EQ(json.error().code, ExportService::invalidJSONData);
    EXPECT_TRUE(ExportService::csvText(model));
}

TEST(ExportFormatsTest, DatesAreTheShortestNumberThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    // Examples: 0.1 prints as "0.1" rather than its full binary expansion, and 1e21 switches to
    // exponent form while -63113904000 stays plain.
    const Case cases[] = {
        {731250000, "731250000"},       {731250000.25, "731250000.25"},           {0.1, "0.1"},
        {-63113904000, "-63113904000"}, {731340429.1234567, "731340429.1234567"}, {1e21, "1e+21"},
    };
    for (const Case& c : cases) {
        const std::string text = ExportService::jsonNumber(c.value);
        EXPECT_EQ(text, c.text);
        double back = 0;
        // Reading the text back must give exactly the same double, so the output is short but
        // never loses a bit.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << text;
    }
    // Neighbouring doubles stay apart.
    const double next = std::nextafter(731250000.25, 1e12);
    double back = 0;
    const std::string text = ExportService::jsonNumber(next);
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, next) << text;
}

class ExportSelectionTest : public WorkoutStoreFixture {};

TEST_F(ExportSelectionTest, EveryRangeTakesTheWorkoutsThatEndInItAndYesterdayStopsAtToday) {
    // Workouts by name: start and end (UTC, now is 5 March 14:07:09).
    struct Stored {
        const char* name;
        double start;
        double end;
    };
    // "into 4 Mar" ends exactly at 4 March 00:00 and "over midnight" straddles 5 March 00:00; they
    // probe the edges of yesterday and today.
    const Stored stored[] = {
        {"1 Feb", 728548800, 728549400},          // 2024-02-01 12:00
        {"into 4 Mar", 731202600, 731203200},     // 3 March 23:50 to exactly 4 March 00:00
        {"4 Mar", 731239200, 731240400},          // 4 March 10:00
        {"over midnight", 731289300, 731289900},  // 4 March 23:55 to 5 March 00:05
        {"5 Mar", 731322000, 731323200},          // 5 March 09:00
    };
    std::vector<std::shared_ptr<Workout>> list;
    // Results are matched back to names by start time, which works only because every start here
    // is distinct.
    std::map<double, std::string> names;
    run([&] {
        for (const Stored& s : stored) {
            // Each workout gets one set holding one push-up, stamped at the workout's start; the
            // check after each build relies on that.
            auto workout = Workout::insertOpenGoal(workouts->context(), at(s.start));
            workout->setEnd(at(s.end));
            auto set = PushUpSet::insert(workouts->context());
            set->setWorkout(workout);
            auto pushUp = PushUp::insert(workouts->context());
            pushUp->setTimeStamp(at(s.start));
            pushUp->setSet(set);
            list.push_back(workout);
            names[s.start] = s.name;
        }
    });
    struct Case {
        ExportDateRange range;
        std::vector<std::string> taken;
    };
    // "into 4 Mar" counts for yesterday but not for today. "over midnight" counts for both days. 1
    // February falls before the 30-day start of 4 February, so it appears only in the 90-day and
    // lifetime lists.
    const Case cases[] = {
        {ExportDateRange::today, {"over midnight", "5 Mar"}},
        {ExportDateRange::yesterday, {"into 4 Mar", "4 Mar", "over midnight"}},
        {ExportDateRange::last7Days, {"into 4 Mar", "4 Mar", "over midnight", "5 Mar"}},
        {ExportDateRange::last14Days, {"into 4 Mar", "4 Mar", "over midnight", "5 Mar"}},
        {ExportDateRange::last30Days, {"into 4 Mar", "4 Mar", "over midnight", "5 Mar"}},
        {ExportDateRange::last90Days, {"1 Feb", "into 4 Mar", "4 Mar", "over midnight", "5 Mar"}},
        {ExportDateRange::lifetime, {"1 Feb", "into 4 Mar", "4 Mar", "over midnight", "5 Mar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stats::rawValue(c.range)));
        stats::ExportModel model;
        // This is the static build from a list of workouts, an explicit now and a UTC calendar.
        // The store-based build is used in the next test.
        run([&] { model = ExportService::buildModel(list, c.range, at(kNow), calendarIn("UTC"), "1.0"); });
        std::vector<std::string> taken;
        for (const auto& w : model.workouts) taken.push_back(names[w.start.secondsSince2001()]);
        EXPECT_EQ(taken, c.taken);
        ASSERT_FALSE(model.workouts.empty());
        EXPECT_EQ(model.workouts.front().sets.at(0).pushUps.size(), 1u);
    }
}

TEST_F(ExportSelectionTest, ReadsTheStoreWithRestsAndMissingTimeStampsAndWritesANewFileEachTime) {
    run([&] {
        // The workout runs from 10 minutes to 1 minute before now, so it lies inside today.
        auto workout = Workout::insertOpenGoal(workouts->context(), at(kNow - 600));
        workout->setEnd(at(kNow - 60));
        auto set = PushUpSet::insert(workouts->context());
        set->setWorkout(workout);
        // One push-up is stamped and one is not; the model must keep the unstamped one, with an
        // empty timestamp.
        for (std::optional<core::Date> stamp : {std::optional(at(kNow - 590)), std::optional<core::Date>()}) {
            auto pushUp = PushUp::insert(workouts->context());
            pushUp->setTimeStamp(stamp);
            pushUp->setSet(set);
        }
        auto rest = Rest::insert(workouts->context());
        rest->setStartDate(at(kNow - 300));
        rest->setEndDate(at(kNow - 240));
        rest->setWorkout(workout);
        workouts->insertWorkout(workout);
    });
    const ExportService service(stats::ExportOption::json, ExportDateRange::today, stats::ExportInterval::perDay);
    const auto model = service.buildModel(*workouts);
    ASSERT_EQ(model.workouts.size(), 1u);
    EXPECT_EQ(model.workouts[0].rests.size(), 1u);
    // The push-up inserted without a stamp comes back second, its timestamp empty rather than
    // filled in.
    EXPECT_FALSE(model.workouts[0].sets.at(0).pushUps.at(1).timestamp.has_value());

    const auto folder = home.path() / "exports";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    };
    // Each export is held while a share sheet shows it (here the test holds them, as the sheet does).
    const auto first = service.exportToFile(*workouts, folder);
    ASSERT_TRUE(first);
    // While this hold lives, later exports must neither sweep the file nor reuse its name.
    const core::FileHold firstShown(*first);
    const auto second = service.exportToFile(*workouts, folder);
    ASSERT_TRUE(second);
    const core::FileHold secondShown(*second);
    EXPECT_EQ(first->filename(), "PushUps.json");
    // Because the first file still exists, the second export takes the next numbered name.
    EXPECT_EQ(second->filename(), "PushUps 2.json");
    EXPECT_GT(std::filesystem::file_size(*first), 0u);

    // What a kill leaves: an export whose sheet went with its program, whatever its age, and the temporary half
    // of an export cut short. Nobody holds them, so the next export sweeps them and takes the first free name;
    // held exports and a file that is not an export are never touched.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    for (const char* name : {".PushUps-abc123", "PushUps 3.json", "notes.txt"}) {
        std::ofstream(folder / name) << "x";
        std::filesystem::last_write_time(folder / name, old);
    }
    std::ofstream(folder / "PushUps 4.json") << "an 85 MB export, a minute old";
    const auto third = service.exportToFile(*workouts, folder);
    ASSERT_TRUE(third);
    // After the sweep, "PushUps 3.json" is the first free name, and the third export takes it.
    // Nothing holds the third export.
    EXPECT_EQ(third->filename(), "PushUps 3.json");
    // The temporary file and "PushUps 4.json" are gone. The held first and second exports remain,
    // along with notes.txt and the new third export.
    EXPECT_EQ(names(), (std::vector<std::string>{"PushUps 2.json", "PushUps 3.json", "PushUps.json", "notes.txt"}));

    // Once the sheets are gone (the third's with its program), the next export sweeps all of them.
    std::filesystem::remove(*first);
    const auto fourth = service.exportToFile(*workouts, folder);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->filename(), "PushUps.json");
    // The fourth export takes the freed name and sweeps the unheld third. The held second export
    // and notes.txt stay.
    EXPECT_EQ(names(), (std::vector<std::string>{"PushUps 2.json", "PushUps.json", "notes.txt"}));
}

// isHeld reports three states: nullopt for a file that does not exist, false for an existing file
// nobody holds, and true while a hold lives.
TEST(FileHold, AFileIsHeldWhileAHoldOnItLives) {
    plimset::test::TemporaryFolder folder("plimset-hold");
    const auto file = folder.path() / "held";
    EXPECT_EQ(core::FileHold::isHeld(file), std::nullopt);
    std::ofstream(file) << "x";
    EXPECT_EQ(core::FileHold::isHeld(file), false);
    {
        core::FileHold hold(file);
        EXPECT_TRUE(hold.holds());
        EXPECT_EQ(core::FileHold::isHeld(file), true);
        // Moving a hold hands it over. The moved-from object no longer holds, yet the file stays
        // held until the new owner dies at the end of the block.
        const core::FileHold moved(std::move(hold));
        EXPECT_FALSE(hold.holds());
        EXPECT_EQ(core::FileHold::isHeld(file), true);
    }
    EXPECT_EQ(core::FileHold::isHeld(file), false);
}

}  // namespace
