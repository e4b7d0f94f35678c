// The heavy calls' lane on its own: at most its threads run at once, new calls wait up to the queue's bound and are
// refused past it, each account and each address has a share of calls under way past which its calls are refused,
// callers with calls waiting are served in turn, the next page of a call under way is never refused and goes
// before new calls (unless its caller would then run on every thread), the memory hook runs on a lane thread once
// the last call has ended and the lane has been quiet for a while, a lane that stops runs what it holds and takes
// nothing more, and whichever way a call ends, every count the lane keeps for it goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HeavyLane.h"

namespace backend {
namespace {

// A guard against a wait that never ends (a fault of the lane), not a bound on its speed.
constexpr auto kGuard = std::chrono::seconds(60);

// Jobs that say when they start and run until the test opens the gate; what started, in order, and on which thread.
// A new call's job is handed its place and gives it back as it returns, unless it keeps it (`keeping`) for the test
// to take, as the HTTP layer keeps it until the call's reply has gone.
class Jobs {
public:
    // A job for a page (`follow`) or a new call (`admit`), whose place goes back as it returns.
    auto job(std::string name, bool held) {
        return [this, name = std::move(name), held](auto&&...) { run(name, held); };
    }
    std::function<void(HeavyLane::Place)> keeping(std::string name) {
        return [this, name = std::move(name)](HeavyLane::Place place) {
            {
                std::lock_guard lock(mutex_);
                places_[name] = std::move(place);
            }
            run(name, false);
        };
    }
    // The place a `keeping` job kept (empty if it has not run).
    HeavyLane::Place take(const std::string& name) {
        std::lock_guard lock(mutex_);
        return std::move(places_[name]);
    }
    [[nodiscard]] bool awaitStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return started_.size() >= count; });
    }
    [[nodiscard]] bool awaitFinished(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return finished_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void run(const std::string& name, bool held) {
        std::unique_lock lock(mutex_);
        started_.push_back(name);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        if (held) changed_.wait(lock, [this] { return open_; });
        ++finished_;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, HeavyLane::Place> places_;
    std::vector<std::string> started_;
    std::vector<std::thread::id> threads_;
    std::size_t finished_ = 0;
    bool open_ = false;
};

// Each call of its own caller: no share is reached.
HeavyLane::Caller alone(const std::string& name) { return {name, name}; }

TEST(HeavyLane, RunsAFewAtOnceQueuesInOrderAndRefusesPastItsQueue) {
    struct Case {
        int threads;
        std::size_t waiting;
    };
    for (const auto& [threads, waiting] : {Case{1, 0}, Case{1, 3}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(waiting) + " waiting");
        Jobs jobs;
        HeavyLane lane(threads, waiting);
        for (int i = 0; i < threads; ++i) {
            const std::string name = "running " + std::to_string(i);
            ASSERT_TRUE(lane.admit(alone(name), jobs.job(name, true)));
        }
        ASSERT_TRUE(jobs.awaitStarted(static_cast<std::size_t>(threads)));
        for (std::size_t i = 0; i < waiting; ++i) {
            const std::string name = "new " + std::to_string(i);
            ASSERT_TRUE(lane.admit(alone(name), jobs.job(name, false)));
        }
        // The lane is full: one more new call of a caller with one waiting (as many as any) is refused, the next
        // page of a call under way is not.
        EXPECT_FALSE(lane.admit(alone(waiting > 0 ? "new 0" : "refused"), jobs.job("refused", false)));
        ASSERT_TRUE(lane.follow(alone("running 0"), jobs.job("next page", false)));
        EXPECT_EQ(jobs.started().size(), static_cast<std::size_t>(threads)) << "only the lane's threads run";

        jobs.open();
        const std::size_t all = static_cast<std::size_t>(threads) + waiting + 1;
        ASSERT_TRUE(jobs.awaitFinished(all));
        const auto started = jobs.started();
        ASSERT_EQ(started.size(), all);
        if (threads == 1) {
            // One thread shows the order: the page first, then the new calls as they came.
            std::vector<std::string> expected{"running 0", "next page"};
            for (std::size_t i = 0; i < waiting; ++i) expected.push_back("new " + std::to_string(i));
            EXPECT_EQ(started, expected);
        }
        // Room again once the lane's threads are free (a job that has said it finished may not have returned).
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        EXPECT_TRUE(lane.admit(alone("after"), jobs.job("after", false)));
        ASSERT_TRUE(jobs.awaitFinished(all + 1));
    }
}

// A call named account@address or account@address/network.
HeavyLane::Caller callerOf(const std::string& call) {
    const auto at = call.find('@');
    const auto slash = call.find('/', at);
    return {call.substr(0, at), call.substr(at + 1, slash == std::string::npos ? std::string::npos : slash - at - 1),
            slash == std::string::npos ? std::string() : call.substr(slash + 1)};
}

// One thread, held by a call of its own while the calls of a case arrive (and some end); then the order the lane
// served the admitted ones in. Calls are named account@address or account@address/network.
TEST(HeavyLane, EachCallerHasAShareAndCallersAreServedInTurn) {
    struct Step {
        std::string call;
        bool admitted;
    };
    struct Case {
        const char* name;
        HeavyLane::Shares shares;
        std::vector<Step> steps;
        std::vector<std::string> served;
    };
    const std::vector<Case> cases{
        {"an account past its share is refused from every address, and another account goes before its second call",
         {2, 0},
         {{"flood@a", true}, {"flood@b", true}, {"flood@c", false}, {"flood@a", false}, {"anna@d", true}},
         {"flood@a", "anna@d", "flood@b"}},
        {"an address past its share is refused whatever the account",
         {0, 2},
         {{"f1@a", true}, {"f2@a", true}, {"f3@a", false}, {"anna@a", false}, {"f3@b", true}},
         {"f1@a", "f2@a", "f3@b"}},
        {"callers with calls waiting are served one call each in turn, not in the order the calls came",
         {0, 0},
         {{"flood@a", true}, {"flood@b", true}, {"flood@c", true}, {"anna@d", true}, {"anna@d", true}, {"ben@e", true}},
         {"flood@a", "anna@d", "ben@e", "flood@b", "anna@d", "flood@c"}},
        {"a network (an IPv6 /48) past its share is refused from any of its addresses, and others are not",
         {0, 0, 2},
         {{"f1@a/n", true}, {"f2@b/n", true}, {"f3@c/n", false}, {"f3@c/m", true}, {"anna@d", true}},
         {"f1@a/n", "f2@b/n", "f3@c/m", "anna@d"}},
        {"the default shares: two per account, four per address",
         {},
         {{"f1@a", true},
          {"f1@b", true},
          {"f1@c", false},
          {"f2@a", true},
          {"f3@a", true},
          {"f4@a", true},
          {"f5@a", false},
          {"f5@b", true}},
         {"f1@a", "f2@a", "f3@a", "f4@a", "f5@b", "f1@b"}},
    };
    for (const auto& [name, shares, steps, served] : cases) {
        SCOPED_TRACE(name);
        Jobs jobs;
        HeavyLane lane(1, 100, shares);
        ASSERT_TRUE(lane.admit({"holder", "h"}, jobs.job("holder", true)));
        ASSERT_TRUE(jobs.awaitStarted(1));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = steps[i];
            const HeavyLane::Caller caller = callerOf(step.call);
            EXPECT_EQ(lane.admit(caller, jobs.job(step.call, false)), step.admitted)
                << "step " << i << ": " << step.call;
        }
        jobs.open();
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        std::vector<std::string> expected{"holder"};
        expected.insert(expected.end(), served.begin(), served.end());
        EXPECT_EQ(jobs.started(), expected);
    }
}

// One thread, held, and a waiting room of four (or none): when it is full, the call refused is the newest of the
// account with the most waiting, the new call counted as its account's; an account with nothing waiting is never
// the one. Each step says whether the new call is admitted and which waiting call, if any, it displaced (whose
// `refused` runs, and whose job never does), as `wouldRefuse` foretold; then the order the lane served the rest in.
TEST(HeavyLane, AFullWaitingRoomRefusesTheNewestCallOfTheAccountWithTheMostWaiting) {
    struct Step {
        std::string call;  // account@address, named account#n for its n-th call in `served` and `displaced`
        bool admitted;
        std::string displaced;
    };
    struct Case {
        const char* name;
        std::size_t waiting;
        std::vector<Step> steps;
        std::vector<std::string> served;
    };
    const std::vector<Case> cases{
        {"an account with nothing waiting takes the place of the newest call of the account with the most",
         4,
         {{"f@a", true}, {"f@a", true}, {"g@b", true}, {"f@a", true}, {"anna@c", true, "f#3"}},
         {"f#1", "g#1", "anna#1", "f#2"}},
        {"of accounts with as many waiting, the one whose newest call came last gives its place",
         4,
         {{"f@a", true}, {"g@b", true}, {"f@a", true}, {"g@b", true}, {"anna@c", true, "g#2"}},
         {"f#1", "g#1", "anna#1", "f#2"}},
        {"an account that would then have the most waiting is refused itself",
         4,
         {{"f@a", true},
          {"f@a", true},
          {"g@b", true},
          {"g@b", true},
          {"g@b", false},
          {"anna@c", true, "g#2"},
          {"anna@c", false}},
         {"f#1", "g#1", "anna#1", "f#2"}},
        {"an account with two fewer waiting than the most takes a place too",
         4,
         {{"f@a", true}, {"f@a", true}, {"f@a", true}, {"g@b", true}, {"g@b", true, "f#3"}},
         {"f#1", "g#1", "f#2", "g#2"}},
        {"among accounts with one call waiting each, a newcomer still gets in",
         4,
         {{"a@a", true}, {"b@b", true}, {"c@c", true}, {"d@d", true}, {"anna@e", true, "d#1"}},
         {"a#1", "b#1", "c#1", "anna#1"}},
        {"without a waiting room every new call is refused while the thread is taken", 0, {{"anna@c", false}}, {}},
    };
    for (const auto& [name, waiting, steps, served] : cases) {
        SCOPED_TRACE(name);
        Jobs jobs;
        std::vector<std::string> displaced;  // only the admitting thread writes it
        HeavyLane lane(1, waiting, {0, 0, 0});
        ASSERT_TRUE(lane.admit({"holder", "h"}, jobs.job("holder", true)));
        ASSERT_TRUE(jobs.awaitStarted(1));
        std::map<std::string, int> made;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = steps[i];
            const HeavyLane::Caller caller = callerOf(step.call);
            const std::string call = caller.account + "#" + std::to_string(++made[caller.account]);
            const std::size_t before = displaced.size();
            EXPECT_EQ(lane.wouldRefuse(caller), !step.admitted) << "step " << i << ": " << call;
            EXPECT_EQ(lane.admit(caller, jobs.job(call, false), [&displaced, call] { displaced.push_back(call); }),
                      step.admitted)
                << "step " << i << ": " << call;
            if (step.displaced.empty()) {
                EXPECT_EQ(displaced.size(), before) << "step " << i << ": " << call;
            } else {
                ASSERT_EQ(displaced.size(), before + 1) << "step " << i << ": " << call;
                EXPECT_EQ(displaced.back(), step.displaced) << "step " << i << ": " << call;
            }
        }
        jobs.open();
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        std::vector<std::string> expected{"holder"};
        expected.insert(expected.end(), served.begin(), served.end());
        EXPECT_EQ(jobs.started(), expected);
    }
}

// A displaced call gives its places back: its account, its address and its network may make a call again.
TEST(HeavyLane, ADisplacedCallGivesItsPlacesBack) {
    Jobs jobs;
    HeavyLane lane(1, 1, {1, 1, 1});
    ASSERT_TRUE(lane.admit({"holder", "h"}, jobs.job("holder", true)));
    ASSERT_TRUE(jobs.awaitStarted(1));
    ASSERT_TRUE(lane.admit({"f", "a", "n"}, jobs.job("f", false)));
    EXPECT_TRUE(lane.wouldRefuse({"f", "b", "m"}));
    EXPECT_TRUE(lane.wouldRefuse({"g", "a", "m"}));
    EXPECT_TRUE(lane.wouldRefuse({"g", "b", "n"}));
    ASSERT_TRUE(lane.admit({"anna", "c"}, jobs.job("anna", false)));
    EXPECT_FALSE(lane.wouldRefuse({"f", "b", "m"})) << "f's call gave its places back";
    EXPECT_FALSE(lane.wouldRefuse({"g", "a", "n"}));
    jobs.open();
    ASSERT_TRUE(lane.awaitQuiet(kGuard));
    EXPECT_EQ(jobs.started(), (std::vector<std::string>{"holder", "anna"}));
}

// Two threads: a caller whose first call (or page) runs has its next call or page wait, so that another caller's
// call takes the other thread at once rather than waiting behind two of the flood's. A share turned off says
// nothing of who runs where (behind a load balancer every caller has its address).
TEST(HeavyLane, NoAccountOrAddressRunsOnEveryThread) {
    struct Case {
        const char* name;
        HeavyLane::Shares shares;
        HeavyLane::Caller first, second, other;
        bool secondIsPage;  // the next page of one of the flood's downloads, queued before the other's call
        std::vector<std::string> order;
    };
    const std::vector<std::string> otherSecond{"first", "other", "second"};
    const std::vector<std::string> inTheirOrder{"first", "second", "other"};
    const Case cases[] = {
        {"one account from two addresses", {9, 9}, {"flood", "a"}, {"flood", "b"}, {"anna", "c"}, false, otherSecond},
        {"two accounts from one address", {9, 9}, {"f1", "a"}, {"f2", "a"}, {"anna", "c"}, false, otherSecond},
        {"a page of the account's other download",
         {9, 9},
         {"flood", "a"},
         {"flood", "b"},
         {"anna", "c"},
         true,
         otherSecond},
        {"a page of the address's other account", {9, 9}, {"f1", "a"}, {"f2", "a"}, {"anna", "c"}, true, otherSecond},
        {"two accounts from two addresses of one network",
         {9, 9, 9},
         {"f1", "a", "n"},
         {"f2", "b", "n"},
         {"anna", "c", "m"},
         false,
         otherSecond},
        {"one address without an address share", {9, 0}, {"f1", "a"}, {"f2", "a"}, {"anna", "a"}, false, inTheirOrder},
        {"one account without an account share",
         {0, 9},
         {"flood", "a"},
         {"flood", "b"},
         {"flood", "c"},
         true,
         inTheirOrder},
    };
    for (const auto& [name, shares, first, second, other, secondIsPage, order] : cases) {
        SCOPED_TRACE(name);
        Jobs jobs;
        HeavyLane lane(2, 100, shares);
        ASSERT_TRUE(lane.admit(first, jobs.job("first", true)));
        ASSERT_TRUE(jobs.awaitStarted(1));
        ASSERT_TRUE(secondIsPage ? lane.follow(second, jobs.job("second", true))
                                 : lane.admit(second, jobs.job("second", true)));
        ASSERT_TRUE(lane.admit(other, jobs.job("other", true)));
        ASSERT_TRUE(jobs.awaitStarted(2));
        EXPECT_EQ(jobs.started(), std::vector<std::string>(order.begin(), order.begin() + 2));
        jobs.open();
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        EXPECT_EQ(jobs.started(), order);
    }
}

// The memory a burst freed goes back on the lane's thread once the last call under way has ended and the lane has
// been quiet for its delay, not on the thread that ended it (an HTTP event loop) and not while a call is under way.
TEST(HeavyLane, TheIdleHookRunsOnALaneThreadOnceTheLastCallHasEnded) {
    for (const auto quiet : {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}) {
        SCOPED_TRACE(std::to_string(quiet.count()) + " ms of quiet first");
        std::mutex mutex;
        std::vector<std::thread::id> hookThreads;
        Jobs jobs;
        HeavyLane lane(
            1, 4, {},
            [&] {
                std::lock_guard lock(mutex);
                hookThreads.push_back(std::this_thread::get_id());
            },
            quiet);
        ASSERT_TRUE(lane.admit(alone("first"), jobs.keeping("first")));
        ASSERT_TRUE(lane.admit(alone("second"), jobs.keeping("second")));
        ASSERT_TRUE(jobs.awaitFinished(2));
        ASSERT_TRUE(lane.awaitQuiet(kGuard));

        jobs.take("first").release();
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(hookThreads.empty()) << "a call is still under way";
        }
        jobs.take("second").release();
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        std::lock_guard lock(mutex);
        ASSERT_EQ(hookThreads.size(), 1u);
        EXPECT_NE(hookThreads.front(), std::this_thread::get_id());
        EXPECT_EQ(hookThreads.front(), jobs.threads().front()) << "the lane's one thread";
    }
}

// Before the quiet has lasted its time the hook waits, and a call that comes meanwhile puts it off; a lane that
// stops drops it.
TEST(HeavyLane, TheIdleHookWaitsForTheQuietToLast) {
    int hooks = 0;
    {
        Jobs jobs;
        HeavyLane lane(
            1, 4, {}, [&] { ++hooks; }, std::chrono::hours(1));
        ASSERT_TRUE(lane.admit(alone("first"), jobs.keeping("first")));
        ASSERT_TRUE(jobs.awaitFinished(1));
        jobs.take("first").release();
        EXPECT_FALSE(lane.awaitQuiet(std::chrono::seconds(0))) << "the hook is due in an hour";
        ASSERT_TRUE(lane.admit(alone("second"), jobs.keeping("second")));
        ASSERT_TRUE(jobs.awaitFinished(2));
        EXPECT_TRUE(lane.awaitQuiet(kGuard)) << "the new call put the hook off";
        jobs.take("second").release();
        EXPECT_FALSE(lane.awaitQuiet(std::chrono::seconds(0))) << "due an hour after the second call";
    }
    EXPECT_EQ(hooks, 0);
}

TEST(HeavyLane, AStoppingLaneRunsWhatItHoldsAndTakesNothingMore) {
    Jobs jobs;
    HeavyLane lane(1, 4);
    ASSERT_TRUE(lane.admit(alone("running"), jobs.job("running", true)));
    ASSERT_TRUE(jobs.awaitStarted(1));
    ASSERT_TRUE(lane.admit(alone("waiting"), jobs.job("waiting", false)));
    ASSERT_TRUE(lane.follow(alone("running"), jobs.job("page", false)));
    jobs.open();
    lane.stop();
    EXPECT_EQ(jobs.started(), (std::vector<std::string>{"running", "page", "waiting"}));
    EXPECT_FALSE(lane.admit(alone("late"), jobs.job("late", false)));
    EXPECT_FALSE(lane.follow(alone("running"), jobs.job("late page", false)));
}

// Whichever way a call ends, every count the lane keeps for it goes back, once: the books read zero, and another call
// of its account, its address (an IPv6 /64) and its network (the /48), each with a share of one, gets in. The HTTP
// layer keeps a call's place with its exchange, then with the stream that sends its reply, so a reply sent whole, a
// stream that ends, a client gone (mid-stream, or past its deadline) and a server stopping each give the place back
// by letting it go; a call held at its head has no place yet.
TEST(HeavyLane, EveryWayACallEndsGivesEachCountBack) {
    const HeavyLane::Caller six{"f", "2001:db8:1:2::/64", "2001:db8:1::/48"};
    const HeavyLane::Caller neighbour{"g", "2001:db8:1:2::/64", "2001:db8:1::/48"};
    struct Case {
        const char* path;
        HeavyLane::Shares shares;
        std::function<void(HeavyLane&, Jobs&)> calls;
    };
    const Case cases[] = {
        {"a reply sent whole",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit(six, jobs.keeping("call")));
             ASSERT_TRUE(jobs.awaitFinished(1));
             HeavyLane::Place place = jobs.take("call");
             const auto left = lane.books().left();
             EXPECT_NE(std::find(left.begin(), left.end(), "byNetwork[2001:db8:1::/48] = 1"), left.end());
             EXPECT_TRUE(lane.wouldRefuse(neighbour)) << "its address's and network's shares are taken";
             place.release();
             place.release();  // once only
         }},
        {"a streamed reply whose pages run on the lane, then end",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit(six, jobs.keeping("call")));
             ASSERT_TRUE(jobs.awaitFinished(1));
             auto stream = std::make_shared<HeavyLane::Place>(jobs.take("call"));
             ASSERT_TRUE(lane.follow(stream->caller(), jobs.job("page 2", false)));
             ASSERT_TRUE(lane.follow(stream->caller(), jobs.job("page 3", false)));
             ASSERT_TRUE(jobs.awaitFinished(3));
             stream->release();
         }},
        {"a client gone mid-stream: the stream goes with its last page",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit(six, jobs.keeping("call")));
             ASSERT_TRUE(jobs.awaitFinished(1));
             auto stream = std::make_shared<HeavyLane::Place>(jobs.take("call"));
             ASSERT_TRUE(lane.follow(stream->caller(), [stream] {}));
             stream.reset();
         }},
        {"a call refused for its share, beside one under way",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit(six, jobs.keeping("call")));
             ASSERT_TRUE(jobs.awaitFinished(1));
             EXPECT_FALSE(lane.admit(neighbour, jobs.job("refused", false)));
             jobs.take("call");
         }},
        {"a call displaced from the waiting room",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit({"holder", "h"}, jobs.job("holder", true)));
             ASSERT_TRUE(jobs.awaitStarted(1));
             bool refused = false;
             ASSERT_TRUE(lane.admit(six, jobs.job("six", false), [&] { refused = true; }));
             ASSERT_TRUE(lane.admit({"anna", "a"}, jobs.job("anna", false)));
             EXPECT_TRUE(refused);
             EXPECT_FALSE(lane.wouldRefuse(neighbour)) << "the displaced call's places are back while others wait";
             jobs.open();
         }},
        {"a call whose job throws",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs&) {
             ASSERT_TRUE(lane.admit(six, [](HeavyLane::Place) { throw std::runtime_error("the database failed"); }));
         }},
        {"a lane that stops with a call waiting, whose reply then ends",
         {1, 1, 1},
         [&](HeavyLane& lane, Jobs& jobs) {
             ASSERT_TRUE(lane.admit({"holder", "h"}, jobs.job("holder", true)));
             ASSERT_TRUE(jobs.awaitStarted(1));
             ASSERT_TRUE(lane.admit(six, jobs.keeping("call")));
             jobs.open();
             lane.stop();
             jobs.take("call");
         }},
        {"forty downloads of two pages, one at a time, from /64s of one /48",
         {},
         [&](HeavyLane& lane, Jobs& jobs) {
             for (int i = 0; i < 40; ++i) {
                 const std::string name = "call " + std::to_string(i);
                 ASSERT_TRUE(lane.admit(
                     {"f" + std::to_string(i % 3), "2001:db8:1:" + std::to_string(i) + "::/64", "2001:db8:1::/48"},
                     jobs.keeping(name)))
                     << name;
                 ASSERT_TRUE(lane.awaitQuiet(kGuard));
                 HeavyLane::Place stream = jobs.take(name);
                 ASSERT_TRUE(lane.follow(stream.caller(), jobs.job(name + " page 2", false)));
                 ASSERT_TRUE(lane.awaitQuiet(kGuard));
             }
         }},
    };
    for (const auto& [path, shares, calls] : cases) {
        SCOPED_TRACE(path);
        Jobs jobs;
        HeavyLane lane(1, 1, shares);
        calls(lane, jobs);
        ASSERT_TRUE(lane.awaitQuiet(kGuard));
        EXPECT_EQ(lane.books().left(), std::vector<std::string>{});
        EXPECT_FALSE(lane.wouldRefuse(neighbour));
    }
}

}  // namespace
}  // namespace backend
