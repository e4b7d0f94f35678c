// The server's request decoding rules, without a server: dates, names, totals, cursors, periods, the command
// line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BlankNames.h"
#include "Protocol.h"
#include "Server.h"

namespace backend {
namespace {

// Each accepted row of the first date test names this same instant, only written with other
// offsets or fraction lengths.
constexpr std::int64_t march9 = 1710003942250;  // 2024-03-09T17:05:42.250Z

// Each case pairs a text with the milliseconds it must yield, or none for refusal. Offsets shift
// the time to UTC: 19:05 at +02:00 and 12:35 at -04:30 both land on 17:05. A one-digit fraction
// ".2" means 200 ms, which is 50 ms before march9. "+18:00" on 10 March at 11:05 and "-1800" on 8
// March at 23:05 both come back to 17:05 on the 9th. A minute or a second past 18 hours, a 60th
// minute, surrounding spaces and lower-case separators are refused.
TEST(BackendWireDate, ReadsTheShapesTheClientSendsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    const Case cases[] = {
        {"2024-03-09T17:05:42.250Z", march9},
        {"2024-03-09T19:05:42.250+02:00", march9},
        {"2024-03-09T12:35:42.250-04:30", march9},
        {"2024-03-09T19:05:42.250+0200", march9},
        {"2024-03-09T17:05:42.2509Z", march9},  // cut to the millisecond, not rounded
        {"2024-03-09T17:05:42.25Z", march9},
        {"2024-03-09T17:05:42.2Z", march9 - 50},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-02-29T00:00:00.000Z", 1709164800000},
        {"2024-03-09", std::nullopt},
        {"2024-03-09T17:05:42Z", std::nullopt},  // the fraction is part of the pattern
        {"2024-03-09T17:05:42.250", std::nullopt},
        {"2023-02-29T00:00:00.000Z", std::nullopt},
        {"2024-13-01T00:00:00.000Z", std::nullopt},
        {"2024-03-09T24:00:00.000Z", std::nullopt},
        {"2024-03-09T17:05:42.250+19:00", std::nullopt},
        // Offsets reach 18 hours, not a second past.
        {"2024-03-10T11:05:42.250+18:00", march9},
        {"2024-03-08T23:05:42.250-1800", march9},
        {"2024-03-10T11:06:42.250+18:01", std::nullopt},
        {"2024-03-08T23:05:41.250-18:00:01", std::nullopt},
        {"2024-03-10T11:05:42.250+18:60", std::nullopt},
        {"2024-03-09T17:05:42.250Z ", std::nullopt},
        {" 2024-03-09T17:05:42.250Z", std::nullopt},
        {"2024-03-09t17:05:42.250z", std::nullopt},
        {"", std::nullopt},
    };
    // The text is streamed after the expectation so that a failing row names itself in the test
    // output.
    for (const auto& c : cases) EXPECT_EQ(parseWireDate(c.text), c.ms) << c.text;
}

// Each row checks that formatting writes UTC with "Z" and three fraction digits, and that parsing
// this output restores the same count. This includes -1 ms, which falls on the last day of 1969.
TEST(BackendWireDate, WritesUtcWithMillisecondsAndReadsItBack) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {march9, "2024-03-09T17:05:42.250Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {4102444799999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(formatWireDate(ms), text);
        EXPECT_EQ(parseWireDate(formatWireDate(ms)), ms);
    }
}

TEST(BackendDisplayName, RemovesControlAndDirectionMarksAndBoundsTheLength) {
    // Sixty-four copies of one four-byte sequence make 256 bytes and sit exactly at the length
    // bound; one more character is refused.
    const std::string sixtyFourEmoji = [] {
        std::string s;
        for (int i = 0; i < 64; ++i) s += "\xF0\x9F\x92\xAA";
        return s;
    }();
    struct Case {
        std::string in;
        std::optional<std::string> out;  // none: refused
    };
    // Cleaning trims surrounding whitespace and drops controls and direction marks inside the
    // name, but leaves markup and quotes untouched. The length bound is checked after cleaning, so
    // 64 letters plus an override mark keep the 64 letters. Yet 2000 spaces are refused before any
    // trimming. Invalid byte sequences, overlong forms and surrogates are refused rather than
    // dropped.
    const Case cases[] = {
        {"Anna", "Anna"},
        {"  Anna \t", "Anna"},
        {"An\nna\x7F", "Anna"},
        {"\xE2\x80\xAE"
         "anna"
         "\xE2\x80\xAC",
         "anna"},  // right-to-left override and pop
        {"a\xE2\x81\xA6"
         "b"
         "\xE2\x81\xA9"
         "c",
         "abc"},  // isolates
        {"\xC2\x85"
         "x\xE2\x80\x8F",
         "x"},                           // C1 control, right-to-left mark
        {"<b>Anna</b>", "<b>Anna</b>"},  // markup is the client's to escape
        {"Robert'); DROP TABLE users;--", "Robert'); DROP TABLE users;--"},
        {sixtyFourEmoji, sixtyFourEmoji},
        {sixtyFourEmoji + "x", std::nullopt},
        {std::string(64, 'a') + "\xE2\x80\xAE", std::string(64, 'a')},
        {std::string(2000, ' '), std::nullopt},  // over the byte bound before cleaning
        {"\xFF"
         "bad",
         std::nullopt},
        {"\xC0\xAF", std::nullopt},      // overlong
        {"\xED\xA0\x80", std::nullopt},  // surrogate
    };
    // ASSERT ends the whole test on the first broken row, so std::get never reads a result that
    // holds an error.
    for (const auto& c : cases) {
        const auto cleaned = cleanDisplayName(c.in);
        if (c.out) {
            ASSERT_FALSE(failure(cleaned)) << c.in;
            EXPECT_EQ(std::get<std::string>(cleaned), *c.out);
        } else {
            ASSERT_TRUE(failure(cleaned)) << c.in;
            EXPECT_EQ(failure(cleaned)->code, Code::invalidArgument);
        }
    }
}

// The table the app's cleaning is tested with too: the app never sends a name the server would refuse.
TEST(BackendDisplayName, NamesThatShowNothingAreRefused) {
    // failure returns null exactly when cleaning succeeded, so the comparison matches acceptance
    // against the row's flag. Every refusal must carry this one code and message.
    for (const auto& c : plimset::test::blankNameCases()) {
        SCOPED_TRACE(c.what);
        const auto cleaned = cleanDisplayName(c.name);
        EXPECT_EQ(failure(cleaned) == nullptr, c.shows);
        if (const auto* error = failure(cleaned)) {
            EXPECT_EQ(error->code, Code::invalidArgument);
            EXPECT_EQ(error->message, "displayName shows nothing");
        }
    }
}

// A date is read only if its UTC instant stays within the years 0000 to 9999, which four year
// digits can write. "0000-01-01T05:00+04:00" is 01:00 UTC on the first day and passes, while
// "00:30+01:00" falls 30 minutes before year 0. At the upper end, 20:00 at -03:59 is 23:59 UTC and
// passes, while 23:30 at -01:00 crosses into year 10000.
TEST(BackendWireDate, EveryDateReadIsOneTheServerCanWriteBack) {
    const std::pair<const char*, bool> cases[] = {
        {"0000-01-01T00:00:00.000Z", true},          {"0000-01-01T05:00:00.000+04:00", true},
        {"0000-01-01T00:30:00.000+01:00", false},  // the year -1 in UTC
        {"0000-01-01T00:00:00.000+00:00:01", false}, {"9999-12-31T23:59:59.999Z", true},
        {"9999-12-31T20:00:00.000-03:59", true},     {"9999-12-31T23:30:00.000-01:00", false},  // the year 10000 in UTC
        {"9999-12-31T23:59:59.999-00:00:01", false},
    };
    // Each accepted date must survive formatting and parsing again, so the formatter never writes
    // a year the parser refuses.
    for (const auto& [text, read] : cases) {
        const auto ms = parseWireDate(text);
        EXPECT_EQ(ms.has_value(), read) << text;
        if (ms) {
            EXPECT_EQ(parseWireDate(formatWireDate(*ms)), ms) << text << " -> " << formatWireDate(*ms);
        }
    }
}

// The known pairs cover inputs whose length leaves one, two or no trailing bytes, with no "="
// padding. The last pair shows "-" and "_" in the output.
TEST(BackendBase64Url, EncodesWithoutPaddingAndDecodesOnlyItsAlphabet) {
    const std::pair<std::string, std::string> known[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xFB\xFF", "-_8"},
    };
    for (const auto& [bytes, text] : known) {
        EXPECT_EQ(encodeBase64Url(bytes), text);
        EXPECT_EQ(decodeBase64Url(text), bytes) << text;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Suffixes of the 256 bytes taken in steps of 37 have lengths 256, 219, 182, 145, 108, 71 and
    // 34. Their remainders by 3 are 1, 0, 2, 1, 0, 2, 1, so each possible tail of the encoding is
    // round-tripped.
    for (std::size_t size = 0; size < all.size(); size += 37) {
        EXPECT_EQ(decodeBase64Url(encodeBase64Url(all.substr(size))), all.substr(size));
    }
    // Decoding refuses padding and lengths that leave one lone character, such as 1 and 5. It also
    // refuses the standard alphabet's "+" and "/", and any other character such as "!" or a space.
    for (const char* bad : {"Zg==", "Z", "Zm9vY", "Zm+v", "Zm/v", "Zm9v!", "Zm 9v"}) {
        EXPECT_FALSE(decodeBase64Url(bad)) << bad;
    }
}

// Builds a sign-in body with fixed identity fields and the five counters, taken in the order
// lifetime, daily, weekly, monthly, yearly.
nlohmann::json totals(std::int64_t lifetime, std::int64_t daily, std::int64_t weekly, std::int64_t monthly,
                      std::int64_t yearly) {
    return {{"displayName", "Anna"},         {"gkId", "G:1"},
            {"teamPlayerId", "T:1"},         {"lifetimePushUpCount", lifetime},
            {"dailyPushUpCount", daily},     {"weeklyPushUpCount", weekly},
            {"monthlyPushUpCount", monthly}, {"yearlyPushUpCount", yearly}};
}

TEST(BackendAuthSignIn, TotalsMustBeOrderedAndBounded) {
    struct Case {
        const char* what;
        nlohmann::json data;
        bool accepted;
    };
    // Each helper starts from a valid body, so a case breaks only the one member it changes or
    // removes.
    auto withMember = [](const char* key, nlohmann::json value) {
        auto data = totals(100, 10, 20, 30, 40);
        data[key] = std::move(value);
        return data;
    };
    auto without = [](const char* key) {
        auto data = totals(100, 10, 20, 30, 40);
        data.erase(key);
        return data;
    };
    // Daily must not exceed weekly or monthly, monthly must not exceed yearly, and yearly and
    // weekly must not exceed lifetime. Weekly may exceed monthly or yearly, as in totals(100, 5,
    // 50, 10, 10), because a week can start in the previous month or year. Counters must be
    // non-negative whole numbers within their limits, so the unsigned maximum is refused since it
    // does not fit a signed 64-bit count.
    const Case cases[] = {
        {"ordered", totals(100, 10, 20, 30, 40), true},
        {"all zero", totals(0, 0, 0, 0, 0), true},
        {"weekly over yearly across a new year", totals(100, 5, 50, 10, 10), true},
        {"weekly over monthly across a month", totals(100, 5, 50, 10, 60), true},
        {"daily over weekly", totals(100, 30, 20, 30, 40), false},
        {"daily over monthly", totals(100, 30, 40, 20, 40), false},
        {"monthly over yearly", totals(100, 10, 20, 50, 40), false},
        {"yearly over lifetime", totals(30, 10, 20, 30, 40), false},
        {"weekly over lifetime", totals(40, 10, 50, 30, 40), false},
        {"negative", totals(100, -1, 20, 30, 40), false},
        {"daily over its bound",
         totals(limits::maxLifetime, limits::maxDaily + 1, limits::maxWeekly, limits::maxMonthly, limits::maxYearly),
         false},
        {"lifetime over its bound", totals(limits::maxLifetime + 1, 0, 0, 0, 0), false},
        {"fraction", withMember("dailyPushUpCount", 1.5), false},
        {"text", withMember("lifetimePushUpCount", "100"), false},
        {"huge unsigned", withMember("lifetimePushUpCount", std::uint64_t{18446744073709551615ULL}), false},
        {"missing count", without("yearlyPushUpCount"), false},
        {"missing gkId", without("gkId"), false},
        {"gkId with a quote", withMember("gkId", "G:1' OR '1'='1"), false},
        {"extra members are ignored", withMember("extra", "x"), true},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeAuthSignIn(c.data);
        EXPECT_EQ(failure(decoded) == nullptr, c.accepted) << c.what;
    }
    // A body that is not an object is refused as well.
    EXPECT_TRUE(failure(decodeAuthSignIn(nlohmann::json::array())));
}

TEST(BackendSaveWorkouts, DecodesTheJsonTextAndRefusesEveryBrokenLimit) {
    // The workouts travel as a JSON string that holds serialized JSON, not as a nested object. The
    // helper therefore dumps the object and wraps the text as a JSON string value.
    auto text = [](nlohmann::json workouts) { return nlohmann::json(nlohmann::json{{"workouts", workouts}}.dump()); };
    const auto ok = decodeSaveWorkouts(text({{{"timestamp", "2024-03-09T19:05:42.250+02:00"}, {"pushUps", 300}},
                                             {{"timestamp", "2024-03-09T17:05:43.000Z"}, {"pushUps", 0}}}));
    ASSERT_FALSE(failure(ok));
    const auto& items = std::get<std::vector<WorkoutItem>>(ok);
    ASSERT_EQ(items.size(), 2u);
    // The item keeps the timestamp text exactly as sent, offset included, while at holds the same
    // instant as UTC milliseconds.
    EXPECT_EQ(items[0].timestampText, "2024-03-09T19:05:42.250+02:00");
    EXPECT_EQ(items[0].at, march9);
    EXPECT_EQ(items[1].pushUps, 0);

    const nlohmann::json tooMany = [] {
        nlohmann::json list = nlohmann::json::array();
        // The loop runs up to the limit inclusive, which builds one item more than the limit
        // allows.
        for (std::size_t i = 0; i <= limits::maxWorkoutsPerCall; ++i) {
            list.push_back({{"timestamp", "2024-03-09T17:05:42.250Z"}, {"pushUps", 1}});
        }
        return list;
    }();
    // Every refusal here must report invalidArgument. This includes a plain object in place of the
    // text, 10001 push-ups, and 100 levels of nested lists.
    const std::pair<const char*, nlohmann::json> refused[] = {
        {"an object instead of a JSON text", nlohmann::json{{"workouts", nlohmann::json::array()}}},
        {"a text that is not JSON", "{workouts"},
        {"a JSON list", "[]"},
        {"no workouts", "{}"},
        {"negative push-ups", text({{{"timestamp", "2024-03-09T17:05:42.250Z"}, {"pushUps", -1}}})},
        {"too many push-ups", text({{{"timestamp", "2024-03-09T17:05:42.250Z"}, {"pushUps", 10001}}})},
        {"fractional push-ups", text({{{"timestamp", "2024-03-09T17:05:42.250Z"}, {"pushUps", 1.5}}})},
        {"unreadable date", text({{{"timestamp", "2024-03-09"}, {"pushUps", 1}}})},
        {"date as number", text({{{"timestamp", 1}, {"pushUps", 1}}})},
        {"too many workouts", text(tooMany)},
        {"deep nesting", nlohmann::json(std::string(100, '[') + std::string(100, ']'))},
    };
    for (const auto& [what, data] : refused) {
        const auto decoded = decodeSaveWorkouts(data);
        ASSERT_TRUE(failure(decoded)) << what;
        EXPECT_EQ(failure(decoded)->code, Code::invalidArgument) << what;
    }
}

TEST(BackendGlobalRequest, CursorsBelongToOneScopeAndSizesAreBounded) {
    // A cursor made for the weekly scope with score 42 must be a URL-safe identifier within
    // maxCursorBytes. It must decode back to the same score and uid, but only under its own scope.
    // Decoding also refuses a cursor holding a negative score, even though encodeCursor builds
    // one.
    const std::string cursor = encodeCursor(Scope::weekly, {42, "abc_DEF-1"});
    EXPECT_TRUE(isUrlSafeIdentifier(cursor, limits::maxCursorBytes));
    const auto back = decodeCursor(Scope::weekly, cursor);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->score, 42);
    EXPECT_EQ(back->uid, "abc_DEF-1");
    EXPECT_FALSE(decodeCursor(Scope::today, cursor));
    EXPECT_FALSE(decodeCursor(Scope::weekly, "not a cursor"));
    EXPECT_FALSE(decodeCursor(Scope::weekly, encodeCursor(Scope::weekly, {-1, "abc"})));

    // Like the workout request, the page request is a JSON string holding serialized JSON; the
    // plain object in the last case is refused.
    auto request = [](std::string after, nlohmann::json scope, nlohmann::json size) {
        return nlohmann::json(nlohmann::json{{"startAfterId", after}, {"scope", scope}, {"size", size}}.dump());
    };
    struct Case {
        const char* what;
        nlohmann::json data;
        bool accepted;
    };
    // Scope names are matched case-sensitively, and the cursor made with Scope::weekly passes with
    // "week" but not with "today". A size of 25 passes, while 0, one over maxPageSize and the text
    // "25" are refused.
    const Case cases[] = {
        {"first page", request("", "all", 25), true},
        {"next page", request(cursor, "week", 25), true},
        {"cursor of another scope", request(cursor, "today", 25), false},
        {"case of the scope", request("", "All", 25), false},
        {"case name as scope", request("", "allTime", 25), false},
        {"size 0", request("", "all", 0), false},
        {"size over the bound", request("", "all", limits::maxPageSize + 1), false},
        {"size as text", request("", "all", "25"), false},
        {"object instead of text", nlohmann::json{{"startAfterId", ""}, {"scope", "all"}, {"size", 25}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(decodeGlobalRequest(c.data)) == nullptr, c.accepted) << c.what;
}

// The last argument picks the first weekday, 2 for Monday in Berlin and 1 for Sunday in New York,
// as the expected week ends show. Each end is the next local midnight of its period, written in
// UTC. Berlin's day ends at 00:00 CET on 6 March, which is 23:00 UTC. Its month ends at 00:00 on 1
// April in summer time, UTC+2, which is 22:00 UTC on 31 March. New York, at UTC-5, ends its day at
// 05:00 UTC.
TEST(BackendPeriods, EndsFollowTheCallersZoneAndFirstWeekday) {
    // Tuesday 2024-03-05 22:30 UTC is 23:30 in Berlin and 17:30 in New York.
    const std::int64_t now = 1709677800000;
    const PeriodEnds berlin = periodEnds(now, "Europe/Berlin", 2);
    EXPECT_EQ(formatWireDate(berlin.day), "2024-03-05T23:00:00.000Z");
    EXPECT_EQ(formatWireDate(berlin.week), "2024-03-10T23:00:00.000Z");   // Monday 11 March, 00:00 CET
    EXPECT_EQ(formatWireDate(berlin.month), "2024-03-31T22:00:00.000Z");  // after the change to summer time
    EXPECT_EQ(formatWireDate(berlin.year), "2024-12-31T23:00:00.000Z");
    const PeriodEnds newYork = periodEnds(now, "America/New_York", 1);
    EXPECT_EQ(formatWireDate(newYork.day), "2024-03-06T05:00:00.000Z");
    EXPECT_EQ(formatWireDate(newYork.week), "2024-03-10T05:00:00.000Z");  // Sunday 10 March, 00:00 EST
    // canonicalTimeZone returns a known name unchanged and refuses unknown names, a trailing
    // newline and the empty string.
    EXPECT_EQ(canonicalTimeZone("Europe/Berlin"), "Europe/Berlin");
    EXPECT_FALSE(canonicalTimeZone("Mars/Olympus"));
    EXPECT_FALSE(canonicalTimeZone("Europe/Berlin\n"));
    EXPECT_FALSE(canonicalTimeZone(""));
    // Offsets as zones, up to 18 hours.
    EXPECT_EQ(canonicalTimeZone("GMT+18:00"), "GMT+18:00");
    // Offset zones come back in the colon form, so "GMT-1800" becomes "GMT-18:00". Any offset past
    // 18 hours, with or without a colon, is refused.
    EXPECT_EQ(canonicalTimeZone("GMT-1800"), "GMT-18:00");
    for (const char* beyond : {"GMT+18:01", "GMT-18:01", "GMT+1801", "GMT+23:59"}) {
        EXPECT_FALSE(canonicalTimeZone(beyond)) << beyond;
    }
}

TEST(BackendEnvelope, BodiesAndHeaders) {
    // An empty object is accepted and yields a null value in the first alternative, so an absent
    // data member reads as null. Bodies that are empty, are not objects or are cut short are
    // refused.
    EXPECT_TRUE(decodeEnvelope("{}").index() == 0);
    EXPECT_TRUE(std::get<nlohmann::json>(decodeEnvelope("{}")).is_null());
    for (const char* body : {"", "[]", "\"data\"", "{", "{\"data\": }"}) {
        EXPECT_TRUE(failure(decodeEnvelope(body))) << body;
    }
    // Only the exact scheme "Bearer" followed by one non-empty token is taken. A lower-case
    // scheme, another scheme, an inner space or a quote in the token yields nothing.
    EXPECT_EQ(bearerToken("Bearer abc-_9"), "abc-_9");
    for (const char* header : {"", "Bearer ", "bearer abc", "Basic abc", "Bearer a b", "Bearer a'--"}) {
        EXPECT_FALSE(bearerToken(header)) << header;
    }
    // The comparison is on exact text, so the member order and the status name "NOT_FOUND" are
    // part of the rule.
    EXPECT_EQ(encodeError({Code::notFound, "No such invitation"}),
              R"({"error":{"message":"No such invitation","status":"NOT_FOUND"}})");
    const std::pair<Code, int> statuses[] = {{Code::invalidArgument, 400},
                                             {Code::notFound, 404},
                                             {Code::permissionDenied, 403},
                                             {Code::internal, 500},
                                             {Code::unauthenticated, 401}};
    for (const auto& [code, status] : statuses) EXPECT_EQ(httpStatus(code), status);
}

TEST(BackendCommandLine, PlainHttpOnlyOnLoopback) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
    const Case cases[] = {
        {{}, true},
        {{"--listen", "127.0.0.2"}, true},
        {{"--listen", "::1"}, true},
        {{"--listen", "localhost"}, true},
        {{"--listen", "0.0.0.0"}, false},
        {{"--listen", "192.0.2.1"}, false},
        {{"--listen", "::"}, false},
        {{"--listen", "0.0.0.0", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, true},
        {{"--tls-cert", "c.pem"}, false},
        {{"--port", "70000"}, false},
        {{"--session-lifetime", "0"}, false},
        {{"--bogus", "1"}, false},
        {{"--rate-addresses", "64"}, true},
        {{"--rate-addresses", "0"}, false},
    };
    for (const auto& c : cases) {
        std::string message;
        // The label reads the first two arguments, which relies on every non-empty case holding at
        // least two. message carries the parser's explanation for a refused line.
        EXPECT_EQ(parseCommandLine(c.arguments, message).has_value(), c.accepted)
            << (c.arguments.empty() ? "" : c.arguments[0] + " " + c.arguments[1]) << ": " << message;
    }
}

}  // namespace
}  // namespace backend
