// The notification agent as a program, on a private session bus against a notification server of the test's that
// records what it is asked to show: a due request is shown once, a weekly one is re-armed for the next week, a
// removed one never shows, a click on a notification opens the app, and an agent killed and started again loses no
// pending request. The agent's clock starts two seconds before the due time (PLIMSET_AGENT_CLOCK_START), so the test
// takes seconds; it waits on conditions, never for a fixed time. Also the app's question whether a notification
// service can be reached, and the agent as the app starts it: its reports in a log of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QVariantMap>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "TestEnvironment.h"
#include "core/Calendar.h"
#include "instance/InstanceServer.h"
#include "notifications/AgentLauncher.h"
#include "notifications/PendingRequestsFile.h"
#include "notifications/ServiceProbe.h"

namespace {

using notifications::PendingRequestsFile;
using notifications::Request;

// 2030-01-07 07:30:00 UTC, a Monday: when the first requests are due (seconds since 1970).
constexpr double kDue = 1894001400.0;
constexpr double kWeek = 7 * 86400.0;

struct Shown {
    std::string appName;
    std::string icon;
    QStringList actions;
    std::string summary;
    std::string body;
    QVariantMap hints;
};

// org.freedesktop.Notifications as far as the agent uses it: each Notify is recorded and answered with an id;
// GetCapabilities answers `capabilities`.
class RecordingServer final : public QDBusVirtualObject {
public:
    std::vector<Shown> shown;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications")) return false;
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(capabilities)));
            return true;
        }
        if (message.member() != QLatin1String("Notify")) return false;
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 8) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("eight arguments")));
            return true;
        }
        shown.push_back({arguments[0].toString().toStdString(), arguments[2].toString().toStdString(),
                         arguments[5].toStringList(), arguments[3].toString().toStdString(),
                         arguments[4].toString().toStdString(),
                         qdbus_cast<QVariantMap>(arguments[6].value<QDBusArgument>())});
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(shown.size()))));
        return true;
    }
};

// Events (the bus included) are served for up to 30 real seconds while the agent, another process, answers.
constexpr plimset::test::EventLoopRun kServed{.seconds = 30};

// A session bus of the test's own: a dbus-daemon on a socket in `folder`, ended with the test.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + QString::fromStdString((folder / "bus").string())});
        if (!daemon_.waitForStarted(10'000)) return;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < 10'000) {
            daemon_.waitForReadyRead(1000);
            line += daemon_.readAllStandardOutput();
        }
        address_ = QString::fromUtf8(line).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(10'000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

Request request(const std::string& letter, const std::string& body, int minute, bool weekly) {
    Request r;
    r.identifier = "reminder-00000000-0000-0000-0000-00000000000" + letter;
    r.body = body;
    if (weekly) {
        r.trigger.weekday = 2;
    } else {
        r.trigger.year = 2030;
        r.trigger.month = 1;
        r.trigger.day = 7;
    }
    r.trigger.hour = 7;
    r.trigger.minute = minute;
    r.trigger.repeats = weekly;
    r.armedFrom = core::Date::fromSecondsSince1970(kDue - 3600);
    return r;
}

std::optional<Request> find(const std::vector<Request>& requests, const std::string& body) {
    const auto found = std::find_if(requests.begin(), requests.end(), [&](const Request& r) { return r.body == body; });
    if (found == requests.end()) return std::nullopt;
    return *found;
}

TEST(NotifyAgentProcess, ShowsDueRequestsOnceReArmsWeeklyOnesDropsRemovedOnesAndSurvivesAKill) {
    int argc = 1;
    char name[] = "test_notify_agent_process";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<QVariantMap>();

    plimset::test::TemporaryFolder folder("plimset-agent-run");
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon (tools/install-deps.sh) did not start";
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notification-server"));
    ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    RecordingServer server;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    const auto home = folder.path() / "home";
    const PendingRequestsFile file(home / "notifications" / "pending.json");
    const std::string text = "Time for push-ups & <b>more</b>";
    const std::string later = "Later & <i>then</i>";
    ASSERT_TRUE(file.write({request("1", text, 30, false), request("2", "Weekly", 30, true),
                            request("3", later, 31, false), request("4", "Removed", 31, false)}));

    const auto startAgent = [&](QProcess& agent, double clockStart) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("PLIMSET_HOME", QString::fromStdString(home.string()));
        environment.insert("TZ", "UTC");
        environment.insert("PLIMSET_AGENT_CLOCK_START", QString::number(clockStart, 'f', 3));
        agent.setProcessEnvironment(environment);
        agent.start(NOTIFY_AGENT, {});
        return agent.waitForStarted(10'000);
    };
    const auto pending = [&] { return file.read().valueOr(std::vector<Request>{}); };
    const auto errorsOf = [](QProcess& agent) { return agent.readAllStandardError().toStdString(); };

    // The first agent starts two seconds before 07:30: the one-off and the weekly request of 07:30 show.
    QProcess first;
    ASSERT_TRUE(startAgent(first, kDue - 2));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return server.shown.size() >= 2; }, kServed)) << errorsOf(first);
    // Shown, then the file is written: the one-off request leaves it, the weekly one is counted from now.
    ASSERT_TRUE(plimset::test::runEventLoopUntil(
        [&] {
            const auto weekly = find(pending(), "Weekly");
            return !find(pending(), text) && weekly && weekly->armedFrom.secondsSince1970() >= kDue;
        },
        kServed))
        << errorsOf(first);
    ASSERT_EQ(server.shown.size(), 2u);
    EXPECT_EQ(server.shown[0].body, "Time for push-ups &amp; &lt;b&gt;more&lt;/b&gt;") << "shown as plain text";
    EXPECT_EQ(server.shown[0].appName, "Plimset");
    EXPECT_EQ(server.shown[0].hints.value("sound-name").toString().toStdString(), "message-new-instant");
    EXPECT_EQ(server.shown[1].body, "Weekly");
    // Each carries the app's icon and desktop entry; a click on one (its default action) opens the app: the
    // running instance is asked to bring its window forward, with the desktop's activation token for the click.
    EXPECT_EQ(server.shown[0].icon, "org.plimset.app");
    EXPECT_EQ(server.shown[0].hints.value("desktop-entry").toString().toStdString(), "org.plimset.app");
    EXPECT_TRUE(server.shown[0].actions.contains(QStringLiteral("default")))
        << server.shown[0].actions.join(",").toStdString();
    std::vector<instance::Delivery> opened;
    instance::InstanceServer app([&](const instance::Delivery& delivery) {
        opened.push_back(delivery);
        return core::Result<void>();
    });
    ASSERT_TRUE(app.listen(home / "instance.sock"));
    const auto signal = [&](const char* name, const QVariant& second) {
        QDBusMessage message =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
        message << 1u << second;
        connection.send(message);
    };
    signal("ActionInvoked", QStringLiteral("other"));  // not the default action: nothing opens
    signal("ActivationToken", QStringLiteral("click-token_TIME42"));
    signal("ActionInvoked", QStringLiteral("default"));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !opened.empty(); }, kServed)) << errorsOf(first);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].kind, instance::Delivery::Kind::activate);
    EXPECT_EQ(opened[0].activationToken, "click-token_TIME42");
    const auto weekly = find(pending(), "Weekly");
    ASSERT_TRUE(weekly);
    const auto next = weekly->trigger.nextDate(weekly->armedFrom, core::Calendar::current());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->secondsSince1970(), kDue + kWeek) << "re-armed for next Monday 07:30";

    // The app removes one of the 07:31 requests while the agent waits for them; then the agent is killed.
    ASSERT_TRUE(file.update([](std::vector<Request>& requests) {
        std::erase_if(requests, [](const Request& r) { return r.body == "Removed"; });
    }));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10'000));

    // Started again after 07:31, the agent shows what stayed pending while it was gone, once, and nothing else;
    // this time the server shows bodies as they come, so the text is not escaped for it.
    server.capabilities = QStringList{QStringLiteral("body")};
    QProcess second;
    ASSERT_TRUE(startAgent(second, kDue + 62));
    ASSERT_TRUE(plimset::test::runEventLoopUntil([&] { return !find(pending(), later); }, kServed)) << errorsOf(second);
    ASSERT_EQ(server.shown.size(), 3u);
    EXPECT_EQ(server.shown[2].body, later);
    const auto remaining = pending();
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0], *weekly) << "the weekly request stays armed as it was";

    second.kill();
    second.waitForFinished(10'000);
    connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
}

// The app's question whether notifications can be shown: no bus at the address, a bus where no program shows
// them, and the same bus once a notification server owns the service.
TEST(NotifyAgentProcess, TheProbeFindsTheServiceOnlyWhereAProgramShowsNotifications) {
    int argc = 1;
    char name[] = "test_notify_agent_process";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    using notifications::ServiceReach;
    plimset::test::TemporaryFolder folder("plimset-agent-probe");
    EXPECT_EQ(notifications::probeNotificationService("unix:path=" + (folder.path() / "no-bus").string()),
              ServiceReach::noSessionBus);
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon (tools/install-deps.sh) did not start";
    EXPECT_EQ(notifications::probeNotificationService(bus.address().toStdString()), ServiceReach::noService);
    {
        // The desktop's bus, none named: the environment's address, else the runtime folder's "bus" (where this
        // one listens); with neither, no bus (and none launched for the display to answer).
        const QByteArray keptAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray keptRuntime = qgetenv("XDG_RUNTIME_DIR");
        const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        plimset::test::TemporaryFolder empty("plimset-agent-runtime");
        struct Case {
            const char* what;
            QByteArray address;
            QByteArray runtime;
            ServiceReach reach;
        };
        const QByteArray folderPath = QFile::encodeName(QString::fromStdString(folder.path().string()));
        const QByteArray emptyPath = QFile::encodeName(QString::fromStdString(empty.path().string()));
        for (const Case& c : {Case{"the address named", bus.address().toUtf8(), emptyPath, ServiceReach::noService},
                              Case{"the runtime folder's bus", {}, folderPath, ServiceReach::noService},
                              Case{"neither", {}, emptyPath, ServiceReach::noSessionBus},
                              Case{"no runtime folder", {}, {}, ServiceReach::noSessionBus}}) {
            SCOPED_TRACE(c.what);
            if (c.address.isEmpty()) {
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
            }
            if (c.runtime.isEmpty()) {
                qunsetenv("XDG_RUNTIME_DIR");
            } else {
                qputenv("XDG_RUNTIME_DIR", c.runtime);
            }
            EXPECT_EQ(notifications::probeNotificationService(), c.reach);
        }
        if (hadAddress) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", keptAddress);
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        if (hadRuntime) {
            qputenv("XDG_RUNTIME_DIR", keptRuntime);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("probed-server"));
    ASSERT_TRUE(connection.isConnected());
    RecordingServer server;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_EQ(notifications::probeNotificationService(bus.address().toStdString()), ServiceReach::reachable);
    EXPECT_TRUE(server.shown.empty()) << "asking shows nothing";
    connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("probed-server"));
    EXPECT_EQ(notifications::describe(ServiceReach::noSessionBus), "no session bus");
}

// The agent as the app starts it outlives the app, so it keeps none of the app's streams: with the app's errors
// going to a file that a later run truncates (as `plimset-pro 2>errors.txt` run twice does), the agent's report
// of a desktop without a notification service lands at the end of its own log, and nothing of it, no run of NUL
// bytes at its old place either, in the app's file.
TEST(NotifyAgentProcess, TheAgentTheAppStartsReportsInItsOwnLogNeverInTheAppsStreams) {
    int argc = 1;
    char name[] = "test_notify_agent_process";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    plimset::test::TemporaryFolder folder("plimset-agent-log");
    const auto home = folder.path() / "home";
    const auto log = home / "notifications" / "agent.log";
    const auto appErrors = folder.path() / "errors.txt";
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // The app's standard error is a file, with what the app wrote before it started the agent.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    const int errors = ::open(appErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors, 0);
    ::dup2(errors, 2);
    ::close(errors);
    const std::string before(300, 'x');
    ASSERT_EQ(::write(2, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    // A session bus where no program shows notifications: the agent stays, and reports the missing service.
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon (tools/install-deps.sh) did not start";
    core::Result<long long> agent = core::Error::make("test", 0, "not started");
    {
        plimset::test::ScopedEnvironment dataFolder("PLIMSET_HOME", home.string());
        plimset::test::ScopedEnvironment serviceless("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
        agent = notifications::startAgent(NOTIFY_AGENT, log);
    }
    ::dup2(saved, 2);
    ::close(saved);
    ASSERT_TRUE(agent) << agent.error().localizedDescription;
    const auto logHas = [&](const std::string& text) {
        return plimset::test::runEventLoopUntil([&] { return read(log).find(text) != std::string::npos; }, kServed);
    };
    EXPECT_TRUE(logHas("plimset-notify-agent: watching")) << read(log);

    // A later run truncates the app's file; then a request falls due.
    { std::ofstream truncate(appErrors, std::ios::trunc); }
    // Weekly, counted from eight days ago: due now.
    Request due = request("1", "Push-ups!", 0, true);
    due.armedFrom = core::Date::now().addingSeconds(-8 * 86400.0);
    ASSERT_TRUE(PendingRequestsFile(home / "notifications" / "pending.json").write({due}));
    EXPECT_TRUE(logHas("plimset-notify-agent: the desktop's notification service is missing")) << read(log);
    ::kill(static_cast<pid_t>(*agent), SIGKILL);

    const std::string text = read(log);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "no NUL bytes in the log";
    const auto line = text.find("plimset-notify-agent: the desktop's notification service is missing");
    ASSERT_NE(line, std::string::npos);
    EXPECT_TRUE(line == 0 || text[line - 1] == '\n') << "the report starts its own line";
    const std::string appText = read(appErrors);
    EXPECT_EQ(appText.find('\0'), std::string::npos) << "no run of NUL bytes in the app's file";
    EXPECT_EQ(appText.find("plimset-notify-agent"), std::string::npos) << appText;
}

// An agent that finds no session bus can show nothing, ever: it says so in its log and ends, leaving the data
// folder's agent lock free, where it stayed holding the lock after the app had gone. The agent started again where
// there is a bus (as the app starts it at its next change, or the desktop at login) runs.
TEST(NotifyAgentProcess, AnAgentWithoutASessionBusEndsAndOneStartedWithABusRuns) {
    int argc = 1;
    char name[] = "test_notify_agent_process";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    plimset::test::TemporaryFolder folder("plimset-agent-nobus");
    const auto home = folder.path() / "home";
    const auto log = home / "notifications" / "agent.log";
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    plimset::test::TemporaryFolder runtime("plimset-agent-noruntime");
    plimset::test::ScopedEnvironment dataFolder("PLIMSET_HOME", home.string());
    plimset::test::ScopedEnvironment noRuntimeBus("XDG_RUNTIME_DIR", runtime.path().string());
    // Nor a bus launched for an X display.
    plimset::test::ScopedEnvironment noDisplay("DISPLAY", nullptr);
    struct Case {
        const char* what;
        std::optional<std::string> address;
    };
    for (const Case& c : {Case{"an address where no bus listens", "unix:path=" + (folder.path() / "no-bus").string()},
                          Case{"no address and no runtime folder's bus", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        plimset::test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", c.address ? c.address->c_str() : nullptr);
        QProcess agent;
        agent.setProcessChannelMode(QProcess::MergedChannels);
        agent.start(QStringLiteral(NOTIFY_AGENT), {});
        ASSERT_TRUE(agent.waitForStarted(10'000));
        const bool ended = agent.waitForFinished(30'000);
        const std::string said = agent.readAll().toStdString();
        if (!ended) {
            agent.kill();
            agent.waitForFinished(10'000);
        }
        EXPECT_TRUE(ended) << "the agent stays without a bus";
        EXPECT_NE(said.find("plimset-notify-agent: no session bus: notifications cannot be shown"), std::string::npos)
            << said;
    }

    // Where there is a bus, an agent started for the same folder runs: the lock is free.
    PrivateBus bus(folder.path());
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon (tools/install-deps.sh) did not start";
    core::Result<long long> started = core::Error::make("test", 0, "not started");
    {
        plimset::test::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
        started = notifications::startAgent(NOTIFY_AGENT, log);
    }
    ASSERT_TRUE(started) << started.error().localizedDescription;
    EXPECT_TRUE(plimset::test::runEventLoopUntil(
        [&] { return read(log).find("plimset-notify-agent: watching") != std::string::npos; }, kServed))
        << read(log);
    ::kill(static_cast<pid_t>(*started), SIGKILL);
}

}  // namespace
