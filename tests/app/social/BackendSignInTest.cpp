// The sign-in of the local player: every report of the identity layer is handed on, and each successful one
// signs in to the backend again and sends the totals.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Analytics.h"
#include "ports/AuthManager.h"

namespace {

// Stands in for BackendAccount: counts every call and answers synchronously from its fields, so a
// test arranges an outcome by setting credential, credentialError or nextError before a report.
class FakeAccount final : public BackendAccount {
public:
    void requestCredential(CredentialCompletion completion) override {
        ++credentialRequests;
        completion(credential, credentialError);
    }
    // With nextError set it fails and hands on whatever user it already holds; otherwise it stores
    // and returns uid-anna. nextError stays set until a test resets it.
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

    int credentialRequests = 0;
    // Present by default, so requestCredential succeeds unless a case clears it.
    std::optional<BackendCredential> credential = BackendCredential{"P:anna"};
    std::optional<core::Error> credentialError;
    int signIns = 0;
    int uploads = 0;
    int syncs = 0;
    std::optional<core::Error> nextError;
    std::optional<BackendUser> user;
};

// One Outcome is recorded per completion call, in order.
struct Outcome {
    std::optional<core::Error> error;
    std::optional<BackendUser> user;
};

class BackendSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousSink_ = core::Analytics::shared().setSink(sink_);
        // TearDown installs nullptr so AuthManager keeps no account from this test.
        AuthManager::install(account_);
    }
    void TearDown() override {
        AuthManager::install(nullptr);
        core::Analytics::shared().setSink(previousSink_);
    }

    // Hands a result to AuthManager as the identity layer would and records what the completion
    // receives.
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
    // The fake starts with no user, so this sync must not reach the account.
    AuthManager::syncWorkouts();
    EXPECT_EQ(account_->syncs, 0) << "no sync without a current user";

    // Traced: the failure gets an error and no user; both successes sign in as uid-anna; the
    // offline success fails at the backend; the cancelled failure never reaches it. That gives 3
    // sign-ins and 2 uploads.
    report(GameCenterAuthResult::failed(Failure::needToAuthenticate));
    report(GameCenterAuthResult::success(false));
    report(GameCenterAuthResult::success(true));
    // nextError stays set for the last report too, but that report fails before the backend is
    // asked.
    account_->nextError = core::Error::make("BackendFunctions", 14, "offline");
    report(GameCenterAuthResult::success(true));
    report(GameCenterAuthResult::failed(Failure::wrappedAuthenticatieHandler,
                                        core::Error::make("GameCenter", 3, "cancelled")));

    ASSERT_EQ(outcomes_.size(), 5u);
    ASSERT_TRUE(outcomes_[0].error);
    EXPECT_FALSE(outcomes_[0].user);
    // A failure that came without an error of its own says what failed in this desktop's words.
    EXPECT_EQ(outcomes_[0].error->localizedDescription, "This data folder's player could not be authenticated");
    for (int i : {1, 2}) {
        EXPECT_FALSE(outcomes_[i].error) << i;
        ASSERT_TRUE(outcomes_[i].user) << i;
        EXPECT_EQ(outcomes_[i].user->uid, "uid-anna");
    }
    // A failed backend sign-in hands on the error with the user still kept from before, and sends nothing.
    ASSERT_TRUE(outcomes_[3].error);
    EXPECT_EQ(outcomes_[3].error->code, 14);
    ASSERT_TRUE(outcomes_[3].user);
    // The identity layer's own error is handed on unchanged.
    EXPECT_EQ(outcomes_[4].error->domain, "GameCenter");
    // No user goes with an identity-layer failure, even though the account still holds uid-anna.
    EXPECT_FALSE(outcomes_[4].user);

    EXPECT_EQ(account_->signIns, 3);
    EXPECT_EQ(account_->uploads, 2);
    // Only the backend failure is logged as authError here; neither identity-layer failure adds an
    // entry through this path.
    const auto logged = sink_->events("authError");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].parameters.contains("Backend.auth.signin"));
    EXPECT_EQ(logged[0].parameters["localizedDescription"], "offline");

    // The failed sign-in left the earlier user in place, so syncing now reaches the account.
    EXPECT_EQ(AuthManager::currentUser()->uid, "uid-anna");
    AuthManager::syncWorkouts();
    EXPECT_EQ(account_->syncs, 1);
}

TEST_F(BackendSignInTest, EachFailingStepIsLoggedUnderItsOwnKey) {
    // arrange changes the fresh fake before the report; key and value are the expected log pair;
    // errorHandedOn says whether the completion receives an error.
    struct Case {
        const char* what;
        std::function<void(FakeAccount&)> arrange;
        GameCenterAuthResult result;
        const char* key;
        const char* value;
        const char* description;
        bool errorHandedOn;
    };
    // The middle case logs "missing" and "unknown" yet hands no error to the completion, unlike
    // the two cases that carry a real error.
    const std::vector<Case> cases = {
        {"the credential's store fails",
         [](FakeAccount& a) { a.credentialError = core::Error::make("Keyring", 2, "The keyring is locked"); },
         GameCenterAuthResult::success(true), "Backend.getCrediential", "Keyring 2", "The keyring is locked", true},
        {"no credential and no error", [](FakeAccount& a) { a.credential.reset(); },
         GameCenterAuthResult::success(false), "Backend.getCrediential", "Backend.getCrediential missing", "unknown",
         false},
        {"the backend refuses the sign-in",
         [](FakeAccount& a) { a.nextError = core::Error::make("BackendFunctions", 16, "wrong secret"); },
         GameCenterAuthResult::success(true), "Backend.auth.signin", "BackendFunctions 16", "wrong secret", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh fake holding a prior user and reinstalls it, and the sink and
        // outcomes are cleared, so nothing carries over between cases.
        account_ = std::make_shared<FakeAccount>();
        account_->user = BackendUser{"uid-kept"};
        AuthManager::install(account_);
        c.arrange(*account_);
        sink_->clear();
        outcomes_.clear();
        report(c.result);

        ASSERT_EQ(outcomes_.size(), 1u);
        EXPECT_EQ(outcomes_[0].error.has_value(), c.errorHandedOn);
        // The user of an earlier sign-in is handed on with the failure.
        ASSERT_TRUE(outcomes_[0].user);
        EXPECT_EQ(outcomes_[0].user->uid, "uid-kept");
        EXPECT_EQ(account_->uploads, 0) << "no totals without a sign-in";
        const auto logged = sink_->events("authError");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].parameters, (nlohmann::json{{c.key, c.value}, {"localizedDescription", c.description}}));
    }
}

TEST_F(BackendSignInTest, ASecondSignInAfterAFailedOneRunsTheWholeFlowAndSendsTheTotals) {
    // The launch's sign-in finds the backend down; the board's sign-in button runs it all again.
    account_->nextError = core::Error::make("BackendFunctions", 14, "Connection refused");
    // The first report fails at the backend and uploads nothing.
    report(GameCenterAuthResult::success(false));
    EXPECT_EQ(account_->uploads, 0);
    account_->nextError.reset();
    report(GameCenterAuthResult::success(false));
    // Two credential requests and two sign-ins show the retry runs the whole flow again, not only
    // the failed step.
    EXPECT_EQ(account_->credentialRequests, 2);
    EXPECT_EQ(account_->signIns, 2);
    EXPECT_EQ(account_->uploads, 1);
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_FALSE(outcomes_[1].error);
}

TEST_F(BackendSignInTest, TheIdentityLayersReportsKeepItsLastErrorAndLogIt) {
    // Each handleAuthentication call reports through the completion, keeps the last error it was
    // given, and logs that error under GameCenterError.
    GCHelper helper;
    std::vector<GameCenterAuthResult> reports;
    const auto completion = [&](const GameCenterAuthResult& result) { reports.push_back(result); };
    helper.handleAuthentication(core::Error::make("Identity", 4, "No session"), false, completion);
    ASSERT_TRUE(helper.error());
    // An authenticated report with no error replaces the stored error.
    helper.handleAuthentication(std::nullopt, true, completion);
    EXPECT_FALSE(helper.error()) << "a later report without an error clears it";

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].failure, GameCenterAuthResult::Failure::wrappedAuthenticatieHandler);
    ASSERT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].error->domain, "Identity");
    EXPECT_TRUE(reports[1].isSuccess());
    EXPECT_TRUE(reports[1].authenticated);
    const auto logged = sink_->events("authError");
    ASSERT_EQ(logged.size(), 1u);
    // The value is the error's domain and code, here Identity and 4 giving "Identity 4".
    EXPECT_EQ(logged[0].parameters,
              (nlohmann::json{{"GameCenterError", "Identity 4"}, {"localizedDescription", "No session"}}));
}

}  // namespace
