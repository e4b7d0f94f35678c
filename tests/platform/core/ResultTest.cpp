/*
 * Tests Result, which holds either a value or an Error, and the soft assertion macro. The Result
 * cases cover construction from a value, from an Error and from types that convert to the value,
 * the void form, valueOr, failure and moving the value out. The soft assertion cases run under a
 * fixture that forces report mode and records analytics events. They check the reported event, an
 * installed handler that takes the place of the log, and the stop mode that ends the process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Analytics.h"
#include "core/Result.h"
#include "core/SoftAssert.h"

namespace {

using core::Error;
using core::Result;

Result<int> parsePositive(int value) {
    // Returning an Error converts into a failed Result<int>; returning the int converts into a
    // success.
    if (value <= 0) return Error::make("test", 1, "not positive");
    return value;
}

Result<void> check(bool ok) {
    if (!ok) return Error::make("test", 2, "refused");
    // An empty brace return makes a successful Result<void>.
    return {};
}

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

TEST(Result, HoldsAValueOrAnError) {
    const Result<int> good = parsePositive(3);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    EXPECT_EQ(good.valueOr(7), 3);
    // failure() gives an optional Error: empty on success, and the error itself on failure.
    EXPECT_EQ(good.failure(), std::nullopt);

    const Result<int> bad = parsePositive(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().domain, "test");
    EXPECT_EQ(bad.error().code, 1);
    EXPECT_EQ(bad.error().localizedDescription, "not positive");
    EXPECT_EQ(bad.valueOr(7), 7);
    ASSERT_TRUE(bad.failure());
    EXPECT_EQ(bad.failure()->code, 1);
}

TEST(Result, VoidIsSuccessOrFailure) {
    const struct {
        bool ok;
        bool expected;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        const Result<void> result = check(c.ok);
        EXPECT_EQ(static_cast<bool>(result), c.expected);
        EXPECT_EQ(result.failure().has_value(), !c.expected);
        if (!result) {
            EXPECT_EQ(result.error().localizedDescription, "refused");
        }
    }
    EXPECT_TRUE(Result<void>::success());
}

TEST(Result, MovesItsValueOutAndConvertsWhatMakesOne) {
    Result<std::unique_ptr<Base>> made = std::make_unique<Derived>();  // a derived pointer makes the value
    ASSERT_TRUE(made);
    // value() on the moved Result hands over the owned pointer. The dynamic_cast shows the Derived
    // object survived conversion to a Base pointer.
    std::unique_ptr<Base> taken = std::move(made).value();
    EXPECT_NE(dynamic_cast<Derived*>(taken.get()), nullptr);

    // The string literal converts to std::string, and the arrow operator reaches the held value.
    Result<std::string> text = "literal";
    EXPECT_EQ(text->size(), 7u);
    Result<std::vector<int>> list = std::vector<int>{1, 2};
    list->push_back(3);
    EXPECT_EQ(list.value(), (std::vector<int>{1, 2, 3}));
}

// Forces a soft assertion mode for the length of a test and restores the mode and handler after it.
class SoftAssertTest : public ::testing::Test {
protected:
    // Saves the previous mode and sink so TearDown can put them back, since both are process-wide.
    void SetUp() override {
        previousMode_ = core::setSoftAssertionMode(core::SoftAssertionMode::report);
        previousSink_ = core::Analytics::shared().setSink(sink_);
    }
    void TearDown() override {
        core::setSoftAssertionMode(previousMode_);
        // Clears the handler rather than restoring one, so each test starts with none installed,
        // as the handler test expects.
        core::setSoftAssertionHandler({});
        core::Analytics::shared().setSink(previousSink_);
    }

    // Records every event so a test can read them back by name.
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();

private:
    core::SoftAssertionMode previousMode_ = core::SoftAssertionMode::stop;
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(SoftAssertTest, AReleaseBuildLogsTheFailureToTheAnalyticsLogAndGoesOn) {
    int evaluated = 0;
    const bool held = PLIMSET_SOFT_ASSERT(++evaluated == 2, "counted twice");
    // The macro sits on the line above, and the event is expected to carry that line.
    const unsigned line = __LINE__ - 1;
    EXPECT_FALSE(held);
    // The failing condition is evaluated only once, even though it is then reported.
    EXPECT_EQ(evaluated, 1);
    const auto events = sink_->events("softAssertionFailed");
    ASSERT_EQ(events.size(), 1u);
    // The event carries the message, the condition's source text, the file's base name and the
    // line.
    EXPECT_EQ(
        events[0].parameters,
        (nlohmann::json{
            {"what", "counted twice"}, {"condition", "++evaluated == 2"}, {"f", "ResultTest.cpp"}, {"ln", line}}));
}

TEST_F(SoftAssertTest, AHeldConditionReportsNothing) {
    int evaluated = 0;
    EXPECT_TRUE(PLIMSET_SOFT_ASSERT(++evaluated == 1, "counted once"));
    EXPECT_EQ(evaluated, 1);
    EXPECT_TRUE(sink_->events().empty());
}

TEST_F(SoftAssertTest, AnInstalledHandlerReceivesTheErrorInsteadOfTheLog) {
    struct Report {
        Error error;
        std::string file;
        unsigned line;
    };
    std::vector<Report> reports;
    const auto previous = core::setSoftAssertionHandler([&](const Error& error, std::string_view file, unsigned line) {
        reports.push_back({error, std::string(file), line});
    });
    // setSoftAssertionHandler returns the handler it replaces. None is installed by default, so
    // the result is empty.
    EXPECT_FALSE(previous);  // the default
    const void* missing = nullptr;
    EXPECT_FALSE(PLIMSET_SOFT_ASSERT(missing, "the entity is known"));
    const unsigned line = __LINE__ - 1;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error.domain, core::softAssertionDomain);
    EXPECT_EQ(reports[0].error.code, 1);
    EXPECT_EQ(reports[0].error.localizedDescription, "the entity is known");
    // The handler's Error carries the same facts as the log event, under the keys file and line
    // instead of f and ln.
    EXPECT_EQ(reports[0].error.userInfo,
              (nlohmann::json{{"condition", "missing"}, {"file", "ResultTest.cpp"}, {"line", line}}));
    EXPECT_EQ(reports[0].file, "ResultTest.cpp");
    EXPECT_EQ(reports[0].line, line);
    // While a handler is installed, the analytics sink receives nothing.
    EXPECT_TRUE(sink_->events().empty());

    core::setSoftAssertionHandler({});  // back to the log
    EXPECT_FALSE(PLIMSET_SOFT_ASSERT(missing, "the entity is known"));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(sink_->events("softAssertionFailed").size(), 1u);
}

TEST_F(SoftAssertTest, ADebugBuildStops) {
    // The threadsafe style re-executes the test binary to run the death statement, the style gtest
    // advises when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Stop mode is set inside the death statement, so only the child process changes mode and
    // dies. The expected message is a regular expression, which is why the parentheses are
    // escaped.
    EXPECT_DEATH(
        {
            core::setSoftAssertionMode(core::SoftAssertionMode::stop);
            const int sum = 2;
            (void)PLIMSET_SOFT_ASSERT(sum == 3, "arithmetic holds");
        },
        "soft assertion failed: arithmetic holds \\(sum == 3\\)");
}

TEST(SoftAssertMode, FollowsTheBuild) {
#ifdef NDEBUG
    // With no fixture forcing it, the mode comes from the build: report when NDEBUG is defined,
    // stop otherwise.
    EXPECT_EQ(core::softAssertionMode(), core::SoftAssertionMode::report);
#else
    EXPECT_EQ(core::softAssertionMode(), core::SoftAssertionMode::stop);
#endif
}

}  // namespace
