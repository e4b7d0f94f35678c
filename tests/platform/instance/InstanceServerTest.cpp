#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "RawSocket.h"
#include "TestEnvironment.h"
#include "instance/InstanceLock.h"
#include "instance/InstanceServer.h"

namespace {

using instance::Delivery;

using testing_support::sendRaw;

class InstanceServerTest : public ::testing::Test {
protected:
    // The server needs a QCoreApplication for its event loop; one is made for the whole suite, and
    // argc and argv are static because Qt requires them to stay valid for the application's
    // lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_instance";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }

    // Runs the event loop while `work` runs on another thread; its result.
    template <class F>
    auto whileServing(F work) {
        // std::launch::async forces a separate thread; running the work inline would wait for an
        // answer the server could never send, since the server only runs inside processEvents
        // below.
        auto result = std::async(std::launch::async, work);
        // Polls without blocking and processes events for up to 20 ms per turn, so the server can
        // accept, read and answer while the client waits.
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return result.get();
    }

    plimset::test::TemporaryFolder folder{"plimset-inst"};
    std::filesystem::path socket = folder.path() / "instance.sock";
    std::vector<Delivery> received;
    // Returning a deliveryError makes the server answer with a refusal carrying this message,
    // which deliver puts into its error string.
    instance::InstanceServer server{[this](const Delivery& delivery) -> core::Result<void> {
        received.push_back(delivery);
        if (delivery.value == "plimset://nothing") return instance::deliveryError(20, "the link was not handled");
        return {};
    }};

private:
    static inline QCoreApplication* app_ = nullptr;
};

TEST_F(InstanceServerTest, HandsADeliveryToTheHandlerAndAnswers) {
    ASSERT_TRUE(server.listen(socket).ok());
    std::string error;
    const auto outcome = whileServing([&] {
        return instance::deliver({Delivery::Kind::url, "plimset://start"}, error, socket, 5000);
    });
    EXPECT_EQ(outcome, instance::DeliveryOutcome::delivered) << error;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (Delivery{Delivery::Kind::url, "plimset://start"}));

    const auto refused = whileServing([&] {
        return instance::deliver({Delivery::Kind::url, "plimset://nothing"}, error, socket, 5000);
    });
    EXPECT_EQ(refused, instance::DeliveryOutcome::refused);
    EXPECT_EQ(error, "the link was not handled");
    // Both deliveries reached the handler, the refused one included, so both are counted as
    // handled.
    EXPECT_EQ(server.handledCount(), 2);
}

// The startup id or activation token the desktop started a process with goes with what it hands over (the
// Wayland token first), unless the delivery names its own; one out of shape is left behind.
TEST_F(InstanceServerTest, ADeliveryCarriesTheDesktopsTokenForTheStart) {
    ASSERT_TRUE(server.listen(socket).ok());
    struct Case {
        const char* name;
        const char* startupId;
        const char* waylandToken;
        std::string own;
        std::string carried;
    };
    // Expected tokens: none set carries none; a startup id alone is carried; with both set the
    // Wayland token wins; a token named in the delivery beats both; a startup id containing a
    // blank is dropped, so nothing is carried.
    const std::vector<Case> cases = {
        {"none", nullptr, nullptr, "", ""},
        {"X11", "host-7-0-plimset-pro_TIME99", nullptr, "", "host-7-0-plimset-pro_TIME99"},
        {"Wayland first", "host-7-0_TIME99", "wl-token", "", "wl-token"},
        {"its own", "host-7-0_TIME99", nullptr, "given", "given"},
        {"out of shape", "with a blank", nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variables are set in this process, where deliver also runs, so deliver sees what a
        // desktop starting the process would have set.
        c.startupId ? setenv("DESKTOP_STARTUP_ID", c.startupId, 1) : unsetenv("DESKTOP_STARTUP_ID");
        c.waylandToken ? setenv("XDG_ACTIVATION_TOKEN", c.waylandToken, 1) : unsetenv("XDG_ACTIVATION_TOKEN");
        received.clear();
        std::string error;
        const auto outcome = whileServing([&] {
            return instance::deliver({Delivery::Kind::activate, "", c.own}, error, socket, 5000);
        });
        EXPECT_EQ(outcome, instance::DeliveryOutcome::delivered) << error;
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].activationToken, c.carried);
    }
    // Unset at the end so later tests in the same process pick up no token.
    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(InstanceServerTest, MalformedMessagesAreRefusedWithoutReachingTheHandler) {
    ASSERT_TRUE(server.listen(socket).ok());
    // sendRaw writes the bytes directly to the socket and returns the raw reply, bypassing the
    // encoder so the server's own checks are exercised.
    const auto unknown = whileServing([&] { return sendRaw(socket, "{\"kind\": \"exec\", \"value\": \"sh\"}\n"); });
    EXPECT_EQ(unknown, "{\"error\":\"unknown kind of delivery\",\"ok\":false}\n");
    // 10000 bytes exceed the 4096-byte message limit, and the reply names that limit.
    const auto tooLong = whileServing([&] { return sendRaw(socket, std::string(10000, 'x')); });
    EXPECT_NE(tooLong.find("longer than 4096 bytes"), std::string::npos) << tooLong;
    EXPECT_TRUE(received.empty());
    // Both refusals are counted and neither reached the handler.
    EXPECT_EQ(server.refusedCount(), 2);
    // The server still serves.
    std::string error;
    EXPECT_EQ(whileServing([&] {
                  return instance::deliver({Delivery::Kind::activity, "org.plimset.x"}, error, socket, 5000);
              }),
              instance::DeliveryOutcome::delivered);
}

TEST_F(InstanceServerTest, OneListenerPerSocketAndAStaleFileIsReplaced) {
    // With nothing listening yet, deliver reports noInstance rather than a delivery or a refusal.
    std::string error;
    EXPECT_EQ(instance::deliver({Delivery::Kind::url, "plimset://start"}, error, socket, 1000),
              instance::DeliveryOutcome::noInstance);
    ASSERT_TRUE(server.listen(socket).ok());
    // A second server on a socket that already has a live listener fails to listen.
    instance::InstanceServer second{[](const Delivery&) { return core::Result<void>(); }};
    EXPECT_FALSE(second.listen(socket).ok());

    // A socket file nobody listens on any more (an instance that was killed).
    const auto stale = folder.path() / "stale.sock";
    {
        // Binding creates the socket file, and closing without unlinking leaves it behind with
        // nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    instance::InstanceServer third{[](const Delivery&) { return core::Result<void>(); }};
    // The third server replaces the stale file, and the new socket grants no permissions to
    // others.
    EXPECT_TRUE(third.listen(stale).ok());
    EXPECT_EQ(std::filesystem::status(stale).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST_F(InstanceServerTest, ConnectionsBeyondTheBoundAreClosedAtOnceAndTheRestStillServed) {
    ASSERT_TRUE(server.listen(socket).ok());
    // Silent clients up to the bound hold their connections; one more is closed without an answer.
    std::vector<int> silent;
    // Exactly maximumConnections connections that send nothing, taking every slot.
    for (int i = 0; i < instance::InstanceServer::maximumConnections; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    // The next connection is closed without a reply, so sendRaw reads an empty answer, and it
    // counts as one refusal.
    EXPECT_EQ(whileServing([&] { return sendRaw(socket, "{\"kind\":\"url\",\"value\":\"plimset://start\"}\n"); }), "");
    EXPECT_EQ(server.refusedCount(), 1);
    EXPECT_TRUE(received.empty());
    // Once they go, deliveries are taken again.
    for (const int fd : silent) ::close(fd);
    // DeferredDelete events are sent explicitly because processEvents does not deliver them; the
    // loop stops once connectionCount reaches zero or after 500 turns of up to 10 ms each.
    for (int turn = 0; turn < 500 && server.connectionCount() > 0; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(server.connectionCount(), 0);
    std::string error;
    EXPECT_EQ(whileServing([&] {
                  return instance::deliver({Delivery::Kind::url, "plimset://start"}, error, socket, 5000);
              }),
              instance::DeliveryOutcome::delivered)
        << error;
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceServerTest, AStartTakesTheFoldersLockOrHandsOverToItsHolder) {
    const auto lockFile = folder.path() / "instance.lock";
    const Delivery link{Delivery::Kind::url, "plimset://start"};
    {
        // A free folder: the start becomes the instance, and holds the lock until it lets go.
        auto first = instance::decideStart(link, 0, lockFile, socket);
        // The returned lock keeps the folder held: tryAcquire fails while it lives, and the lock
        // file gives no permissions to group or others.
        ASSERT_EQ(first.kind, instance::StartDecision::Kind::becomeInstance);
        ASSERT_TRUE(first.lock);
        EXPECT_EQ(std::filesystem::status(lockFile).permissions() &
                      (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
        EXPECT_FALSE(instance::InstanceLock::tryAcquire(lockFile));

        // Held, and nobody answers (an instance still starting, or hung): after the wait, in use.
        const auto stuck = instance::decideStart(std::nullopt, 0, lockFile, socket);
        EXPECT_EQ(stuck.kind, instance::StartDecision::Kind::inUse);
        EXPECT_NE(stuck.message.find("in use"), std::string::npos) << stuck.message;
        // The start that finds the folder held gets no lock.
        EXPECT_FALSE(stuck.lock);

        // Held, and the holder answers: a delivery is handed over; a plain start learns it already runs; a
        // delivery the holder refuses comes back refused.
        ASSERT_TRUE(server.listen(socket).ok());
        // decideStart talks to the holder over the socket and waits for its answer, so it runs
        // through whileServing like deliver.
        const auto handed = whileServing([&] { return instance::decideStart(link, 0, lockFile, socket).kind; });
        EXPECT_EQ(handed, instance::StartDecision::Kind::handedOver);
        EXPECT_EQ(received.size(), 1u);
        const auto plain = whileServing([&] { return instance::decideStart(std::nullopt, 0, lockFile, socket).kind; });
        EXPECT_EQ(plain, instance::StartDecision::Kind::alreadyRunning);
        const auto refused = whileServing([&] {
            return instance::decideStart(Delivery{Delivery::Kind::url, "plimset://nothing"}, 0, lockFile, socket);
        });
        EXPECT_EQ(refused.kind, instance::StartDecision::Kind::refused);
        EXPECT_EQ(refused.message, "the link was not handled");
    }
    // The holder ended: the next start takes the folder.
    EXPECT_TRUE(instance::InstanceLock::tryAcquire(lockFile));
}

}  // namespace
