// The Leaderboard tab of the program against a real plimset-backend process: sixty players seeded through the
// client (twenty of them named runners, five of those the user's friends), then a script that reads the friends
// board, removes a friend from it, switches to the global board, pages it as its last rows appear and changes
// the time scope.

#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "AppProcesses.h"
#include "BackendHarness.h"
#include "ServerReplies.h"
#include "TestHelpers.h"
#include "dispatch/Clock.h"
#include "social/BackendLeaderboard.h"
#include "social/HostedBackendServices.h"

namespace {

using nlohmann::json;

using plimset::test::await;
using plimset::test::waitFor;

WorkoutContext& noStore() {
    std::abort();  // the seeding never reads workouts
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program on a script of tests/app/social/scripts in `home`; its status and standard output.
std::pair<int, std::string> runScript(const std::filesystem::path& home, const std::string& address,
                                      const std::string& name, const std::string& options = "") {
    const std::filesystem::path script = std::filesystem::path(PLIMSET_SCRIPTS) / name;
    const std::filesystem::path out = home / "stdout.txt";
    const std::string command = "cd '" + home.string() + "' && PLIMSET_HOME='" + home.string() +
                                "' PLIMSET_BACKEND_URL='" + address + "' '" + PLIMSET_PROGRAM + "' --script '" +
                                script.string() + "' " + options + " >'" + out.string() + "' 2>'" +
                                (home / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    std::string printed = readAll(out);
    if (status != 0) printed += readAll(home / "stderr.txt");
    return {status, printed};
}

// Starts the program on `script` in `home`, on the real clock, for a driver that reads its lines and answers its
// pauses.
void startOnTheRealClock(QProcess& app, const std::filesystem::path& home, const std::string& address,
                         const std::filesystem::path& script) {
    app.setProcessEnvironment(
        plimset::test::appEnvironment(home, {{"PLIMSET_BACKEND_URL", QString::fromStdString(address)}}));
    app.setWorkingDirectory(QString::fromStdString(home.string()));
    app.start(QStringLiteral(PLIMSET_PROGRAM),
              {QStringLiteral("--script"), QString::fromStdString(script.string()), QStringLiteral("--real-clock")});
}

// A script of tests/app/social/scripts.
std::filesystem::path scriptNamed(const std::string& name) { return std::filesystem::path(PLIMSET_SCRIPTS) / name; }

// How many lines of the server's access log record an answered call of `function`.
int answeredCalls(const std::filesystem::path& accessLog, const std::string& function) {
    std::istringstream lines(readAll(accessLog));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" POST /" + function + " 200 ") != std::string::npos) ++count;
    }
    return count;
}

// A server on a data folder of its own that a test stops and starts again on the same data and port; each run
// keeps its own access log.
class RestartableServer {
public:
    explicit RestartableServer(const std::string& prefix) : folder_(prefix) {
        server_ = start(firstLog(), {});
        port_ = server_->port();
    }
    // Stops it; its heavy lane's books must balance once every call has ended.
    void stop() {
        if (server_) {
            EXPECT_EQ(server_->stop(), "");
        }
        server_.reset();
    }
    ~RestartableServer() { stop(); }
    RestartableServer(const RestartableServer&) = delete;
    RestartableServer& operator=(const RestartableServer&) = delete;
    // Starts it again on the port it had; true when it got that port.
    bool startAgain() {
        server_ = start(againLog(), {"--port", std::to_string(port_)});
        return server_->port() == port_;
    }
    std::filesystem::path firstLog() const { return folder_.path() / "first.log"; }
    std::filesystem::path againLog() const { return folder_.path() / "again.log"; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<backend::harness::BackendProcess> start(const std::filesystem::path& log,
                                                            std::vector<std::string> more) const {
        std::vector<std::string> arguments{"--data", (folder_.path() / "data").string(), "--access-log", log.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return std::make_unique<backend::harness::BackendProcess>(arguments);
    }

    plimset::test::TemporaryFolder folder_;
    std::unique_ptr<backend::harness::BackendProcess> server_;
    int port_ = 0;
};

TEST(LeaderboardServer, TheTabAgainstARealServer) {
    plimset::test::TemporaryFolder serverFolder{"plimset-board-server"};
    plimset::test::TemporaryFolder home{"plimset-board-home"};
    std::ofstream(serverFolder.path() / "clock")
        << static_cast<long long>(dispatch::Clock::current().wallTime() * 1000);
    backend::harness::BackendProcess server({"--data", (serverFolder.path() / "data").string(), "--clock-file",
                                             (serverFolder.path() / "clock").string(), "--threads", "4"});
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());

    // The user of the program: its player is kept in the data folder the program then opens.
    auto user = social::HostedBackendServices::make(address, home.path(), noStore);
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { user.backend->signIn(done); }).ok());
    auto userTotals = user.leaderboard->authSignInArgument(150, 15, 50, 100, 120);
    userTotals["displayName"] = "Me Myself";
    ASSERT_TRUE(await<cloud::CallResult>([&](auto done) { user.backend->call("authSignIn", userTotals, done); }).ok());
    const auto link = await<std::optional<std::string>>(
        [&](auto done) { user.friends->createInviteLink("invite.plimset.app", done); });
    ASSERT_TRUE(link);
    const std::string token = link->substr(link->rfind('/') + 1);
    const std::string inviter = user.backend->currentUser()->uid;

    for (int i = 0; i < 60; ++i) {
        plimset::test::TemporaryFolder folder{"plimset-board-player"};
        auto player = social::HostedBackendServices::make(address, folder.path(), noStore);
        ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { player.backend->signIn(done); }).ok());
        const long long total = 1000 - 10 * i;
        auto totals = player.leaderboard->authSignInArgument(total, total / 10, total / 4, total / 2, total);
        char name[32];
        std::snprintf(name, sizeof name, i < 20 ? "Runner %02d" : "Walker %02d", i);
        totals["displayName"] = name;
        if (i == 7) totals["displayName"] = "Maximilian-Alexander von Langenberg-Hohenstein";
        if (i == 8) totals["displayName"] = "שרה לוי";
        ASSERT_TRUE(
            await<cloud::CallResult>([&](auto done) { player.backend->call("authSignIn", totals, done); }).ok());
        if (i < 5) {
            ASSERT_TRUE(await<bool>([&](auto done) { player.friends->acceptInvite(inviter, token, done); }));
        }
    }

    const auto [status, printed] = runScript(home.path(), address, "leaderboard-server.script");
    ASSERT_EQ(status, 0) << printed;

    const auto has = [&](const std::string& part) { return printed.find(part) != std::string::npos; };
    // The user's own entry carries what the program's launch sign-in sent: its name and its totals (no
    // workouts: 0), in place of what the seeding gave. It is read after the removal's reload, long after the
    // launch's upload was answered.
    const std::string own = "5 0 " + user.backend->player().alias + "\n";
    EXPECT_TRUE(has("4 960 Runner 04\n" + own + "leaderboard global")) << own << printed;
    // The friends board of all time: five runners and the user; Runner 01 removed, and gone after the reload.
    const std::string friends =
        "leaderboard friends all board sectioned\n1 1000 Runner 00\n2 990 Runner 01\n3 980 Runner 02\n"
        "4 970 Runner 03\n5 960 Runner 04\n";
    EXPECT_TRUE(has(friends)) << printed;
    EXPECT_TRUE(has("menu 2: Remove Friend\n")) << printed;
    EXPECT_TRUE(
        has("leaderboard friends all board sectioned\n1 1000 Runner 00\n2 980 Runner 02\n3 970 Runner 03\n"
            "4 960 Runner 04\n"))
        << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex("4 960 Runner 04\n(5 [^\n]*\n)?leaderboard global"))) << printed;
    // The global board: two pages at first (the podium's appearance asks for the second), the third as the
    // last rows appear; then the week's board.
    EXPECT_TRUE(has("leaderboard global all board sectioned\n1 1000 Runner 00\n")) << printed;
    EXPECT_TRUE(has("8 930 Maximilian-Alexander von Langenberg-Hohenstein\n9 920 שרה לוי\n")) << printed;
    EXPECT_TRUE(has("50 510 Walker 49\n")) << printed;
    EXPECT_TRUE(has("60 410 Walker 59\n")) << printed;
    EXPECT_TRUE(has("menu 3: none\n")) << printed;
    EXPECT_TRUE(has("leaderboard global week board sectioned\n1 250 Runner 00\n")) << printed;
    for (const char* shot : {"loading.png", "friends.png", "global.png", "global-page-3.png", "week.png"}) {
        EXPECT_TRUE(std::filesystem::exists(home.path() / shot)) << shot;
    }
    if (const char* keep = std::getenv("PLIMSET_KEEP_SCREENS")) {
        for (const char* shot :
             {"alone.png", "loading.png", "friends.png", "global.png", "global-page-3.png", "week.png"}) {
            if (!std::filesystem::exists(home.path() / shot)) continue;
            std::filesystem::copy_file(home.path() / shot, std::filesystem::path(keep) / shot,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    EXPECT_EQ(server.stop(), "");
}

// On the real clock: push-ups entered by hand reach the friends board without a refresh, once the sync that
// follows the entry has finished (the board hears it, hidden, and reloads when shown again). It needs the
// sync to post "backendSyncDidFinish" when it ends.
TEST(LeaderboardServer, AnEntryReachesTheBoardWithoutARefresh) {
    plimset::test::TemporaryFolder serverFolder{"plimset-entry-server"};
    plimset::test::TemporaryFolder home{"plimset-entry-home"};
    backend::harness::BackendProcess server({"--data", (serverFolder.path() / "data").string()});
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string alias =
        social::HostedBackendServices::make(address, home.path(), noStore).backend->player().alias;

    const auto [status, printed] = runScript(home.path(), address, "leaderboard-after-entry.script", "--real-clock");
    ASSERT_EQ(status, 0) << printed;
    const std::string before = "leaderboard friends today board sectioned\n1 0 " + alias + "\n";
    const std::string after = "leaderboard friends today board sectioned\n1 12 " + alias + "\n";
    EXPECT_EQ(printed, before + after);
    EXPECT_EQ(server.stop(), "");
}

// On the real clock: a workout deleted from its day page takes its push-ups off the board without another workout
// to carry the new totals. The server holds the user's totals of both workouts before the program starts; after the
// deletion the board, printed once a second, must come to show the one left, well within the guard.
TEST(LeaderboardServer, AWorkoutDeletedFromItsDayPageLeavesTheBoardsTotal) {
    constexpr double guard = 60;
    plimset::test::TemporaryFolder serverFolder{"plimset-delete-server"};
    plimset::test::TemporaryFolder home{"plimset-delete-home"};
    backend::harness::BackendProcess server({"--data", (serverFolder.path() / "data").string()});
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    auto user = social::HostedBackendServices::make(address, home.path(), noStore);
    ASSERT_TRUE(await<core::Result<cloud::BackendUser>>([&](auto done) { user.backend->signIn(done); }).ok());
    const auto both = user.leaderboard->authSignInArgument(32, 12, 32, 32, 32);
    ASSERT_TRUE(await<cloud::CallResult>([&](auto done) { user.backend->call("authSignIn", both, done); }).ok());
    const std::string alias = user.backend->player().alias;

    const auto script = home.path() / "delete.script";
    {
        std::ofstream out(script);
        out << "clock 2024-03-05T09:00\n"
               "set hasOnboarded true\n"
               "set friendLeaderboardTimeScope all\n"
               "set leaderboardSegment friends\n"
               "insert 2024-03-04T18:00 20\n"
               "insert 2024-03-05T07:00 12\n"
               "tab Leaderboard\n"
               "leaderboard-settle\n"
               "leaderboard-print\n"
               "tab Calendar\n"
               "select March 5, 2024\n"
               "expect-screen CalendarDetailCollectionViewController\n"
               "expect dayTotalLabel 12\n"
               // The bar follows the page in view 0.05 s after it shows.
               "wait 0.2\n"
               "tap deleteWorkoutButton\n"
               "alert Delete\n"
               "expect dayTotalLabel 0\n"
               "tab Leaderboard\n"
               "leaderboard-settle\n"
               "leaderboard-print\n";
        for (int i = 0; i < guard; ++i) out << "wait 1\nleaderboard-print\n";
    }
    QProcess app;
    startOnTheRealClock(app, home.path(), address, script);
    std::string seen;
    const auto failure = [&] { return seen + app.readAllStandardError().toStdString(); };
    const std::string before = "leaderboard friends all board sectioned\n1 32 " + alias + "\n";
    ASSERT_TRUE(plimset::test::waitForLine(app, "1 32 " + alias, plimset::test::kProgramGuardSeconds, seen))
        << failure();
    EXPECT_NE(seen.find(before), std::string::npos) << failure();
    const bool shown = plimset::test::waitForLine(app, "1 20 " + alias, guard, seen);
    plimset::test::stop(app);
    ASSERT_TRUE(shown) << "the board still counts the deleted workout " << guard << " s after it went\n" << failure();
    EXPECT_EQ(server.stop(), "");
}

// On the real clock: with the server down at launch the board asks to sign in; once the server answers,
// signing in from the board runs the launch's sign-in, so the totals are uploaded and the user is on the
// global board with them.
TEST(LeaderboardServer, SigningInFromTheBoardAfterAFailedLaunchPutsTheUserOnTheBoard) {
    plimset::test::TemporaryFolder serverFolder{"plimset-later-server"};
    plimset::test::TemporaryFolder home{"plimset-later-home"};
    const std::vector<std::string> arguments{"--data", (serverFolder.path() / "data").string()};
    // A free port, then nothing listening on it while the app launches.
    auto probe = std::make_unique<backend::harness::BackendProcess>(arguments);
    const int port = probe->port();
    probe.reset();
    const std::string address = "http://127.0.0.1:" + std::to_string(port);

    QProcess app;
    startOnTheRealClock(app, home.path(), address, scriptNamed("leaderboard-sign-in-later.script"));
    std::string seen;
    ASSERT_TRUE(plimset::test::waitForLine(app, "retryButton Sign in", plimset::test::kProgramGuardSeconds, seen))
        << seen << app.readAllStandardError().toStdString();
    EXPECT_NE(seen.find("leaderboard friends all error single\n"), std::string::npos) << seen;

    auto withPort = arguments;
    withPort.insert(withPort.end(), {"--port", std::to_string(port)});
    backend::harness::BackendProcess server(withPort);
    ASSERT_EQ(server.port(), port);
    app.write("go\n");
    ASSERT_EQ(plimset::test::finish(app, plimset::test::kProgramGuardMs), 0)
        << seen << app.readAllStandardError().toStdString();
    seen += app.readAllStandardOutput().toStdString();
    const std::string alias =
        social::HostedBackendServices::make(address, home.path(), noStore).backend->player().alias;
    EXPECT_NE(seen.find("leaderboard global all board single\n1 12 " + alias + "\n"), std::string::npos) << seen;
    EXPECT_EQ(server.stop(), "");
}

// On the real clock: the server stops after the launch's sign-in, push-ups are entered while it is down (their upload
// fails), and it is up again, on the same data and port, before the Leaderboard tab is first opened. The board's
// first answer tells the app the server is back, the failed upload is tried again, and the board shows the new
// total without a refresh; the workout was uploaded once.
TEST(LeaderboardServer, PushUpsEnteredWhileTheServerIsDownReachTheBoardOnce) {
    RestartableServer server("plimset-down-server");
    plimset::test::TemporaryFolder home{"plimset-down-home"};
    const std::string address = server.address();

    QProcess app;
    startOnTheRealClock(app, home.path(), address, scriptNamed("leaderboard-server-down.script"));
    std::string seen;
    const auto failure = [&] { return seen + app.readAllStandardError().toStdString(); };
    ASSERT_TRUE(plimset::test::waitForLine(app, "pushUpTextField", plimset::test::kProgramGuardSeconds, seen))
        << failure();
    server.stop();
    app.write("go\n");
    ASSERT_TRUE(plimset::test::waitForLine(app, "tabBarItem0", plimset::test::kProgramGuardSeconds, seen)) << failure();
    ASSERT_TRUE(server.startAgain());
    app.write("go\n");
    ASSERT_EQ(plimset::test::finish(app, plimset::test::kProgramGuardMs), 0) << failure();
    seen += app.readAllStandardOutput().toStdString();

    const std::string alias =
        social::HostedBackendServices::make(address, home.path(), noStore).backend->player().alias;
    EXPECT_NE(seen.find("leaderboard friends today board sectioned\n1 12 " + alias + "\n"), std::string::npos) << seen;
    // The launch had nothing to upload; the workout went up once, after the server was back.
    EXPECT_EQ(answeredCalls(server.firstLog(), "signIn"), 1) << readAll(server.firstLog());
    EXPECT_EQ(answeredCalls(server.firstLog(), "userSaveWorkouts"), 0) << readAll(server.firstLog());
    EXPECT_EQ(answeredCalls(server.againLog(), "userSaveWorkouts"), 1) << readAll(server.againLog());
}

// On the real clock, with the Leaderboard tab left open and nothing touched after the workout: the server stops
// before push-ups are entered over the board (their upload fails, and so does the board's reload that follows)
// and starts again on the same data and port. The upload is sent again by itself, the board hears that it landed
// and shows the new total, and the workout went up once.
//
// How soon is the back-off's, which `BackendSyncTest` follows on the manual clock: a failed upload is tried again
// 5, 15, 35, 75 s ... after the failure, so the next try falls at most the outage and 5 s after the restart. The
// outage and the wait are printed, not judged: the wait for the board's line is a guard against a total that never
// comes (the outage, and a minute for the try and the board), and the program prints the board once a second for
// longer than any such guard could be.
TEST(LeaderboardServer, AWorkoutSavedWhileTheServerIsDownReachesTheOpenBoardByItself) {
    constexpr double first = social::BackendLeaderboard::kFirstRetrySeconds;
    constexpr double guardBeyondOutage = 60;
    // The program's prints, a second apart, last as long as a test program is let run.
    constexpr int printedSeconds = static_cast<int>(plimset::test::kProgramGuardSeconds);

    RestartableServer server("plimset-retry-server");
    plimset::test::TemporaryFolder home{"plimset-retry-home"};
    const std::string address = server.address();
    const std::string alias =
        social::HostedBackendServices::make(address, home.path(), noStore).backend->player().alias;

    // After the restart the board is printed once a second (so a total is seen at most a second late).
    const auto script = home.path() / "retry.script";
    {
        std::ofstream out(script);
        out << "set hasOnboarded true\n"
               "set friendLeaderboardTimeScope today\n"
               "set leaderboardSegment friends\n"
               "tab Leaderboard\n"
               "leaderboard-settle\n"
               "leaderboard-print\n"
               "locate tabBarItem0\n"
               "pause\n"
               "show PushUpEntryContainerViewController\n"
               "type pushUpTextField 12\n"
               "tap addButton\n"
               "wait 2\n"
               "leaderboard-settle\n"
               "leaderboard-print\n"
               "locate tabBarItem1\n"
               "pause\n";
        for (int i = 0; i < printedSeconds; ++i) out << "wait 1\nleaderboard-print\n";
    }
    QProcess app;
    startOnTheRealClock(app, home.path(), address, script);
    std::string seen;
    const auto failure = [&] { return seen + app.readAllStandardError().toStdString(); };
    const std::string total = "\n1 12 " + alias + "\n";
    ASSERT_TRUE(plimset::test::waitForLine(app, "tabBarItem0", plimset::test::kProgramGuardSeconds, seen)) << failure();
    ASSERT_NE(seen.find("leaderboard friends today board sectioned\n1 0 " + alias + "\n"), std::string::npos)
        << failure();

    using Clock = std::chrono::steady_clock;
    server.stop();
    const auto stopped = Clock::now();
    app.write("go\n");
    ASSERT_TRUE(plimset::test::waitForLine(app, "tabBarItem1", plimset::test::kProgramGuardSeconds, seen)) << failure();
    ASSERT_EQ(seen.find(total), std::string::npos) << "nothing can have reached the stopped server\n" << failure();
    const bool samePort = server.startAgain();
    const auto restarted = Clock::now();
    ASSERT_TRUE(samePort);
    const double outage = std::chrono::duration<double>(restarted - stopped).count();
    const double guard = outage + first + guardBeyondOutage;
    app.write("go\n");
    const bool shown = plimset::test::waitForLine(app, total.substr(1, total.size() - 2), guard, seen);
    const double took = std::chrono::duration<double>(Clock::now() - restarted).count();
    plimset::test::stop(app);
    ASSERT_TRUE(shown) << "no new total " << guard << " s after the restart (the server was down " << outage << " s)\n"
                       << failure();
    std::printf("the board showed the new total %.1f s after the restart (the server was down %.1f s)\n", took, outage);

    // Nothing was uploaded before the restart, and the workout once after it.
    EXPECT_EQ(answeredCalls(server.firstLog(), "userSaveWorkouts"), 0) << readAll(server.firstLog());
    EXPECT_EQ(answeredCalls(server.againLog(), "userSaveWorkouts"), 1) << readAll(server.againLog());
}

}  // namespace
