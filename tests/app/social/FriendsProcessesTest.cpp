// Two people become friends through a real server: the inviters' clients (data folders of their own) make
// invitation links, and the running app of data folder B takes each link as the desktop hands it over
// (`plimset-pro LINK`, or the invitation page's button link opened with xdg-open), shows the friend request with the
// inviter's name as plain text, and accepts it; both friends boards then hold both. An invitation that does not exist
// ends in the error alert. A's workout, uploaded, comes back into a fresh data folder signed in as A. The screens the
// app passed are kept as PNGs in PLIMSET_RENDER_DIR when it is set.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "AppProcesses.h"
#include "BackendHarness.h"
#include "ServerReplies.h"
#include "cloud/HostedBackend.h"
#include "dispatch/Clock.h"
#include "model/Workout.h"
#include "social/DynamicLink.h"
#include "social/HostedBackendServices.h"
#include "support/WireDateFormat.h"

namespace {

using plimset::test::await;
using plimset::test::waitFor;

using plimset::test::appEnvironment;

constexpr const char* kInviteHost = "invite.plimset.app";

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens `link` with xdg-open, as a browser's page would, on a desktop of its own in `desktop`: its one
// application is the app's desktop entry (run as the program under test), made the handler of the app's scheme.
// The program it starts has `environment`.
plimset::test::Finished openWithTheDesktop(QProcessEnvironment environment, const std::filesystem::path& desktop,
                                           const std::string& link) {
    const std::filesystem::path entry(PLIMSET_DESKTOP_ENTRY);
    std::filesystem::create_directories(desktop / "data" / "applications");
    std::filesystem::create_directories(desktop / "config");
    std::filesystem::create_directories(desktop / "none");
    const std::string text =
        std::regex_replace(readAll(entry), std::regex("(^|\n)(Try)?Exec=plimset-pro"), "$1$2Exec=" PLIMSET_PRO);
    std::ofstream(desktop / "data" / "applications" / entry.filename()) << text;
    std::ofstream(desktop / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/plimset=" << entry.filename().string() << "\n";
    environment.insert("XDG_DATA_HOME", QString::fromStdString((desktop / "data").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((desktop / "config").string()));
    environment.insert("XDG_DATA_DIRS", QString::fromStdString((desktop / "none").string()));
    environment.insert("XDG_CONFIG_DIRS", QString::fromStdString((desktop / "none").string()));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DBUS_SESSION_BUS_ADDRESS"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // xdg-open hands a scheme to its handler only in a graphical session; the program itself draws off screen.
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    return plimset::test::runToEnd(environment, QStringLiteral("xdg-open"), {QString::fromStdString(link)});
}

class FriendsProcessesTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        // The app runs on the real clock and the server keeps real time: the clients here do too.
        dispatch::manualClock().setWallTime(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        server_ = std::make_unique<backend::harness::BackendProcess>(
            std::vector<std::string>{"--data", (serverFolder_.path() / "data").string(), "--threads", "4"});
        address_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }
    void TearDown() override {
        // The server's heavy lane's books must balance once every call has ended.
        EXPECT_EQ(server_->stop(), "");
        server_.reset();
        WorkoutStoreFixture::TearDown();
    }

    social::HostedBackendServices services(const std::filesystem::path& dataFolder) {
        return social::HostedBackendServices::make(address_, dataFolder,
                                                   [this]() -> WorkoutContext& { return *workouts; });
    }

    // An inviter of its own data folder who goes by `alias`, signed in; its invitation link.
    struct Inviter {
        std::shared_ptr<cloud::HostedBackend> backend;
        std::string link;
    };
    Inviter inviter(const std::filesystem::path& dataFolder, const std::string& alias) {
        const auto folder = dataFolder / "account";
        cloud::LocalPlayer player = cloud::LocalPlayer::load(folder);
        player.alias = alias;
        Inviter made{std::make_shared<cloud::HostedBackend>(address_, player, folder), {}};
        social::HostedBackendFriends friends(made.backend, [alias] { return std::optional<std::string>(alias); });
        const auto user =
            await<core::Result<cloud::BackendUser>>([&](auto done) { made.backend->signIn(std::move(done)); });
        EXPECT_TRUE(user.ok()) << (user.ok() ? "" : user.error().localizedDescription);
        const auto link = await<std::optional<std::string>>(
            [&](auto done) { friends.createInviteLink(kInviteHost, std::move(done)); });
        EXPECT_TRUE(link);
        made.link = link.value_or("");
        return made;
    }

    // A data folder of its own, `name` in the test's folder.
    std::filesystem::path home(const char* name) const {
        const auto path = folder_.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }

    std::set<std::string> friendsBoard(social::BackendLeaderboard& leaderboard) {
        const auto board = await<std::optional<social::FriendLeaderboardModel>>(
            [&](auto done) { leaderboard.fetchFriendsLeaderboard(std::move(done)); });
        std::set<std::string> uids;
        if (board) {
            for (const auto& record : board->allTime) uids.insert(record.uid.value_or(""));
        }
        return uids;
    }

    plimset::test::TemporaryFolder serverFolder_{"plimset-friends-server"};
    plimset::test::TemporaryFolder folder_{"plimset-friends"};
    std::unique_ptr<backend::harness::BackendProcess> server_;
    std::string address_;
};

TEST_F(FriendsProcessesTest, AnInvitationLinkHandedToTheRunningAppMakesFriendsOnBothBoards) {
    const auto folderA = home("a");
    const auto folderB = home("b");
    const std::string markup = "<b>Bold</b> & <i>co</i> <a href=\"x\">link</a>";
    // As long as the server takes (64 characters).
    const std::string longName = "Maximiliana Wolfeschlegelsteinhausenbergerdorff-Montgomery Third";
    const Inviter anna = inviter(folderA, cloud::LocalPlayer::accountAlias());
    const Inviter marked = inviter(home("m"), markup);
    const Inviter lengthy = inviter(home("l"), longName);
    ASSERT_FALSE(anna.link.empty());
    ASSERT_EQ(anna.link.rfind(std::string("https://") + kInviteHost + "/", 0), 0u) << anna.link;
    const std::string annaUid = anna.backend->currentUser()->uid;
    const std::string unknownLink = *social::inviteURL(annaUid, "no-such-invitation-token", kInviteHost);

    // B's app, on the real clock so that the backend's replies come while it waits.
    const auto script = folder_.path() / "friend.script";
    std::ofstream(script) << "set game_center_enabled false\n"
                             "set hasOnboarded true\n"
                             "expect-screen StartPushUpWorkoutViewController\n"
                             "print startButton\n";
    {
        std::ofstream out(script, std::ios::app);
        for (int i = 1; i <= 3; ++i) {
            out << "deliveries " << i << "\n"
                << "wait 3\n"
                   "expect-screen FriendRequestViewController\n"
                   "print friendRequestMessageLabel\n"
                   "tap acceptButton\n"
                   "wait 3\n"
                   "expect-screen AlertController\n"
                   "print alertTitle\n"
                   "alert Awesome!\n";
        }
        out << "deliveries 4\n"
               "wait 3\n"
               "expect-screen AlertController\n"
               "print alertTitle\n"
               "print alertMessage\n"
               "alert OK\n";
    }
    const char* renderDir = std::getenv("PLIMSET_RENDER_DIR");
    const auto screens =
        renderDir != nullptr && *renderDir != '\0' ? std::filesystem::path(renderDir) : folder_.path() / "screens";
    const auto environment = appEnvironment(folderB, {{"PLIMSET_BACKEND_URL", QString::fromStdString(address_)}});
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string()), "--screens",
                            QString::fromStdString(screens.string()), "--real-clock"});
    // Each link goes in once the app is done with the one before, as a person would open them; the first once
    // the script has seen the start screen.
    std::string seen;
    ASSERT_TRUE(plimset::test::waitForLine(app, "startButton ", plimset::test::kProgramGuardSeconds, seen))
        << seen << app.readAllStandardError().toStdString();
    const struct {
        std::string link;
        std::string shown;  // the line the app prints once the outcome is on screen
    } deliveries[] = {
        {anna.link, "alertTitle You're Friends!"},
        {marked.link, "alertTitle You're Friends!"},
        {lengthy.link, "alertTitle You're Friends!"},
        {unknownLink, "alertMessage This invite link has expired."},
    };
    for (const auto& delivery : deliveries) {
        SCOPED_TRACE(delivery.link);
        const auto sent = plimset::test::runToEnd(environment, PLIMSET_PRO, {QString::fromStdString(delivery.link)});
        ASSERT_EQ(sent.status, 0) << sent.errors;
        ASSERT_TRUE(plimset::test::waitForLine(app, delivery.shown, plimset::test::kProgramGuardSeconds, seen))
            << seen << app.readAllStandardError().toStdString();
    }
    ASSERT_EQ(plimset::test::finish(app, plimset::test::kProgramGuardMs), 0)
        << app.readAllStandardError().toStdString();
    // The names as they were sent, as plain text.
    for (const std::string& name : {anna.backend->player().alias, markup, longName}) {
        EXPECT_NE(seen.find("friendRequestMessageLabel Team up with " + name + " on the leaderboard!"),
                  std::string::npos)
            << name << "\n"
            << seen;
    }
    EXPECT_NE(seen.find("alertTitle Oops!"), std::string::npos) << seen;

    // Both boards, read through the client over each data folder (B's kept by its app), hold both.
    auto annaServices = services(folderA);
    auto bert = services(folderB);
    ASSERT_TRUE(bert.backend->currentUser()) << "B's app kept no signed-in user";
    const std::string bertUid = bert.backend->currentUser()->uid;
    EXPECT_EQ(friendsBoard(*bert.leaderboard).count(annaUid), 1u);
    EXPECT_EQ(friendsBoard(*bert.leaderboard).size(), 4u);  // B and the three inviters
    EXPECT_EQ(friendsBoard(*annaServices.leaderboard), (std::set<std::string>{annaUid, bertUid}));

    // A uploads a workout; a fresh data folder signed in as A (its player and secret) restores it.
    const core::Date start = core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 600.25);
    insert(start, 42);
    annaServices.leaderboard->syncWorkouts();
    bool saved = false;
    waitFor([&] {
        run([&] { saved = workouts->workouts().front()->isSavedOnServer(); });
        return saved;
    });
    const auto folderC = home("c");
    std::filesystem::create_directories(folderC / "account");
    for (const char* name : {"player.json", "credential.json"}) {
        std::filesystem::copy_file(folderA / "account" / name, folderC / "account" / name);
    }
    run([&] { workouts->deleteAllWorkouts(); });
    auto restoring = services(folderC);
    auto download = std::make_shared<social::BackendWorkoutServerDownload>(
        restoring.backend, [this]() -> WorkoutContext& { return *workouts; });
    download->download();
    waitFor([&] { return download->lastReport().restored == 1; });
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 1u);
        EXPECT_EQ(WireDateFormat::string(workouts->workouts().front()->start()), WireDateFormat::string(start));
    });
}

// A's invitation made in A's own running app (its Leaderboard tab and share sheet) names the backend's own page;
// the page's button link (the app's scheme), opened with xdg-open, reaches B's running app and the friend request
// is accepted; both friends boards then hold both.
TEST_F(FriendsProcessesTest, AnInvitationFromOneRunningAppReachesAnotherThroughTheSchemeLink) {
    const auto folderA = home("a");
    const auto folderB = home("b");
    const char* renderDir = std::getenv("PLIMSET_RENDER_DIR");
    const auto screens =
        renderDir != nullptr && *renderDir != '\0' ? std::filesystem::path(renderDir) : folder_.path() / "screens";
    const auto start = [&](QProcess& app, const std::filesystem::path& data, const std::string& lines) {
        const auto script = data / "run.script";
        std::ofstream(script) << "set hasOnboarded true\n" << lines;
        app.setProcessEnvironment(appEnvironment(data, {{"PLIMSET_BACKEND_URL", QString::fromStdString(address_)}}));
        app.start(PLIMSET_PRO, {"--script", QString::fromStdString(script.string()), "--screens",
                                QString::fromStdString(screens.string()), "--real-clock"});
    };

    // A signs in at launch, opens its board and shares an invitation.
    QProcess appA;
    start(appA, folderA,
          "tab Leaderboard\n"
          "wait 3\n"
          "leaderboard-settle\n"
          "tap addFriendButton\n"
          "wait 3\n"
          "expect-screen ShareSheet\n"
          "print sharePreview\n"
          "screenshot invitation-share.png\n");
    std::string seenA;
    ASSERT_TRUE(plimset::test::waitForLine(appA, "sharePreview", plimset::test::kProgramGuardSeconds, seenA))
        << seenA << appA.readAllStandardError().toStdString();
    ASSERT_EQ(plimset::test::finish(appA, plimset::test::kProgramGuardMs), 0)
        << appA.readAllStandardError().toStdString();
    const std::string pagePrefix = address_ + "/invite/";
    const auto at = seenA.find(pagePrefix);
    ASSERT_NE(at, std::string::npos) << "the invitation names the backend's own page\n" << seenA;
    const std::string pageLink = seenA.substr(at, seenA.find_first_of(" \n", at) - at);
    const auto route = social::routeLink(pageLink, kInviteHost, address_);
    ASSERT_TRUE(route.invite) << pageLink;

    // The page a browser shows for A's link: its button opens the app's own scheme with the same invitation.
    const std::string port = std::to_string(server_->port());
    const std::string page = backend::harness::rawExchange(server_->port(), "GET " + pageLink.substr(address_.size()) +
                                                                                " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                                                "\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
    std::smatch button;
    ASSERT_TRUE(std::regex_search(page, button, std::regex("href=\"([^\"]*)\""))) << page;
    const std::string schemeLink = button[1];
    EXPECT_EQ(schemeLink, "plimset://invite/" + route.invite->inviterUID + "/" + route.invite->inviteToken);

    // B's app runs; the link reaches it as the desktop hands a scheme link to the program.
    QProcess appB;
    start(appB, folderB,
          "expect-screen StartPushUpWorkoutViewController\n"
          "print startButton\n"
          "deliveries 1\n"
          "wait 3\n"
          "expect-screen FriendRequestViewController\n"
          "screenshot invitation-request.png\n"
          "tap acceptButton\n"
          "wait 3\n"
          "expect-screen AlertController\n"
          "print alertTitle\n"
          "alert Awesome!\n");
    // The link goes once the script has seen the start screen.
    std::string seenB;
    ASSERT_TRUE(plimset::test::waitForLine(appB, "startButton ", plimset::test::kProgramGuardSeconds, seenB))
        << seenB << appB.readAllStandardError().toStdString();
    const auto environmentB = appEnvironment(folderB, {{"PLIMSET_BACKEND_URL", QString::fromStdString(address_)}});
    const auto sent = openWithTheDesktop(environmentB, folder_.path() / "desktop", schemeLink);
    ASSERT_EQ(sent.status, 0) << sent.errors;
    ASSERT_TRUE(
        plimset::test::waitForLine(appB, "alertTitle You're Friends!", plimset::test::kProgramGuardSeconds, seenB))
        << seenB << appB.readAllStandardError().toStdString();
    ASSERT_EQ(plimset::test::finish(appB, plimset::test::kProgramGuardMs), 0)
        << appB.readAllStandardError().toStdString();

    auto anna = services(folderA);
    auto bert = services(folderB);
    ASSERT_TRUE(anna.backend->currentUser());
    ASSERT_TRUE(bert.backend->currentUser());
    const std::set<std::string> both{anna.backend->currentUser()->uid, bert.backend->currentUser()->uid};
    EXPECT_EQ(route.invite->inviterUID, anna.backend->currentUser()->uid);
    EXPECT_EQ(friendsBoard(*anna.leaderboard), both);
    EXPECT_EQ(friendsBoard(*bert.leaderboard), both);
}

}  // namespace
