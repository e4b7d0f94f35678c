// The player's credential in a real Secret Service: a private session bus and GNOME Keyring, started here and
// unlocked with a known password. Signed in and backed up, the data folder deleted, a fresh one signs in as the
// same player and the restore brings the workout back; no secret was ever in the data folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../session/WorkoutStoreFixture.h"
#include "BackendHarness.h"
#include "ServerReplies.h"
#include "cloud/CredentialStore.h"
#include "dispatch/Clock.h"
#include "model/Workout.h"
#include "social/HostedBackendServices.h"
#include "support/WireDateFormat.h"

namespace {

using plimset::test::await;
using plimset::test::waitFor;

class SecretServiceTest : public WorkoutStoreFixture {
protected:
    void SetUp() override {
        WorkoutStoreFixture::SetUp();
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (dbus.isEmpty() || keyring.isEmpty()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is missing";

        // The keyring's files and sockets in a folder of the test's own, never the user's.
        const auto root = desktop_.path();
        for (const char* sub : {"home", "data", "config", "runtime"}) std::filesystem::create_directories(root / sub);
        ::chmod((root / "runtime").c_str(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString((root / "home").string()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((root / "data").string()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((root / "config").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((root / "runtime").string()));
        const std::string address = "unix:path=" + (root / "runtime" / "bus").string();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(address));
        environment.remove(QStringLiteral("DISPLAY"));

        bus_.setProcessEnvironment(environment);
        bus_.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--address=") + QString::fromStdString(address)});
        ASSERT_TRUE(bus_.waitForStarted());
        waitFor([&] { return std::filesystem::exists(root / "runtime" / "bus"); });

        keyring_.setProcessEnvironment(environment);
        keyring_.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring_.waitForStarted());
        keyring_.write("known password");
        keyring_.closeWriteChannel();

        // This process talks to that bus from now on, and keeps the credential only there.
        busAddress_ = std::make_unique<plimset::test::ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS", address);
        credentials_ = std::make_unique<plimset::test::ScopedEnvironment>("PLIMSET_CREDENTIALS", "secret-service");
        waitFor([] {
            const auto* names = QDBusConnection::sessionBus().interface();
            return names != nullptr && names->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        });

        std::ofstream(serverFolder_.path() / "clock")
            << static_cast<long long>(dispatch::Clock::current().wallTime() * 1000);
        server_ = std::make_unique<backend::harness::BackendProcess>(
            std::vector<std::string>{"--data", (serverFolder_.path() / "data").string(), "--clock-file",
                                     (serverFolder_.path() / "clock").string()});
        address_ = "http://127.0.0.1:" + std::to_string(server_->port());
    }
    void TearDown() override {
        // The server's heavy lane's books must balance once every call has ended.
        if (server_) {
            EXPECT_EQ(server_->stop(), "");
        }
        server_.reset();
        // The Secret Service's client library ends its process with SIGTERM when the session bus goes away; this
        // bus is the test's own, and goes away here.
        std::signal(SIGTERM, SIG_IGN);
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(5000);
        }
        WorkoutStoreFixture::TearDown();
    }

    social::HostedBackendServices services(const std::filesystem::path& dataFolder) {
        return social::HostedBackendServices::make(address_, dataFolder,
                                                   [this]() -> WorkoutContext& { return *workouts; });
    }

    plimset::test::TemporaryFolder desktop_{"plimset-secret-service"};
    plimset::test::TemporaryFolder serverFolder_{"plimset-secret-server"};
    plimset::test::TemporaryFolder data_{"plimset-secret-data"};
    QProcess bus_;
    QProcess keyring_;
    std::unique_ptr<plimset::test::ScopedEnvironment> busAddress_;
    std::unique_ptr<plimset::test::ScopedEnvironment> credentials_;
    std::unique_ptr<backend::harness::BackendProcess> server_;
    std::string address_;
};

TEST_F(SecretServiceTest, AFreshDataFolderSignsInAsTheSamePlayerAndRestoresTheWorkouts) {
    const auto folder = data_.path() / "plimset";
    std::string playerId;
    std::string uid;
    const core::Date start = core::Date::fromSecondsSince2001(core::Date::now().secondsSince2001() - 1200.5);
    {
        auto first = services(folder);
        const auto user = await<core::Result<cloud::BackendUser>>([&](auto done) { first.backend->signIn(done); });
        ASSERT_TRUE(user.ok()) << user.error().localizedDescription;
        playerId = first.backend->player().playerId;
        uid = user->uid;
        insert(start, 33);
        first.leaderboard->syncWorkouts();
        bool saved = false;
        waitFor([&] {
            run([&] { saved = workouts->workouts().front()->isSavedOnServer(); });
            return saved;
        });
    }
    // Neither the identity nor the secret is in the data folder.
    for (const char* name : {"player.json", "credential.json"}) {
        EXPECT_FALSE(std::filesystem::exists(folder / "account" / name)) << name;
    }
    cloud::SecretServiceCredentialStore keyring;
    const auto kept = keyring.read("credential");
    ASSERT_TRUE(kept.ok()) << kept.error().localizedDescription;
    ASSERT_TRUE(*kept);
    EXPECT_NE(kept->value().find(playerId), std::string::npos);

    // The data folder is lost: its files and its workouts.
    std::filesystem::remove_all(folder);
    run([&] { workouts->deleteAllWorkouts(); });

    auto again = services(folder);
    EXPECT_EQ(again.backend->player().playerId, playerId);
    const auto user = await<core::Result<cloud::BackendUser>>([&](auto done) { again.backend->signIn(done); });
    ASSERT_TRUE(user.ok()) << user.error().localizedDescription;
    EXPECT_EQ(user->uid, uid) << "the same player, not a new one";
    auto download = std::make_shared<social::BackendWorkoutServerDownload>(
        again.backend, [this]() -> WorkoutContext& { return *workouts; });
    download->download();
    waitFor([&] { return download->lastReport().restored == 1; });
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 1u);
        EXPECT_EQ(WireDateFormat::string(workouts->workouts().front()->start()), WireDateFormat::string(start));
        int count = 0;
        workouts->addPushUpCount(*workouts->workouts().front(), count);
        EXPECT_EQ(count, 33);
    });
}

}  // namespace
