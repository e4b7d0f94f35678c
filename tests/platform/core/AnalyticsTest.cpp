/*
 * Checks the shared analytics front end: events and user properties go to whichever sink is
 * installed at the time, the file sink writes one JSON object per line, and every string is
 * scrubbed of the home folder before it reaches a sink. The fixture installs a recording sink in
 * SetUp and puts the replaced sink back in TearDown, so tests that install their own sink still
 * leave the shared instance as they found it. HomeFolder changes the process environment, and the
 * scrubbing tests expect scrubbed to use HOME as it stands at the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "core/Container.h"

namespace {

using core::Analytics;
using nlohmann::json;

// Sets HOME for the length of a test.
class HomeFolder {
public:
    // HOME is remembered only when it is set, so the destructor can tell an unset variable from an
    // empty one and restore exactly that state.
    explicit HomeFolder(const char* value) {
        if (const char* old = std::getenv("HOME")) {
            previous_ = old;
        }
        setenv("HOME", value, 1);
    }
    // Restoring in the destructor means a failing ASSERT that ends the test early still hands the
    // next test its original HOME.
    ~HomeFolder() {
        if (previous_) {
            setenv("HOME", previous_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> previous_;
};

// Each line is parsed as its own JSON document, so a torn or interleaved line makes json::parse
// throw and fails the test. A missing file gives an empty vector because the first getline fails.
std::vector<json> lines(const std::filesystem::path& file) {
    std::vector<json> result;
    std::ifstream input(file);
    for (std::string line; std::getline(input, line);) {
        result.push_back(json::parse(line));
    }
    return result;
}

class AnalyticsTest : public ::testing::Test {
protected:
    // setSink returns the sink it replaced; keeping it here is what lets TearDown put it back.
    void SetUp() override { previous_ = Analytics::shared().setSink(sink_); }
    void TearDown() override { Analytics::shared().setSink(previous_); }

    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previous_;
};

TEST_F(AnalyticsTest, EventsAndUserPropertiesReachTheSinkInForce) {
    Analytics::shared().logEvent("themeChanged", {{"color", "teal"}});
    Analytics::shared().logEvent("iCloudTimeout");
    Analytics::shared().setUserProperty("color", "teal");

    const auto events = sink_->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "themeChanged");
    EXPECT_EQ(events[0].parameters, (json{{"color", "teal"}}));
    // An event logged without parameters must carry an empty JSON object, not null.
    EXPECT_EQ(events[1].parameters, json::object());
    EXPECT_EQ(sink_->userProperties(), (std::vector<std::pair<std::string, std::string>>{{"color", "teal"}}));

    auto other = std::make_shared<core::RecordingAnalyticsSink>();
    // The returned sink proves both that the swap happened and which sink was in force before it.
    EXPECT_EQ(Analytics::shared().setSink(other), sink_);
    Analytics::shared().logEvent("share");
    EXPECT_EQ(sink_->events().size(), 2u);
    EXPECT_EQ(other->events().size(), 1u);
    EXPECT_EQ(Analytics::shared().setSink(nullptr), other);
    Analytics::shared().logEvent("dropped");  // no sink: nothing happens
}

TEST_F(AnalyticsTest, TheDefaultSinkAppendsJsonLinesWithTheWallTime) {
    // previous_ was captured in SetUp, so TearDown still restores the original sink even though
    // this line replaces the recording one.
    Analytics::shared().setSink(std::make_shared<core::FileAnalyticsSink>());
    const std::filesystem::path file = core::Container::dataFolder() / "analytics.jsonl";
    // The default sink appends, so the old file is removed first; otherwise earlier runs would add
    // lines and break the count of 3.
    std::filesystem::remove(file);

    Analytics::shared().logEvent("finishedWorkout", {{"push_ups", 20}, {"sets", 2}, {"timeInterval", 61.5}});
    Analytics::shared().setUserProperty("favoriteCalendarData", "1");
    Analytics::shared().logEvent("bad text", {{"error", std::string("\xff\xfe")}});

    const auto written = lines(file);
    ASSERT_EQ(written.size(), 3u);
    // Every line must carry the same fixed instant, so the clock the sink reads has to be pinned
    // for this test; times are written in UTC with milliseconds.
    EXPECT_EQ(written[0], (json{{"time", "2024-03-05T14:07:09.000Z"},
                                {"event", "finishedWorkout"},
                                {"parameters", {{"push_ups", 20}, {"sets", 2}, {"timeInterval", 61.5}}}}));
    EXPECT_EQ(written[1],
              (json{{"time", "2024-03-05T14:07:09.000Z"}, {"userProperty", "favoriteCalendarData"}, {"value", "1"}}));
    // The third line still has to parse, which lines() checks with json::parse.
    EXPECT_EQ(written[2]["event"], "bad text");  // invalid UTF-8 is replaced, not lost with the whole line
}

TEST_F(AnalyticsTest, LinesFromManyThreadsStayWhole) {
    plimset::test::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "log.jsonl";
    // Six threads of 50 events give the 300 expected lines; the 300-character pad makes each line
    // long enough that unsynchronised writes would tend to interleave and then fail to parse.
    Analytics::shared().setSink(std::make_shared<core::FileAnalyticsSink>(file));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                Analytics::shared().logEvent("e", {{"t", t}, {"i", i}, {"pad", std::string(300, 'x')}});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lines(file).size(), 300u);
}

// Only a whole leading path component is replaced: the home path followed by more letters, or
// appearing after another folder, stays as it is. A trailing slash in HOME does not matter, since
// the bare home path becomes a lone tilde.
TEST(AnalyticsScrubbing, TheHomeFolderBecomesATilde) {
    HomeFolder home("/home/alice/");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/alice/.local/share/plimset/settings/standard.json", "~/.local/share/plimset/settings/standard.json"},
        {"/home/alice", "~"},
        {"cannot open /home/alice/a and '/home/alice/b'", "cannot open ~/a and '~/b'"},
        {"/home/alicexyz/a", "/home/alicexyz/a"},
        {"/srv/home/alice/a", "/srv/home/alice/a"},
        {"no path at all", "no path at all"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Analytics::scrubbed(text), expected) << text;
    }
}

// Replacing a root home would turn every absolute path into a tilde, so a HOME of "/" is left
// unscrubbed.
TEST(AnalyticsScrubbing, ARootHomeIsNotScrubbed) {
    HomeFolder home("/");
    EXPECT_EQ(Analytics::scrubbed("/etc/x"), "/etc/x");
}

TEST_F(AnalyticsTest, EveryTextSentIsScrubbed) {
    HomeFolder home("/home/bob");
    // Scrubbing reaches strings nested inside objects and arrays as well as user-property values,
    // while numbers such as 3 and 28 pass through unchanged.
    Analytics::shared().logEvent("coreDataFailedToSave", {{"error", "disk full at /home/bob/x"},
                                                          {"userInfo", {{"paths", json::array({"/home/bob/a", 3})}}},
                                                          {"code", 28}});
    Analytics::shared().setUserProperty("where", "/home/bob/y");
    const auto events = sink_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].parameters,
              (json{{"error", "disk full at ~/x"}, {"userInfo", {{"paths", json::array({"~/a", 3})}}}, {"code", 28}}));
    EXPECT_EQ(sink_->userProperties().at(0).second, "~/y");
}

}  // namespace
