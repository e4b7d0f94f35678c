// The sign-in of the local player: every report of the identity layer is handed on, and each successful one
// signs in to the backend again and sends the totals.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Analytics.h"
#include "ports/AuthManager.h"

namespace {

class FakeAccount final : public BackendAccount {
public:
    void signIn(Completion completion) override {
        ++signIns;
        if (nextError) {
            completion(nextError, user);
            return;
        }
        user = BackendUser{"uid-anna"};
        completion(std::nullopt, user);
    }
    std::optional<BackendUser> currentUser() const override { return user; }
    void uploadPushUpCounts() override { ++uploads; }
    void syncWorkouts() override { ++syncs; }

    int signIns = 0;
    int uploads = 0;
    int syncs = 0;
    std::optional<core::Error> nextError;
    std::optional<BackendUser> user;
};

struct Outcome {
    std::optional<core::Error> error;
    std::optional<BackendUser> user;
};

class BackendSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = core::Analytics::shared().setSink(sink_);
        AuthManager::install(account_);
    }
    void TearDown() override {
        AuthManager::install(nullptr);
        core::Analytics::shared().setSink(previousSink_);
    }

    void report(const GameCenterAuthResult& result) {
        AuthManager::signInWithGameCenter(result, [this](const auto& error, const auto& user) {
            outcomes_.push_back({error, user});
        });
    }

    std::shared_ptr<FakeAccount> account_ = std::make_shared<FakeAccount>();
    std::vector<Outcome> outcomes_;
    std::shared_ptr<core::RecordingAnalyticsSink> sink_ = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink_;
};

TEST_F(BackendSignInTest, RepeatedReportsEachReachTheCompletionAndEachSuccessSignsIn) {
    using Failure = GameCenterAuthResult::Failure;
    AuthManager::syncWorkouts();
    EXPECT_EQ(account_->syncs, 0) << "no sync without a current user";

    report(GameCenterAuthResult::failed(Failure::needToAuthenticate));
    report(GameCenterAuthResult::success(false));
    report(GameCenterAuthResult::success(true));
    account_->nextError = core::Error::make("BackendFunctions", 14, "offline");
    report(GameCenterAuthResult::success(true));
    report(GameCenterAuthResult::failed(Failure::wrappedAuthenticatieHandler,
                                        core::Error::make("GameCenter", 3, "cancelled")));

    ASSERT_EQ(outcomes_.size(), 5u);
    EXPECT_TRUE(outcomes_[0].error);
    EXPECT_FALSE(outcomes_[0].user);
    for (int i : {1, 2}) {
        EXPECT_FALSE(outcomes_[i].error) << i;
        ASSERT_TRUE(outcomes_[i].user) << i;
        EXPECT_EQ(outcomes_[i].user->uid, "uid-anna");
    }
    // A failed backend sign-in hands on the error with the user still kept from before, and sends nothing.
    ASSERT_TRUE(outcomes_[3].error);
    EXPECT_EQ(outcomes_[3].error->code, 14);
    ASSERT_TRUE(outcomes_[3].user);
    EXPECT_EQ(outcomes_[4].error->domain, "GameCenter");
    EXPECT_FALSE(outcomes_[4].user);

    EXPECT_EQ(account_->signIns, 3);
    EXPECT_EQ(account_->uploads, 2);
    const auto logged = sink_->events("authError");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].parameters.contains("Backend.auth.signin"));
    EXPECT_EQ(logged[0].parameters["localizedDescription"], "offline");

    EXPECT_EQ(AuthManager::currentUser()->uid, "uid-anna");
    AuthManager::syncWorkouts();
    EXPECT_EQ(account_->syncs, 1);
}

}  // namespace
