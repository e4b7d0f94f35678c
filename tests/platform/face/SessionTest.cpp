/*
 * Tests face::Session playing a shared Recording against the manual dispatch clock. Log installs
 * the session's frame and lost handlers and writes each call as text, with its time counted from
 * the moment the Log was made. Each test can then compare what was seen, and when, through take().
 * The tests cover timed playback, pause and resume, stop and rewind, the synthetic frame rate,
 * deliver(), the process-wide configured source, and that handlers stop once the session is gone.
 * Clock steps of 0 are used to let samples due at the current time play.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "face/Session.h"

using namespace face;

namespace {

// What the handlers saw, in order: "d=<cm>@<seconds since start>" and "lost@<seconds>".
class Log {
public:
    // Made before session.start() in every test, so logged times count from the clock at start,
    // not from the recording's own times.
    explicit Log(Session& session) : start_(dispatch::Clock::current().uptime()) {
        session.setHandlers({[this, &session](const Frame& f) {
                                 // Frames must reach the handler on the session's own queue.
                                 EXPECT_TRUE(session.queue()->isCurrent());
                                 // Mean eye distance in metres × 100 / 2 gives centimetres, which
                                 // lround turns into a whole number such as 40.
                                 const float d = (f.eyes.left.length() + f.eyes.right.length()) * 50.0f;
                                 add("d=" + std::to_string(std::lround(d)) + "@" + time(f.timestamp));
                             },
                             [this] { add("lost@" + time(dispatch::Clock::current().uptime())); }});
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        // Takes the entries and leaves the list empty under the lock, so each check sees only what
        // came since the one before.
        return std::exchange(entries_, {});
    }

private:
    std::string time(double t) const {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", t - start_);
        return text;
    }
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    double start_;
    // Handlers add entries from the session's queue while the test thread calls take(), so both go
    // through this mutex.
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

std::shared_ptr<const Recording> replay(const char* text) {
    auto result = Recording::parseReplay(text);
    EXPECT_TRUE(result) << (result ? "" : result.error().localizedDescription);
    return std::make_shared<const Recording>(std::move(result).value());
}

using Entries = std::vector<std::string>;

}  // namespace

TEST(Session, PlaysSamplesAtTheirTimesOnTheClock) {
    // Playback is at the clock times 0, 0.5, 1.0 and 2.0 s after start.
    Session session(replay("0 distance 40\n0.5 distance 30\n1.0 lost\n2.0 distance 20\n"));
    Log log(session);
    session.start();
    // A step of 0 is enough to play the sample due at time 0.
    dispatch::manualClock().advance(0);
    EXPECT_EQ(log.take(), (Entries{"d=40@0.00"}));
    dispatch::manualClock().advance(0.4);
    EXPECT_EQ(log.take(), Entries{});
    dispatch::manualClock().advance(0.1);
    EXPECT_EQ(log.take(), (Entries{"d=30@0.50"}));
    dispatch::manualClock().advance(2.0);
    // the "lost" sample, the face coming back, then the end of the recording
    EXPECT_EQ(log.take(), (Entries{"lost@1.00", "d=20@2.00", "lost@2.00"}));
    // Reaching the end of the recording does not stop the session.
    EXPECT_TRUE(session.isRunning());
}

TEST(Session, PauseHoldsThePlaceAndStopRewinds) {
    Session session(replay("0 distance 40\n1 distance 30\n2 distance 20\n"));
    Log log(session);
    session.start();
    dispatch::manualClock().advance(1.0);
    EXPECT_EQ(log.take(), (Entries{"d=40@0.00", "d=30@1.00"}));
    session.pause();
    EXPECT_FALSE(session.isRunning());
    // Paused for 5 s: the recording's place does not move.
    dispatch::manualClock().advance(5.0);
    EXPECT_EQ(log.take(), Entries{});
    session.start();
    session.start();  // a second start while running changes nothing
    dispatch::manualClock().advance(1.0);
    // The sample at recording time 2 comes 1 s after resuming, at clock time 1 + 5 + 1 = 7. The
    // recording then ends, giving "lost" at the same time.
    EXPECT_EQ(log.take(), (Entries{"d=20@7.00", "lost@7.00"}));
    session.stop();
    session.start();
    dispatch::manualClock().advance(0);
    // stop() rewinds, so the first sample plays again as soon as the session restarts, still at
    // clock time 7.
    EXPECT_EQ(log.take(), (Entries{"d=40@7.00"}));
}

TEST(Session, SyntheticSourceDeliversSixtyFramesASecond) {
    PushUpProfile profile;
    profile.count = 1;
    profile.pace = 1.0;
    Session session(std::make_shared<const Recording>(Recording::synthetic(profile)));
    Log log(session);
    session.start();
    // Just short of 1 s, so samples at k/60 s for k = 0 to 59 play, but not the one at exactly
    // 1.0.
    dispatch::manualClock().advance(1.0 - 1e-9);
    EXPECT_EQ(log.take().size(), 60u);
    dispatch::manualClock().advance(10);
    const Entries rest = log.take();
    // A default profile with one 1-second push-up gives 30 + 60 + 30 = 120 frames over 2 s, plus
    // the final "lost".
    ASSERT_EQ(rest.size(), 60u + 1u);  // 2 s of frames in all, then the face leaves
    EXPECT_EQ(rest.back(), "lost@2.00");
}

TEST(Session, DeliverFeedsExplicitSamplesOnlyWhileRunning) {
    Session session(std::make_shared<const Recording>());
    Log log(session);
    // Delivered before start(), so it is ignored.
    session.deliver({{0, EyePositions::atDistance(33)}});
    dispatch::drain();
    EXPECT_EQ(log.take(), Entries{});
    session.start();
    // A nullopt sample reaches the lost handler, and samples play in the order given.
    session.deliver({{0, EyePositions::atDistance(33)}, {0, EyePositions::atDistance(21)}, {0, std::nullopt}});
    dispatch::drain();
    EXPECT_EQ(log.take(), (Entries{"d=33@0.00", "d=21@0.00", "lost@0.00"}));
}

TEST(Session, IsSupportedWhenASourceIsConfigured) {
    // The configured source is shared by the whole process, so the test clears it at the end for
    // the tests that follow.
    Session::configureSource(nullptr);
    EXPECT_FALSE(Session::isSupported());
    Session::configureSource(replay("0 distance 50\n"));
    EXPECT_TRUE(Session::isSupported());
    {
        Session session;  // takes the configured source
        Log log(session);
        session.start();
        dispatch::manualClock().advance(0);
        // A one-sample recording gives its frame and then the end-of-recording "lost" at the same
        // time.
        EXPECT_EQ(log.take(), (Entries{"d=50@0.00", "lost@0.00"}));
    }
    Session::configureSource(nullptr);
    EXPECT_FALSE(Session::isSupported());
}

TEST(Session, NoHandlerRunsAfterTheSessionIsGone) {
    int frames = 0;
    {
        Session session(std::make_shared<const Recording>(Recording::synthetic(PushUpProfile{})));
        session.setHandlers({[&](const Frame&) { ++frames; }, {}});
        session.start();
        // At 60 frames a second, 0.1 s is enough for some frames to arrive before the session is
        // destroyed.
        dispatch::manualClock().advance(0.1);
    }
    const int seen = frames;
    EXPECT_GT(seen, 0);
    dispatch::manualClock().advance(5);
    // Further clock time after destruction delivers nothing more.
    EXPECT_EQ(frames, seen);
}
