/*
 * Checks the leaderboard record types and their wire texts: how records compare, hash and sort,
 * the raw values of time scopes and segments, the request JSON texts, and the lenient parsers for
 * the global page, the friends model, the saved workout dates and the backup reply. The global,
 * friends and backup parsers take the reply as a JSON string value holding the JSON text, so
 * bodies are wrapped with text(). The fixture installs a recording analytics sink, so a test can
 * count the Custom-Error reports a parser makes when the text is not JSON.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Analytics.h"
#include "social/LeaderboardRecords.h"
#include "support/WireDateFormat.h"

namespace {

using nlohmann::json;
using social::BackupResponse;
using social::FriendLeaderboardModel;
using social::GlobalLeaderboardModel;
using social::LeaderboardSegment;
using social::LeaderboardTimeScope;
using social::LeaderboardUserRecord;

using Opt = std::optional<std::string>;

// Arguments follow the record's member order: display name, push-up count, id, uid.
LeaderboardUserRecord record(std::string name, std::int64_t pushUps, Opt id, Opt uid) {
    return {std::move(name), pushUps, std::move(id), std::move(uid)};
}

// A reply as the backend client hands it over: the JSON text as a string value.
std::optional<json> text(const std::string& body) { return json(body); }

// Turns records into "name:count" strings, so one expectation checks both the order and the
// counts.
std::vector<std::string> names(const std::vector<LeaderboardUserRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.displayName + ":" + std::to_string(r.pushUps));
    return out;
}

// Each test swaps in a fresh recording sink and puts the previous sink back afterwards, so the
// error counts belong to this test alone.
class LeaderboardRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = core::Analytics::shared().setSink(sink_); }
    void TearDown() override { core::Analytics::shared().setSink(previous_); }
    // Counts only "Custom-Error" events; the parse tests expect zero or one of them.
    std::size_t reports() const { return sink_->events("Custom-Error").size(); }

    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previous_;
};

// Equality uses id and uid only, so different names and counts still compare equal. An absent id
// or uid is not equal to an empty one. Equal records must also hash alike, or the set below would
// keep them apart.
TEST_F(LeaderboardRecordsTest, EqualityComparesIdAndUidAndTheHashOnlyWhatEqualityUses) {
    struct Case {
        LeaderboardUserRecord a, b;
        bool equal;
    };
    // Cases that give no third value are expected to be unequal.
    const std::vector<Case> cases = {
        {record("Anna", 10, "G:1", "u1"), record("Bert", 99, "G:1", "u1"), true},
        {record("Anna", 10, std::nullopt, std::nullopt), record("Bert", 5, std::nullopt, std::nullopt), true},
        {record("Anna", 10, "G:1", std::nullopt), record("Anna", 10, "G:1", "")},
        {record("Anna", 10, std::nullopt, "u1"), record("Anna", 10, "", "u1")},
        {record("Anna", 10, "G:1", "u1"), record("Anna", 10, "G:2", "u1")},
        {record("Anna", 10, "G:1", "u1"), record("Anna", 10, "G:1", "u2")},
    };
    const social::LeaderboardUserRecordHash hash;
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.displayName << " / " << c.b.displayName;
        if (c.equal) {
            EXPECT_EQ(hash(c.a), hash(c.b));
        }
    }
    // Equal records are one element of a set, whatever their names.
    std::unordered_set<LeaderboardUserRecord, social::LeaderboardUserRecordHash> set;
    for (const auto& c : cases) {
        set.insert(c.a);
        set.insert(c.b);
    }
    // Worked count: cases one and two each give one element. Cases three and four give two each,
    // because absent and empty differ. In cases five and six, a repeats case one and only b is
    // new. So 1+1+2+2+1+1 = 8.
    EXPECT_EQ(set.size(), 8u);
}

// Records order by push-ups, then by uid. An absent uid ranks below any non-empty uid but ties
// with an empty one.
TEST_F(LeaderboardRecordsTest, OrderingByPushUpsThenUidAndTheStableSortGreatestFirst) {
    EXPECT_LT(record("a", 1, {}, "z"), record("b", 2, {}, "a"));
    EXPECT_LT(record("a", 2, {}, "a"), record("b", 2, {}, "b"));
    EXPECT_LT(record("a", 2, {}, std::nullopt), record("b", 2, {}, "a"));
    // Both LE and GE hold here, so an absent uid and an empty uid are equivalent when sorting.
    EXPECT_LE(record("a", 2, {}, std::nullopt), record("b", 2, {}, ""));
    EXPECT_GE(record("a", 2, {}, std::nullopt), record("b", 2, {}, ""));
    EXPECT_GT(record("a", 3, {}, std::nullopt), record("b", 2, {}, "zz"));

    std::vector<LeaderboardUserRecord> list = {
        record("noUid1", 5, {}, std::nullopt), record("b", 5, {}, "b"), record("top", 9, {}, "a"),
        record("emptyUid", 5, {}, ""),         record("c", 5, {}, "c"), record("noUid2", 5, {}, std::nullopt)};
    social::sortRecords(list);
    // sortRecords puts the greatest first. At 5 push-ups, uid "c" comes before "b". The three
    // records with no usable uid tie, so they keep their input order, which shows the sort is
    // stable.
    EXPECT_EQ(names(list), (std::vector<std::string>{"top:9", "c:5", "b:5", "noUid1:5", "emptyUid:5", "noUid2:5"}));
}

// Raw values are matched exactly and with case. The enum's own name ("allTime") and an empty
// string are not accepted.
TEST_F(LeaderboardRecordsTest, ScopesAndSegmentsReadExactlyTheirRawValues) {
    struct Case {
        const char* raw;
        std::optional<LeaderboardTimeScope> scope;
    };
    const std::vector<Case> scopes = {{"all", LeaderboardTimeScope::allTime},
                                      {"month", LeaderboardTimeScope::monthly},
                                      {"week", LeaderboardTimeScope::weekly},
                                      {"year", LeaderboardTimeScope::yearly},
                                      {"today", LeaderboardTimeScope::today},
                                      {"allTime", std::nullopt},
                                      {"All", std::nullopt},
                                      {"", std::nullopt}};
    for (const auto& c : scopes) {
        EXPECT_EQ(social::timeScopeFromRawValue(c.raw), c.scope) << c.raw;
        if (c.scope) {
            EXPECT_EQ(social::rawValue(*c.scope), c.raw);
        }
    }
    // description gives the display text, which differs from the raw value.
    EXPECT_EQ(social::description(LeaderboardTimeScope::allTime), "All Time");
    EXPECT_EQ(social::description(LeaderboardTimeScope::yearly), "Yearly");
    EXPECT_EQ(social::segmentFromRawValue("friends"), LeaderboardSegment::friends);
    EXPECT_EQ(social::segmentFromRawValue("global"), LeaderboardSegment::global);
    EXPECT_EQ(social::segmentFromRawValue("Global"), std::nullopt);
    EXPECT_EQ(social::segmentFromRawValue("FRIENDS"), std::nullopt);
}

// Keys come out in alphabetical order, and a quote in the cursor is escaped inside its string.
TEST_F(LeaderboardRecordsTest, RequestTextsAreExactly) {
    EXPECT_EQ((social::GlobalLeaderboardRequest{"", LeaderboardTimeScope::weekly, 25}.jsonText()),
              R"({"scope":"week","size":25,"startAfterId":""})");
    EXPECT_EQ((social::GlobalLeaderboardRequest{"ZzF8\"x", LeaderboardTimeScope::allTime, 100}.jsonText()),
              R"({"scope":"all","size":100,"startAfterId":"ZzF8\"x"})");
    // 9 March 2024 17:05:42.250 UTC.
    const auto date = core::Date::fromSecondsSince1970(1710003942.250);
    // The second date has .2509 seconds and still prints .250, so fractions below a millisecond
    // are cut off, not rounded.
    EXPECT_EQ(social::serverSaveWorkoutDataText({{date, 12}, {core::Date::fromSecondsSince1970(1710003942.2509), 300}}),
              R"({"workouts":[{"pushUps":12,"timestamp":"2024-03-09T17:05:42.250Z"},)"
              R"({"pushUps":300,"timestamp":"2024-03-09T17:05:42.250Z"}]})");
    // An empty list still writes the workouts key with an empty array.
    EXPECT_EQ(social::serverSaveWorkoutDataText({}), R"({"workouts":[]})");
}

// A reply that is not a string, or a string holding a JSON array, gives no page and no report.
// Only text that is not JSON at all is reported.
TEST_F(LeaderboardRecordsTest, GlobalPageParsesLenientlyAndSorts) {
    struct Case {
        const char* name;
        std::optional<json> data;
        bool page;
        Opt lastId;
        std::vector<std::string> scores;
        // Defaults to no reports; only the "not JSON" case expects one.
        std::size_t reports = 0;
    };
    // Worked case: a score needs a string displayName and an integer pushUps. Fractional, text and
    // missing counts are dropped, as are a numeric name and a non-object. A missing uid is
    // allowed. The page is then sorted as Bert 9, then Anna 4 (uid "b") ahead of noUid 4 (no uid).
    const std::vector<Case> cases = {
        {"no data", std::nullopt, false},
        {"not a text", json::object({{"scores", json::array()}}), false},
        {"a JSON list", text("[]"), false},
        {"not JSON", text("scores: none"), false, {}, {}, 1},
        {"empty object", text("{}"), true, std::nullopt, {}},
        {"lastId not a text", text(R"({"lastId":7,"scores":[]})"), true, std::nullopt, {}},
        {"scores not a list", text(R"({"lastId":"c","scores":{"a":1}})"), true, "c", {}},
        {"bad scores dropped",
         text(R"({"lastId":"c","extra":true,"scores":[
            {"displayName":"noCount","uid":"x"},
            {"displayName":"fraction","pushUps":3.5,"uid":"x"},
            {"displayName":"textCount","pushUps":"3","uid":"x"},
            {"pushUps":3,"uid":"x"},
            {"displayName":7,"pushUps":3},
            "not an object",
            {"displayName":"noUid","pushUps":4,"id":"G:1"},
            {"displayName":"Anna","pushUps":4,"id":"G:2","uid":"b","more":1},
            {"displayName":"Bert","pushUps":9,"id":5,"uid":"a"}]})"),
         true,
         "c",
         {"Bert:9", "Anna:4", "noUid:4"}},
    };
    for (const auto& c : cases) {
        // Clears earlier cases' events, so each case's expected report count stands alone.
        sink_->clear();
        const auto page = GlobalLeaderboardModel::parse(c.data);
        EXPECT_EQ(page.has_value(), c.page) << c.name;
        EXPECT_EQ(reports(), c.reports) << c.name;
        if (!page) continue;
        EXPECT_EQ(page->lastId, c.lastId) << c.name;
        EXPECT_EQ(names(page->scores), c.scores) << c.name;
    }
    // An id that is not a string becomes absent in the global page, while the rest of that score
    // is kept.
    const auto page = GlobalLeaderboardModel::parse(
        text(R"({"scores":[{"displayName":"noUid","pushUps":4,"id":"G:1"},{"displayName":"B","pushUps":9,"id":5}]})"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scores[0].id, std::nullopt);
    EXPECT_EQ(page->scores[1].id, "G:1");
    EXPECT_EQ(page->scores[1].uid, std::nullopt);
}

TEST_F(LeaderboardRecordsTest, FriendsModelParsesLenientlyAndSortsEachPeriod) {
    EXPECT_FALSE(FriendLeaderboardModel::parse(std::nullopt));
    EXPECT_FALSE(FriendLeaderboardModel::parse(text("[1,2]")));
    EXPECT_EQ(reports(), 0u);
    // Only the truncated JSON text is reported, so the count steps from zero to one here.
    EXPECT_FALSE(FriendLeaderboardModel::parse(text("{\"allTime\":")));
    EXPECT_EQ(reports(), 1u);

    // Any period that is not an object comes back empty, and unknown keys are ignored. Inside
    // weekly, the key is the name. An entry that is not an object (Emil) is dropped. A missing or
    // non-integer pushUps counts as 0.
    const auto onlyWeekly = FriendLeaderboardModel::parse(text(R"({"weekly":{
        "Anna":{"id":"G:1"},
        "Bert":{"pushUps":20,"id":"G:2","uid":"b"},
        "Cleo":{"pushUps":20,"id":"G:3","uid":"c","extra":[]},
        "Dora":{"pushUps":"20","id":4,"uid":5},
        "Emil":12}, "yearly":[1], "monthly":"x", "unknown":{"Z":{"pushUps":1}}})"));
    ASSERT_TRUE(onlyWeekly);
    EXPECT_TRUE(onlyWeekly->allTime.empty());
    EXPECT_TRUE(onlyWeekly->yearly.empty());
    EXPECT_TRUE(onlyWeekly->monthly.empty());
    EXPECT_TRUE(onlyWeekly->today.empty());
    // At 20 push-ups, uid "c" sorts before "b". Anna and Dora both have 0 and no uid, so they tie.
    EXPECT_EQ(names(onlyWeekly->weekly), (std::vector<std::string>{"Cleo:20", "Bert:20", "Anna:0", "Dora:0"}));
    const auto& anna = onlyWeekly->weekly[2];
    EXPECT_EQ(anna.id, "G:1");
    EXPECT_EQ(anna.uid, std::nullopt);
    // In the friends model an id that is not a string becomes an empty string, not absent as in
    // the global page, and a numeric uid becomes absent.
    const auto& dora = onlyWeekly->weekly[3];
    EXPECT_EQ(dora.id, "");
    EXPECT_EQ(dora.uid, std::nullopt);

    const auto all = FriendLeaderboardModel::parse(text(R"({
        "allTime":{"A":{"pushUps":1,"uid":"a"}}, "yearly":{"B":{"pushUps":2,"uid":"b"}},
        "monthly":{"C":{"pushUps":3,"uid":"c"}}, "weekly":{}, "today":{"E":{"pushUps":5,"uid":"e"}}})"));
    ASSERT_TRUE(all);
    EXPECT_EQ(names(all->allTime), std::vector<std::string>{"A:1"});
    EXPECT_EQ(names(all->yearly), std::vector<std::string>{"B:2"});
    EXPECT_EQ(names(all->monthly), std::vector<std::string>{"C:3"});
    EXPECT_TRUE(all->weekly.empty());
    EXPECT_EQ(names(all->today), std::vector<std::string>{"E:5"});
}

// This parser reads a JSON object directly, not a text, so the "{}" string is refused.
TEST_F(LeaderboardRecordsTest, SavedWorkoutDatesKeepTheReadableOnes) {
    EXPECT_FALSE(social::savedWorkoutDates(std::nullopt));
    EXPECT_FALSE(social::savedWorkoutDates(text("{}")));
    EXPECT_FALSE(social::savedWorkoutDates(json::object({{"workoutsSaved", "2024-03-09T17:05:42.250Z"}})));
    // One non-string item refuses the whole list. Unreadable strings, by contrast, are only
    // dropped.
    EXPECT_FALSE(social::savedWorkoutDates(json::object({{"workoutsSaved", json::array({1})}})));
    // The date-only string is dropped. The +02:00 offset is turned into UTC (19:05 becomes 17:05),
    // and milliseconds are kept.
    const auto dates = social::savedWorkoutDates(json::object(
        {{"workoutsSaved", json::array({"2024-03-09", "2024-03-09T19:05:42.999+02:00", "2024-03-10T00:00:00.000Z"})}}));
    ASSERT_TRUE(dates);
    ASSERT_EQ(dates->size(), 2u);
    EXPECT_EQ(WireDateFormat::string((*dates)[0]), "2024-03-09T17:05:42.999Z");
    EXPECT_EQ(WireDateFormat::string((*dates)[1]), "2024-03-10T00:00:00.000Z");
}

TEST_F(LeaderboardRecordsTest, BackupReplyRefusesABrokenShapeAndSkipsBadItems) {
    struct Case {
        const char* name;
        std::optional<json> data;
        bool ok;
    };
    // Any item missing its date or pushUps, a fractional count, or a non-string date refuses the
    // whole reply. An empty list is accepted.
    const std::vector<Case> refused = {
        {"no data", std::nullopt, false},
        {"not a text", json::object({{"workouts", json::array()}}), false},
        {"not JSON", text("workouts"), false},
        {"a list", text("[]"), false},
        {"no workouts", text("{}"), false},
        {"item without date", text(R"({"workouts":[{"pushUps":3}]})"), false},
        {"item without pushUps", text(R"({"workouts":[{"date":"2024-03-08T08:00:00.000Z"}]})"), false},
        {"fractional pushUps", text(R"({"workouts":[{"date":"2024-03-08T08:00:00.000Z","pushUps":1.5}]})"), false},
        {"date not a text", text(R"({"workouts":[{"date":1,"pushUps":1}]})"), false},
        {"empty list", text(R"({"workouts":[]})"), true},
    };
    for (const auto& c : refused) {
        const auto parsed = BackupResponse::parse(c.data);
        EXPECT_EQ(parsed.ok(), c.ok) << c.name;
        if (!parsed.ok()) {
            // Every refusal uses the same domain and code, so a caller cannot tell the shapes
            // apart.
            EXPECT_EQ(parsed.error().domain, BackupResponse::errorDomain) << c.name;
            EXPECT_EQ(parsed.error().code, BackupResponse::failedToParseServerResponse) << c.name;
        }
    }

    // Items of the right shape are checked one by one: an unreadable date, a count below 1 or a
    // count above 10000 is skipped, not refused. 10000 itself is kept, and its +02:00 date is
    // stored as 08:00 UTC.
    const auto parsed = BackupResponse::parse(text(R"({"extra":1,"workouts":[
        {"date":"2024-03-08T08:00:00.000Z","pushUps":300,"extra":"x"},
        {"date":"2024-03-09","pushUps":20},
        {"date":"2024-03-10T08:00:00.000Z","pushUps":0},
        {"date":"2024-03-10T09:00:00.000Z","pushUps":-4},
        {"date":"2024-03-11T08:00:00.000Z","pushUps":10001},
        {"date":"2024-03-12T10:00:00.000+02:00","pushUps":10000},
        {"date":"2024-03-13T08:00:00.000Z","pushUps":1}]})"));
    ASSERT_TRUE(parsed.ok());
    std::vector<std::string> kept;
    for (const auto& w : parsed->workouts)
        kept.push_back(WireDateFormat::string(w.date) + "=" + std::to_string(w.pushUps));
    EXPECT_EQ(kept, (std::vector<std::string>{"2024-03-08T08:00:00.000Z=300", "2024-03-12T08:00:00.000Z=10000",
                                              "2024-03-13T08:00:00.000Z=1"}));
    using Skip = BackupResponse::Skip;
    ASSERT_EQ(parsed->skipped.size(), 4u);
    // Each skip records its index in the reply's workouts array, counting from zero, together with
    // its reason. The two low counts (0 and -4) share the reason fewerThanOne.
    const std::vector<std::pair<std::size_t, Skip>> expected = {
        {1, Skip::unreadableDate}, {2, Skip::fewerThanOne}, {3, Skip::fewerThanOne}, {4, Skip::tooMany}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parsed->skipped[i].index, expected[i].first);
        EXPECT_EQ(parsed->skipped[i].reason, expected[i].second);
    }
}

}  // namespace
