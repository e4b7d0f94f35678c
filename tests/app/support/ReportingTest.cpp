/*
 * Checks error reporting through BackendHelper::logError, loading of the backend options file, and
 * AnalyticsEvent raw names. The fixture installs a recording sink in the shared Analytics instance
 * for each test and puts the previous sink back afterwards, so reported events can be read from
 * sink_. onlyCustomError expects exactly one "Custom-Error" event and returns its parameters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "TestEnvironment.h"
#include "TestHelpers.h"
#include "core/Analytics.h"
#include "support/AnalyticsEvent.h"
#include "support/BackendHelper.h"

namespace {

using plimset::test::ScopedEnvironment;

using nlohmann::json;

class ReportingTest : public ::testing::Test {
protected:
    // setSink returns the sink it replaced, which is kept so TearDown can restore it.
    void SetUp() override { previous_ = core::Analytics::shared().setSink(sink_); }
    void TearDown() override { core::Analytics::shared().setSink(previous_); }

    // Returns null JSON when no event arrived, so the caller's comparison fails instead of
    // indexing an empty list.
    json onlyCustomError() const {
        const auto events = sink_->events();
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) {
            return nullptr;
        }
        EXPECT_EQ(events[0].name, "Custom-Error");
        return events[0].parameters;
    }

    const core::Error error_ = core::Error::make("NSCocoaErrorDomain", 4, "The file could not be found.");
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previous_;
};

TEST_F(ReportingTest, AnErrorIsReportedWithTheBaseNameOfItsFileAndItsLineOnly) {
    // The next line holds the call, so its number is the line the report should name. The file
    // must be reduced to its base name.
    const unsigned line = __LINE__ + 1;
    BackendHelper::logError(error_);
    EXPECT_EQ(onlyCustomError(), (json{{"f", "ReportingTest.cpp"}, {"ln", line}}));
}

// The caller's own parameters survive, but its "f" and "ln" entries are replaced by the given
// file's base name and line.
TEST_F(ReportingTest, TheReportKeepsTheCallersParametersButItsOwnFileAndLineWin) {
    BackendHelper::logError(error_, {{"ln", 1}, {"f", "caller"}, {"step", "save"}},
                            "/home/builder/src/plimset/app/health/HealthKitWorkoutManager.cpp", 118);
    EXPECT_EQ(onlyCustomError(), (json{{"f", "HealthKitWorkoutManager.cpp"}, {"ln", 118u}, {"step", "save"}}));
}

TEST_F(ReportingTest, NoTextOfTheReportCarriesTheUsersHomeFolder) {
    // Any parameter starting with the home folder has that prefix replaced by "~".
    ScopedEnvironment home("HOME", "/home/carol");
    BackendHelper::logError(error_, {{"path", "/home/carol/.local/share/plimset/group/x.sqlite"}},
                            "/home/carol/plimset/app/shell/Some.cpp", 7);
    EXPECT_EQ(onlyCustomError(),
              (json{{"f", "Some.cpp"}, {"ln", 7u}, {"path", "~/.local/share/plimset/group/x.sqlite"}}));
}

// Four threads times 25 reports each must yield exactly 100 events, with none lost.
TEST_F(ReportingTest, ReportsFromManyThreadsAllArrive) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 25; ++i) {
                BackendHelper::logError(error_);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sink_->events("Custom-Error").size(), 100u);
}

// The options file sits in the folder named by PLIMSET_RESOURCES. A missing file, truncated JSON,
// an array or an empty file all leave no configuration. A bad file read after a good one also
// clears the earlier configuration.
TEST(BackendConfiguration, OnlyAReadableOptionsFileConfiguresTheClient) {
    plimset::test::TemporaryFolder resources;
    ScopedEnvironment folder("PLIMSET_RESOURCES", resources.path().string());
    const auto options = resources.path() / std::string(BackendHelper::kOptionsFileName);

    BackendHelper::configure();
    EXPECT_EQ(BackendHelper::configuration(), std::nullopt);

    std::ofstream(options) << R"({"projectId": "local-test", "apiKey": "not-a-real-key"})";
    BackendHelper::configure();
    ASSERT_TRUE(BackendHelper::configuration());
    EXPECT_EQ((*BackendHelper::configuration())["projectId"], "local-test");

    for (const char* text : {"{\"projectId\": ", "[]", ""}) {
        std::ofstream(options, std::ios::trunc) << text;
        BackendHelper::configure();
        EXPECT_EQ(BackendHelper::configuration(), std::nullopt) << text;
    }
}

// Raw names must be unique and parse back to their case. They may differ from the case name:
// customError is written "Custom-Error", and its case name does not parse.
TEST(AnalyticsEventTest, NamesAreUniqueAndReadBack) {
    std::set<std::string_view> names;
    for (AnalyticsEvent event : AnalyticsEvent::allCases()) {
        names.insert(event.rawValue());
        EXPECT_EQ(AnalyticsEvent::fromRawValue(event.rawValue()), event);
    }
    EXPECT_EQ(names.size(), AnalyticsEvent::kCount);
    EXPECT_EQ(AnalyticsEvent(AnalyticsEvent::customError).rawValue(), "Custom-Error");
    EXPECT_EQ(AnalyticsEvent(AnalyticsEvent::iCloudBadAccessStatus).rawValue(), "iCloudBadAccessStatus");
    EXPECT_EQ(AnalyticsEvent::fromRawValue("customError"), std::nullopt);
}

}  // namespace
