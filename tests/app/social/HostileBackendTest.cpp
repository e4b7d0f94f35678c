// The client against a server that answers with what no sound server sends: a page of 100,000 players, a
// valid reply of a gibibyte, a name of ten megabytes, a reply that never ends. A fake server on loopback sends
// each; the call must end in an error (what the board shows as its error cell) while the main thread keeps
// turning (the server holds each body until the main thread's event loop has turned) and the memory stays
// bounded. The times are printed for the record, not judged.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "HostileServer.h"
#include "ServerReplies.h"
#include "TestEnvironment.h"
#include "cloud/HostedBackend.h"
#include "dispatch/Clock.h"
#include "social/BackendLeaderboard.h"
#include "social/LeaderboardRecords.h"

namespace {

using nlohmann::json;
using plimset::test::Hostile;
using plimset::test::HostileServer;
using plimset::test::pageText;
using plimset::test::peakMemoryKiB;
using plimset::test::whole;

// What one call against a hostile reply came to.
struct Outcome {
    std::optional<social::GlobalLeaderboardModel> page;
    qint64 milliseconds = 0;
    qint64 longestStallMilliseconds = 0;
    long peakGrowthKiB = 0;
};

class HostileBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        const cloud::LocalPlayer player{"P:h", "T:h", "H"};
        backend_ = std::make_shared<cloud::HostedBackend>(server_.address(), player, folder_.path());
        // The board's page call; it never reaches the workout store.
        leaderboard_ =
            std::make_shared<social::BackendLeaderboard>(backend_, social::WorkoutStore(), player, [] { return true; });
    }

    // One call, waited for on the event loop in steps of 2 ms, each counted for the server's hold; the longest
    // step, in the main thread's own running time, is printed.
    Outcome callAgainst(const Hostile& reply) {
        server_.answerWith(reply);
        Outcome outcome;
        plimset::test::resetPeakMemory();
        const long peakBefore = peakMemoryKiB();
        bool done = false;
        leaderboard_->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25,
                                             [&](std::optional<social::GlobalLeaderboardModel> page) {
                                                 outcome.page = std::move(page);
                                                 done = true;
                                             });
        QElapsedTimer total;
        total.start();
        // After 300 s of real time the wait gives up: a guard against a wait that would never end.
        while (!done && total.elapsed() < 300'000) {
            const long long stepStarted = plimset::test::threadRunningMilliseconds();
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
            dispatch::drain();
            turns_.turned();
            outcome.longestStallMilliseconds =
                std::max(outcome.longestStallMilliseconds, plimset::test::threadRunningMilliseconds() - stepStarted);
        }
        outcome.milliseconds = total.elapsed();
        outcome.peakGrowthKiB = peakMemoryKiB() - peakBefore;
        EXPECT_TRUE(done);
        return outcome;
    }

    plimset::test::TemporaryFolder folder_{"plimset-hostile"};
    HostileServer server_;
    plimset::test::MainThreadTurns turns_{server_};
    std::shared_ptr<cloud::HostedBackend> backend_;
    std::shared_ptr<social::BackendLeaderboard> leaderboard_;
};

// Calls against each reply; the figures are printed for the record.
void expectBounded(const std::vector<Hostile>& replies, const std::function<Outcome(const Hostile&)>& call,
                   plimset::test::MainThreadTurns& turns) {
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.what);
        const Outcome outcome = call(reply);
        std::printf("[hostile reply] %s: %lld ms, longest stall %lld ms, peak memory growth %ld KiB\n", reply.what,
                    static_cast<long long>(outcome.milliseconds),
                    static_cast<long long>(outcome.longestStallMilliseconds), outcome.peakGrowthKiB);
        // No page: the board shows its error cell; the main thread kept turning while the reply came.
        EXPECT_FALSE(outcome.page);
        EXPECT_EQ(turns.stoodStill(), 0) << "the main thread stood still while a reply was under way";
        EXPECT_LT(outcome.peakGrowthKiB, plimset::test::kHostileGrowthBoundKiB);
    }
}

TEST_F(HostileBackendTest, EveryHostileReplyEndsInAnErrorWithTheMainThreadTurningWithinBoundedMemory) {
    expectBounded(
        plimset::test::hostileRepliesWithLength(), [this](const Hostile& reply) { return callAgainst(reply); }, turns_);
}

// A reply without a length, sent at loopback speed, is ended as it passes the limit: nothing reads ahead of it.
TEST_F(HostileBackendTest, ChunkedRepliesWithoutLengthAreBoundedToo) {
    expectBounded(
        plimset::test::hostileRepliesWithoutLength(), [this](const Hostile& reply) { return callAgainst(reply); },
        turns_);
}

// A server that sends its headers and then nothing: the call fails once the time-out passes on the dispatch clock,
// and not before.
TEST_F(HostileBackendTest, ASilentReplyEndsAtTheTimeOut) {
    server_.answerWith(plimset::test::silentReply());
    std::optional<std::optional<social::GlobalLeaderboardModel>> answer;
    leaderboard_->fetchGlobalLeaderboard("", social::LeaderboardTimeScope::weekly, 25,
                                         [&](std::optional<social::GlobalLeaderboardModel> page) { answer = page; });
    plimset::test::waitFor([&] { return server_.callsSeen() == 1; });
    dispatch::manualClock().advance(cloud::HostedBackend::kRequestTimeoutSeconds - 1);
    dispatch::drain();
    EXPECT_FALSE(answer);
    dispatch::manualClock().advance(1);
    plimset::test::waitFor([&] { return answer.has_value(); });
    EXPECT_FALSE(*answer);
}

TEST_F(HostileBackendTest, PagesAndNamesWithinTheReplyLimitAreStillBounded) {
    // Under the byte limit, a page of more players than a page holds is no page, and a long name whose
    // direction overrides would turn it around is read as the server keeps names.
    const auto page = [&](const std::string& text) {
        return callAgainst(whole("page", json{{"result", text}}.dump())).page;
    };
    EXPECT_FALSE(page(pageText(101, "p")));
    const auto hundred = page(pageText(100, "p"));
    ASSERT_TRUE(hundred);
    EXPECT_EQ(hundred->scores.size(), 100u);

    const auto named = page(pageText(1,
                                     "a\xE2\x80\xAE"
                                     "evil\xE2\x80\xAC" +
                                         std::string(1'000'000, 'x')));
    ASSERT_TRUE(named);
    ASSERT_EQ(named->scores.size(), 1u);
    EXPECT_EQ(named->scores[0].displayName, "aevil" + std::string(59, 'x'));
}

}  // namespace
