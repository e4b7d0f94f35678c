// The watch link over a session the test drives: the wire types of each message, holding back until
// activation (four at most, in order), the flush, one retry a second later, the application context, and the
// watch's end of the workout.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "health/WatchLink.h"
#include "ports/WatchSummaryInfo.h"

namespace {

using health::WatchLink;
using watch::ActivationState;
using watch::Dictionary;
using watch::Value;

// Renders a dictionary as compact tagged JSON, the form every expectation here compares against;
// dates appear as $date objects and data as $data objects.
std::string text(const Dictionary& dictionary) { return Value(dictionary).taggedJson().dump(); }

// A session whose activation the test completes, recording what is sent.
class FakeSession final : public watch::Session {
public:
    // Atomic because the link may read the state and the counters from its own queues.
    ActivationState activationState() const override { return state.load(); }
    void setDelegate(std::weak_ptr<watch::SessionDelegate> d) override { delegate = std::move(d); }
    void activate() override { ++activations; }
    // Records the message first, then runs onSend, then fails the send if asked to. This order
    // lets onSend change the state after the first message but before the link sends the next one.
    void sendMessage(Dictionary message, std::function<void(const core::Error&)> errorHandler) override {
        {
            std::lock_guard lock(mutex);
            sent.push_back(text(message));
        }
        if (onSend) onSend();
        // The error handler runs synchronously, from inside sendMessage.
        if (failSends) errorHandler(core::Error::make("watch.session", 2, "not reachable"));
    }
    core::Result<void> updateApplicationContext(Dictionary context) override {
        std::lock_guard lock(mutex);
        contexts.push_back(text(context));
        // Always succeeds; the tests only check which contexts were passed.
        return {};
    }

    // The session reports the activated state to its delegate.
    void completeActivation() {
        // The state is set before the delegate is told, so the link sees activated if it asks
        // during the callback. The drain runs whatever the link queued in response, so the flush
        // has finished when this returns.
        state = ActivationState::activated;
        if (auto d = delegate.lock()) d->activationDidComplete(*this, ActivationState::activated, std::nullopt);
        dispatch::drain();
    }
    std::vector<std::string> sentMessages() {
        std::lock_guard lock(mutex);
        return sent;
    }

    std::atomic<ActivationState> state{ActivationState::notActivated};
    std::atomic<int> activations{0};
    // Held weakly, so completeActivation does nothing once the link has been destroyed.
    std::weak_ptr<watch::SessionDelegate> delegate;
    std::atomic<bool> failSends{false};
    std::function<void()> onSend;
    std::mutex mutex;
    std::vector<std::string> sent;
    std::vector<std::string> contexts;
};

class WatchLinkTest : public ::testing::Test {
protected:
    // The members are initialised in declaration order, and link is declared last, so session,
    // center and reports already exist when the link is made with them. Errors passed to the link
    // are appended to reports by their description.
    WatchLinkTest()
        : link(WatchLink::make(
              session, [this](const core::Error& error) { reports.push_back(error.localizedDescription); },
              center.get())) {}

    // "0", "1", ... as sent by the workout screen, numbered so that the order shows.
    void sendCounts(int count) {
        // Count i is sent as [i, 0, 5]; the drain lets the link's queued sends run.
        for (int i = 1; i <= count; ++i) link->send(WatchNetwork::pushUpCounted, nlohmann::json::array({i, 0, 5}));
        dispatch::drain();
    }
    // For example, count(3) is {"2":[3,0,5]}, where 2 is the push-up count's wire type.
    static std::string count(int i) { return R"({"2":[)" + std::to_string(i) + ",0,5]}"; }

    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<core::NotificationCenter> center = core::NotificationCenter::make();
    std::vector<std::string> reports;
    std::shared_ptr<WatchLink> link;
};

TEST_F(WatchLinkTest, EachKindGoesOutInItsWireType) {
    const WatchSummaryInfo info{3, 15, 7, 20, core::Date::fromSecondsSince2001(60), 2};
    const std::vector<std::tuple<WatchNetwork, nlohmann::json, std::string>> cases = {
        {WatchNetwork::startButtonPressed, "", R"({"0":""})"},
        {WatchNetwork::workoutStartDate, 731340429.25, R"({"1":{"$date":731340429.25}})"},
        {WatchNetwork::pushUpCounted, nlohmann::json::array({12, 4, 1709647629}), R"({"2":[12,4,1709647629]})"},
        // The summary's JSON text, as data: {"workoutNumber":3,"pushUps":15,...}
        {WatchNetwork::workoutEnd, info.encode(),
         R"({"3":{"$data":"eyJ3b3Jrb3V0TnVtYmVyIjozLCJwdXNoVXBzIjoxNSwiY2Fsb3JpZXMiOjcsImJlc3RQdXNoVXBzIjoyMCwic3RhcnREYXRlIjo2MCwic2V0Q291bnQiOjJ9"}})"},
        {WatchNetwork::summaryClosed, "", R"({"5":""})"},
    };
    for (const auto& [kind, payload, expected] : cases) {
        // rawValue(kind) names the failing case.
        EXPECT_EQ(text(WatchLink::wireMessage(kind, payload)), expected) << rawValue(kind);
    }
}

// The start date is written as plain seconds since 2001, with fractions and negative values kept,
// not as a tagged $date.
TEST(WatchSummaryInfo, IsCompactJsonInFieldOrderWithTheStartInSecondsSince2001) {
    const std::vector<std::pair<double, std::string>> cases = {
        {60, R"({"workoutNumber":3,"pushUps":15,"calories":7,"bestPushUps":20,"startDate":60,"setCount":2})"},
        {60.5, R"({"workoutNumber":3,"pushUps":15,"calories":7,"bestPushUps":20,"startDate":60.5,"setCount":2})"},
        {-0.25, R"({"workoutNumber":3,"pushUps":15,"calories":7,"bestPushUps":20,"startDate":-0.25,"setCount":2})"},
    };
    for (const auto& [start, expected] : cases) {
        const WatchSummaryInfo info{3, 15, 7, 20, core::Date::fromSecondsSince2001(start), 2};
        EXPECT_EQ(info.encode(), expected) << start;
    }
}

TEST_F(WatchLinkTest, MessagesWaitForActivationFourAtMostAndLeaveInOrder) {
    // How many were sent before activation, and which arrive after it.
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1, {1}}, {2, {1, 2}}, {4, {1, 2, 3, 4}}, {5, {5}}, {9, {9}},
    };
    for (const auto& [sentBefore, delivered] : cases) {
        // A fresh session and link for each case, so held messages and activation counts do not
        // carry over between cases.
        auto caseSession = std::make_shared<FakeSession>();
        link = WatchLink::make(
            caseSession, [](const core::Error&) {}, center.get());
        session = caseSession;
        EXPECT_EQ(session->activations, 1) << "creation asks for activation";
        sendCounts(sentBefore);
        EXPECT_TRUE(session->sentMessages().empty()) << sentBefore;
        // Activation is requested once at creation and once more per held message, so four sends
        // make five requests.
        EXPECT_EQ(session->activations, 1 + sentBefore) << "each held-back message asks again";

        session->completeActivation();
        std::vector<std::string> expected;
        for (const int i : delivered) expected.push_back(count(i));
        EXPECT_EQ(session->sentMessages(), expected) << sentBefore;
        EXPECT_TRUE(link->heldBack().empty()) << sentBefore;
    }
}

TEST_F(WatchLinkTest, AMessageHeldBackAgainDuringTheFlushWaitsForTheNextActivation) {
    sendCounts(3);
    // The session leaves the activated state right after the first message goes out.
    session->onSend = [this] { session->state = ActivationState::inactive; };
    session->completeActivation();
    EXPECT_EQ(session->sentMessages(), std::vector<std::string>{count(1)});
    const auto held = link->heldBack();
    // The two unsent messages stay held in order; the first element of each one's data is its
    // count.
    ASSERT_EQ(held.size(), 2u) << "not dropped by the end of the flush";
    EXPECT_EQ(held[0].data[0], 2);
    EXPECT_EQ(held[1].data[0], 3);

    session->onSend = nullptr;
    session->completeActivation();
    // The next activation sends them after count 1, with nothing repeated.
    EXPECT_EQ(session->sentMessages(), (std::vector<std::string>{count(1), count(2), count(3)}));
}

TEST_F(WatchLinkTest, AMessageSentOnceActivatedNeverOvertakesTheHeldBackOnes) {
    sendCounts(2);
    // Activated, but the session has not told the link yet.
    session->state = ActivationState::activated;
    link->send(WatchNetwork::pushUpCounted, nlohmann::json::array({3, 0, 5}));
    dispatch::drain();
    // The link sees an activated session when it sends. It sends the two held messages first and
    // then the new one, so the order is 1, 2, 3.
    EXPECT_EQ(session->sentMessages(), (std::vector<std::string>{count(1), count(2), count(3)}));
    session->completeActivation();
    EXPECT_EQ(session->sentMessages().size(), 3u) << "the late report sends nothing twice";
}

TEST_F(WatchLinkTest, AFailedMessageIsTriedOnceMoreASecondLaterThenDropped) {
    // One failed attempt appears once among the sent messages and once among the reports.
    session->completeActivation();
    session->failSends = true;
    link->send(WatchNetwork::summaryClosed, "");
    dispatch::drain();
    EXPECT_EQ(session->sentMessages().size(), 1u);
    EXPECT_EQ(reports.size(), 1u);

    // The retry is due at exactly one second on the manual clock: 0.999 is not enough, and the
    // remaining 0.001 reaches it.
    dispatch::manualClock().advance(0.999);
    EXPECT_EQ(session->sentMessages().size(), 1u) << "not before a second";
    dispatch::manualClock().advance(0.001);
    EXPECT_EQ(session->sentMessages(), (std::vector<std::string>{R"({"5":""})", R"({"5":""})"}));
    EXPECT_EQ(reports.size(), 2u);

    // No third attempt is made, however far the clock runs.
    dispatch::manualClock().advance(10);
    EXPECT_EQ(session->sentMessages().size(), 2u) << "two attempts at most";
    EXPECT_EQ(reports.size(), 2u);

    // A link that is gone by the retry's turn retries nothing.
    link->send(WatchNetwork::startButtonPressed, "");
    dispatch::drain();
    link.reset();
    dispatch::manualClock().advance(2);
    EXPECT_EQ(session->sentMessages().size(), 3u);
}

TEST_F(WatchLinkTest, TheApplicationContextGoesOnlyToAnActivatedSession) {
    const auto date = core::Date::fromSecondsSince2001(731340429.5);
    // Sent before activation, this context is dropped rather than held back, and it requests no
    // activation.
    link->updateApplicationContext(3, date);
    dispatch::drain();
    session->completeActivation();
    EXPECT_TRUE(session->contexts.empty()) << "neither held back nor sent later";
    EXPECT_EQ(session->activations, 1) << "and no activation on its account";

    link->updateApplicationContext(12, date);
    dispatch::drain();
    // The context carries the count under pushUps and the date as a tagged $date.
    EXPECT_EQ(session->contexts, std::vector<std::string>{R"({"date":{"$date":731340429.5},"pushUps":12})"});
}

TEST_F(WatchLinkTest, OnlyTheWatchsEndMessagePostsTheEndOfTheWorkout) {
    std::vector<const void*> posted;
    const auto token = center->addObserver(WatchLink::watchDidEndWorkout, nullptr, nullptr,
                                           [&](const core::Notification& n) { posted.push_back(n.object); });
    // Any message that holds key 4 ends the workout, whatever its value and alongside other keys.
    // A key that only starts with 4, other keys, or an empty message do not.
    const std::vector<std::pair<Dictionary, bool>> cases = {
        {{{"4", Value("")}}, true},
        {{{"4", Value(watch::Array{Value(1)})}}, true},
        {{{"4", Value(true)}, {"2", Value(1)}}, true},
        {{{"2", Value(watch::Array{Value(1)})}}, false},
        {{{"5", Value("")}}, false},
        {{{"44", Value("")}}, false},
        {{}, false},
    };
    for (const auto& [message, ends] : cases) {
        posted.clear();
        link->didReceiveMessage(*session, message);
        // The notification's object is the link seen as ::Watch, so the pointer compared is that
        // base's address.
        EXPECT_EQ(posted,
                  ends ? std::vector<const void*>{static_cast<const ::Watch*>(link.get())} : std::vector<const void*>{})
            << text(message);
    }
    // Three of the cases carried key 4, so three receipts are counted and a fourth is not.
    EXPECT_TRUE(link->waitForReceived(WatchNetwork::watchEndWorkout, 3, 0)) << "counted for scripts";
    EXPECT_FALSE(link->waitForReceived(WatchNetwork::watchEndWorkout, 4, 0));
}

TEST_F(WatchLinkTest, ADeactivatedSessionIsAskedToActivateAgain) {
    session->completeActivation();
    const int before = session->activations;
    link->sessionDidDeactivate(*session);
    EXPECT_EQ(session->activations, before + 1);
}

}  // namespace
