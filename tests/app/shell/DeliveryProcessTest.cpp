// Two processes: a running `plimset-pro --script` instance receives what later starts of the program hand it
// over the instance socket in its data folder; what is not a valid delivery is refused and changes nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "AppProcesses.h"
#include "RawSocket.h"
#include "TestEnvironment.h"

namespace {

using plimset::test::kProgramGuardMs;
using plimset::test::kProgramGuardSeconds;
using plimset::test::waitForLine;
using plimset::test::waitForSocket;
using testing_support::sendRaw;

QProcessEnvironment environmentFor(const std::filesystem::path& home) { return plimset::test::appEnvironment(home); }

// A second start of the program with `arguments`; it must end on its own.
plimset::test::Finished send(const std::filesystem::path& home, const QStringList& arguments) {
    return plimset::test::runToEnd(environmentFor(home), PLIMSET_PRO, arguments, kProgramGuardMs);
}

TEST(DeliveryProcesses, ALinkFromASecondStartStartsAWorkoutAndBadDeliveriesAreRefused) {
    plimset::test::TemporaryFolder folder("plimset-dlv");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home);
    const auto script = folder.path() / "receive.script";
    std::ofstream(script) << "set game_center_enabled false\n"
                             "set hasOnboarded true\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "print startButton\n"
                             "deliveries 3\n"
                             "expect-screen CountdownViewController\n"
                             "wait 5\n"
                             "expect-screen PushUpWorkoutViewController\n";

    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string())});
    const auto socket = home / "instance.sock";
    ASSERT_TRUE(waitForSocket(socket, app)) << app.readAllStandardError().toStdString();
    // The link that starts a workout goes once the script has seen the start screen.
    std::string seen;
    ASSERT_TRUE(waitForLine(app, "startButton ", kProgramGuardSeconds, seen))
        << seen << app.readAllStandardError().toStdString();

    // Refused before anything reaches the handler: an unknown kind, a message out of shape, one too long.
    EXPECT_EQ(sendRaw(socket, "{\"kind\": \"exec\", \"value\": \"sh\"}\n"),
              "{\"error\":\"unknown kind of delivery\",\"ok\":false}\n");
    EXPECT_NE(sendRaw(socket, "plimset://start\n").find("\"ok\":false"), std::string::npos);
    EXPECT_NE(sendRaw(socket, std::string(8000, '{')).find("longer than 4096 bytes"), std::string::npos);
    // Refused by the second start itself: not a link.
    const plimset::test::Finished notALink = send(home, {"start workout"});
    EXPECT_EQ(notALink.status, 2);
    EXPECT_NE(notALink.errors.find("the link"), std::string::npos) << notALink.errors;

    // A link of ours that nothing handles: delivered, and refused by the app.
    const plimset::test::Finished unknown = send(home, {"plimset://nowhere"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.errors.find("the link was not handled"), std::string::npos) << unknown.errors;

    // The widget's link is exact in case, also when the desktop hands it over: the address reaches the handler
    // as it was given, so a capital letter in the host is no link of ours.
    const plimset::test::Finished capital = send(home, {"widget://Stats"});
    EXPECT_EQ(capital.status, 1);
    EXPECT_NE(capital.errors.find("the link was not handled"), std::string::npos) << capital.errors;

    const plimset::test::Finished start = send(home, {"plimset://start"});
    EXPECT_EQ(start.status, 0) << start.errors;

    ASSERT_TRUE(app.waitForFinished(kProgramGuardMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    // The socket goes with the instance; nothing listens any more.
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(socket, ignored));
}

TEST(DeliveryProcesses, ASecondStartOnABusyDataFolderNeverBecomesASecondInstance) {
    // The first instance counts a workout and keeps it running while later starts come: a plain start, a
    // script run and a link. None of them may open the store; the workout is stored exactly once.
    plimset::test::TemporaryFolder folder("plimset-busy");
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home);
    const auto script = folder.path() / "count.script";
    std::ofstream(script) << "set game_center_enabled false\n"
                             "set hasOnboarded true\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "tap startButton\n"
                             "wait 3.5\n"
                             "tap pushUpButtonView\n"
                             "wait 1\n"
                             "tap pushUpButtonView\n"
                             "wait 1\n"
                             "tap pushUpButtonView\n"
                             "print totalRepsCountLabel\n"
                             // The plain start asks for the window (one hand-over), the script run is refused
                             // before any, and the link is the second.
                             "deliveries 2\n"
                             // The link it has no use for is said over the workout.
                             "expect alertTitle Cannot Open Link\n"
                             "alert Ok\n"
                             "tap endButton\n"
                             "wait 1\n"
                             "dump\n";
    const auto other = folder.path() / "other.script";
    std::ofstream(other) << "expect-screen StartPushUpWorkoutViewController\n";

    QProcess app;
    app.setProcessEnvironment(environmentFor(home));
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string())});
    ASSERT_TRUE(waitForSocket(home / "instance.sock", app)) << app.readAllStandardError().toStdString();
    // The later starts come while the workout counts, once the script has counted its three push-ups.
    std::string counted;
    ASSERT_TRUE(waitForLine(app, "totalRepsCountLabel 3", kProgramGuardSeconds, counted))
        << counted << app.readAllStandardError().toStdString();

    const plimset::test::Finished plain = send(home, {});
    EXPECT_EQ(plain.status, 0) << plain.errors;
    EXPECT_NE(plain.errors.find("already running"), std::string::npos) << plain.errors;
    const plimset::test::Finished scripted = send(home, {"--script", QString::fromStdString(other.string())});
    EXPECT_EQ(scripted.status, 1) << scripted.errors;
    EXPECT_NE(scripted.errors.find("in use"), std::string::npos) << scripted.errors;
    // A link reaches the running instance (which answers that it has no use for this one).
    const plimset::test::Finished link = send(home, {"plimset://nowhere"});
    EXPECT_EQ(link.status, 1) << link.errors;
    EXPECT_NE(link.errors.find("the link was not handled"), std::string::npos) << link.errors;

    ASSERT_TRUE(app.waitForFinished(kProgramGuardMs));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    // What the instance stored, one line per workout: one workout, one set of three push-ups.
    const QString stored = QString::fromUtf8(app.readAllStandardOutput()).trimmed();
    ASSERT_EQ(stored.count('\n'), 0) << stored.toStdString();
    EXPECT_TRUE(stored.contains("\"sets\":[3]")) << stored.toStdString();
}

}  // namespace
