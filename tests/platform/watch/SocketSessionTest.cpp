// The socket session against a companion in the same process: activation, messages both ways, the
// application context, the companion leaving, and what a companion may send that is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "watch/Companion.h"
#include "watch/SocketSession.h"

namespace {

using watch::ActivationState;
using watch::Companion;
using watch::Dictionary;
using watch::Frame;
using watch::SocketSession;
using watch::Value;

constexpr double kPatience = 10.0;  // real seconds; the other side answers in milliseconds

// Writes what the session tells it as lines, and lets the test wait for a line (the session calls back on a
// thread of its own).
class RecordingDelegate final : public watch::SessionDelegate {
public:
    void activationDidComplete(watch::Session& session, ActivationState state,
                               const std::optional<core::Error>&) override {
        add(state == ActivationState::activated ? "activated" : "not activated");
        (void)session;
    }
    void sessionDidBecomeInactive(watch::Session&) override { add("inactive"); }
    void sessionDidDeactivate(watch::Session&) override { add("deactivated"); }
    void didReceiveMessage(watch::Session&, const Dictionary& message) override {
        add("message " + Value(message).taggedJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    // Tells under the lock: a waiter that has what it waits for may end the recorder (one on its stack) as soon as
    // it can take the lock, which must then be after this call has let go of it for good.
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }
    // Waits until `count` lines have come; all of them.
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(kPatience), [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class SocketSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = (folder.path() / "link" / "watch.sock").string();
        session = SocketSession::make(path);
        session->setDelegate(delegate);
        session->activate();
        ASSERT_FALSE(session->listenError()) << session->listenError()->localizedDescription;
    }

    std::unique_ptr<Companion> connect() {
        auto companion = Companion::connect(path);
        EXPECT_TRUE(companion) << companion.error().localizedDescription;
        return companion ? std::move(*companion) : nullptr;
    }

    // The next frame the companion gets.
    static Frame next(Companion& companion) {
        auto frame = companion.receive(kPatience);
        EXPECT_TRUE(frame && *frame);
        return frame && *frame ? **frame : Frame{};
    }

    plimset::test::TemporaryFolder folder{"plimset-watch"};
    std::string path;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<SocketSession> session;
};

TEST_F(SocketSessionTest, TheSocketIsPrivateAndNothingIsActivatedWithoutACompanion) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.path() / "link").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(session->activationState(), ActivationState::notActivated);

    RecordingDelegate errors;
    session->sendMessage({{"0", Value("")}}, [&](const core::Error& error) {
        errors.add(error.domain + " " + std::to_string(error.code));
    });
    EXPECT_EQ(errors.waitFor(1), std::vector<std::string>{"watch.session 2"}) << "not reachable";
    EXPECT_FALSE(session->updateApplicationContext({{"pushUps", Value(1)}}));
}

TEST_F(SocketSessionTest, ACompanionActivatesAndMessagesAndTheContextGoBothWays) {
    auto companion = connect();
    ASSERT_TRUE(companion);
    ASSERT_TRUE(companion->activate(kPatience));
    EXPECT_EQ(delegate->waitFor(1), std::vector<std::string>{"activated"});
    EXPECT_EQ(session->activationState(), ActivationState::activated);

    const Dictionary count{{"2", Value(watch::Array{Value(3), Value(1), Value(std::int64_t{1709647629})})}};
    bool failed = false;
    session->sendMessage(count, [&](const core::Error&) { failed = true; });
    EXPECT_EQ(next(*companion), (Frame{Frame::Type::message, count}));

    const Dictionary context{{"pushUps", Value(12)}, {"date", Value(core::Date::fromSecondsSince2001(731340429.5))}};
    ASSERT_TRUE(session->updateApplicationContext(context));
    EXPECT_EQ(next(*companion), (Frame{Frame::Type::applicationContext, context}));

    ASSERT_TRUE(companion->sendMessage({{"4", Value("")}}));
    EXPECT_EQ(delegate->waitFor(2).back(), R"(message {"4":""})");
    EXPECT_FALSE(failed);

    // Leaving: inactive, then deactivated; a new companion activates again once asked, and gets the context.
    companion.reset();
    EXPECT_EQ(delegate->waitFor(4),
              (std::vector<std::string>{"activated", R"(message {"4":""})", "inactive", "deactivated"}));
    session->activate();
    auto second = connect();
    ASSERT_TRUE(second && second->activate(kPatience));
    EXPECT_EQ(delegate->waitFor(5).back(), "activated");
    EXPECT_EQ(next(*second), (Frame{Frame::Type::applicationContext, context}));
}

TEST_F(SocketSessionTest, MalformedFramesAreDroppedAndAnOversizedOneEndsOnlyThatConnection) {
    auto companion = connect();
    ASSERT_TRUE(companion && companion->activate(kPatience));
    ASSERT_EQ(delegate->waitFor(1).size(), 1u);

    // Garbage behind a sound length, a frame only the phone sends, then a good message: only that one arrives.
    const std::vector<std::uint8_t> garbage = {0, 0, 0, 4, 'b', 'p', 'l', 'i'};
    ASSERT_TRUE(companion->sendBytes(garbage));
    ASSERT_TRUE(companion->send(Frame{Frame::Type::applicationContext, {{"pushUps", Value(1)}}}));
    ASSERT_TRUE(companion->sendMessage({{"5", Value("")}}));
    EXPECT_EQ(delegate->waitFor(2).back(), R"(message {"5":""})");
    EXPECT_EQ(session->refusedFrames(), 2);

    // A length of a gigabyte: the connection ends, the session carries on for the next companion.
    const std::vector<std::uint8_t> huge = {0x40, 0, 0, 0, 1, 2, 3};
    ASSERT_TRUE(companion->sendBytes(huge));
    EXPECT_EQ(delegate->waitFor(4).back(), "deactivated");
    session->activate();
    auto second = connect();
    ASSERT_TRUE(second && second->activate(kPatience));
    EXPECT_EQ(delegate->waitFor(5).back(), "activated");
}

TEST_F(SocketSessionTest, ASecondCompanionIsTurnedAwayWhileOneIsConnected) {
    auto first = connect();
    ASSERT_TRUE(first && first->activate(kPatience));
    auto second = connect();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->activate(kPatience)) << "closed without an answer";
    EXPECT_EQ(delegate->waitFor(1), std::vector<std::string>{"activated"});
}

TEST(SocketSessionSocket, AStaleSocketIsTakenOverAndALiveOneIsLeftAlone) {
    plimset::test::TemporaryFolder folder("plimset-watch");
    const std::string path = (folder.path() / "watch.sock").string();
    {
        // A socket file nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    auto first = SocketSession::make(path);
    first->activate();
    EXPECT_FALSE(first->listenError());

    auto second = SocketSession::make(path);
    second->activate();
    ASSERT_TRUE(second->listenError());
    EXPECT_NE(second->listenError()->localizedDescription.find("another app"), std::string::npos);
    second.reset();
    auto companion = Companion::connect(path);
    ASSERT_TRUE(companion) << "the second session left the first one's socket in place";
    EXPECT_TRUE((*companion)->activate(kPatience));
}

TEST(SocketSessionSocket, AFolderOpenToOthersIsRefused) {
    plimset::test::TemporaryFolder folder("plimset-watch");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    auto session = SocketSession::make((folder.path() / "watch.sock").string());
    session->activate();
    ASSERT_TRUE(session->listenError());
    EXPECT_EQ(session->activationState(), ActivationState::notActivated);
}

// A delegate that holds the session's last owner and lets go of it from a call-back: the session then ends on its
// own queue as the call-back returns, and stops its reading thread from there (the reading thread never owns it).
TEST(SocketSessionLife, ASessionWhoseLastOwnerLetsGoInACallBackEndsOnItsQueue) {
    class Releasing final : public watch::SessionDelegate {
    public:
        std::shared_ptr<SocketSession> held;
        RecordingDelegate told;
        void activationDidComplete(watch::Session&, ActivationState, const std::optional<core::Error>&) override {
            held.reset();
            told.add("let go");
        }
        void didReceiveMessage(watch::Session&, const Dictionary&) override {}
    };
    plimset::test::TemporaryFolder folder("plimset-watch");
    const std::string path = (folder.path() / "link" / "watch.sock").string();
    const auto delegate = std::make_shared<Releasing>();
    std::weak_ptr<SocketSession> watched;
    {
        auto session = SocketSession::make(path);
        watched = session;
        session->setDelegate(delegate);
        session->activate();
        delegate->held = std::move(session);
    }
    auto companion = Companion::connect(path);
    ASSERT_TRUE(companion) << companion.error().localizedDescription;
    ASSERT_TRUE((*companion)->activate(kPatience));
    ASSERT_EQ(delegate->told.waitFor(1), std::vector<std::string>{"let go"});
    dispatch::drain();  // the call-back's block has ended, and with it the session
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket goes with the session";
    EXPECT_FALSE((*companion)->receive(kPatience)) << "the link is closed";
}

}  // namespace

namespace {

// Two apps on two data folders listen on two sockets; one data folder always gives the same socket, which the
// watch simulator finds as the app does.
TEST(WatchSocketPath, OnePerDataFolder) {
    plimset::test::TemporaryFolder folder;
    struct Case {
        const char* name;
        const char* runtime;  // XDG_RUNTIME_DIR, or nullptr
    };
    const Case cases[] = {{"with a runtime folder", "runtime"}, {"without one", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string runtime = c.runtime ? (folder.path() / c.runtime).string() : std::string();
        plimset::test::ScopedEnvironment noSocket("PLIMSET_WATCH_SOCKET", "");
        plimset::test::ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime);
        std::vector<std::string> paths;
        for (const char* home : {"first", "second", "first"}) {
            plimset::test::ScopedEnvironment data("PLIMSET_HOME", (folder.path() / home).string());
            paths.push_back(watch::socketPath());
        }
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_EQ(paths[0], paths[2]);
        for (const auto& path : paths) {
            EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << path;
            if (c.runtime) {
                EXPECT_EQ(path.rfind(runtime, 0), 0u) << path;
            }
        }
    }
    plimset::test::ScopedEnvironment named("PLIMSET_WATCH_SOCKET", "/somewhere/watch.sock");
    EXPECT_EQ(watch::socketPath(), "/somewhere/watch.sock");
}

}  // namespace
