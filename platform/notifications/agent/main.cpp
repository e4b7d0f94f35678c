// plimset-notify-agent: delivers the app's scheduled notifications, also while the app is closed.
//
// It waits on the real clock for the next due request of `<dataFolder>/notifications/pending.json`, shows it
// through the desktop's notification service (org.freedesktop.Notifications on the session bus), re-arms
// weekly requests and reads the file again whenever it changes. One agent runs per data folder: a second one
// exits at once, and so does one that finds no session bus (or loses it), saying so. The app starts it when it
// changes requests; a desktop autostart entry starts it at login.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileSystemWatcher>
#include <QHash>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

#include "core/Bundle.h"
#include "core/Container.h"
#include "core/Date.h"
#include "instance/Delivery.h"
#include "instance/InstanceServer.h"
#include "notifications/Agent.h"
#include "notifications/ServiceProbe.h"

namespace {

// A reminder's message is shown as the text it is: escaped for a server that reads the body as markup (it says so
// among its capabilities), as typed for one that shows it as it comes.
QString bodyText(const std::string& text, bool serverTakesMarkup) {
    const QString body = QString::fromStdString(text);
    return serverTakesMarkup ? body.toHtmlEscaped() : body;
}

bool takesMarkup(QDBusConnection& bus) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> capabilities = bus.call(call, QDBus::Block, 5000);
    return capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
}

// The desktop entry and icon name of the app: its bundle identifier.
QString appIdentifier() {
    return QString::fromStdString(core::Bundle::main().identifier().value_or(std::string("org.plimset.app")));
}

// Opens the app as a click on a notification asks: the running instance brings its window forward, else the app
// starts from beside the agent. The desktop's activation token for the click goes with it.
void openApp(const QString& token) {
    instance::Delivery delivery{instance::Delivery::Kind::activate, {}, token.toStdString()};
    if (!instance::check(delivery)) delivery.activationToken.clear();
    std::string error;
    if (instance::deliver(delivery, error) != instance::DeliveryOutcome::noInstance) return;
    QProcess app;
    app.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/plimset-pro"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!delivery.activationToken.empty()) {
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), token);
    }
    app.setProcessEnvironment(environment);
    if (!app.startDetached()) std::fprintf(stderr, "plimset-notify-agent: cannot start plimset-pro\n");
}

}  // namespace

namespace notify_agent {

// The notifications' default action (a click on one) opens the app; the service names the click's activation
// token just before it. (In a named namespace: the meta-object compiler reads it.)
class ActionListener : public QObject {
    Q_OBJECT
public:
    std::set<uint> shown;

public Q_SLOTS:
    void activationToken(uint id, const QString& token) {
        if (shown.count(id)) tokens_[id] = token;
    }
    void actionInvoked(uint id, const QString& action) {
        if (!shown.count(id) || action != QLatin1String("default")) return;
        const QString token = tokens_.value(id);
        tokens_.remove(id);
        openApp(token);
    }

private:
    QHash<uint, QString> tokens_;
};

}  // namespace notify_agent

namespace {

using notify_agent::ActionListener;

class DBusPresenter final : public notifications::Presenter {
public:
    DBusPresenter(QDBusConnection bus, ActionListener& listener) : bus_(std::move(bus)), listener_(listener) {}

    core::Result<void> show(const notifications::Request& request) override {
        QDBusConnection& bus = bus_;
        if (!bus.isConnected()) {
            return core::Error::make("notifications.agent", 1, "no session bus: notifications cannot be shown");
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), appIdentifier());
        if (request.sound == "default")
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        const bool markup = takesMarkup(bus);
        // The app's icon from the icon theme, and a click on the notification opens the app.
        call << QStringLiteral("Plimset") << 0u << appIdentifier() << QStringLiteral("Plimset")
             << bodyText(request.body, markup) << QStringList{QStringLiteral("default"), QStringLiteral("Open Plimset")}
             << hints << -1;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            return core::Error::make(
                "notifications.agent", 2,
                "the desktop's notification service is missing: " + reply.errorMessage().toStdString());
        }
        if (!reply.arguments().isEmpty()) listener_.shown.insert(reply.arguments().front().toUInt());
        return core::Result<void>::success();
    }

private:
    QDBusConnection bus_;
    ActionListener& listener_;
};

// Without a session bus nothing can be shown, now or later (a connection never comes back): the agent says so and
// ends rather than hold the data folder's agent lock, so that the one the app starts where there is a bus (or
// the desktop's autostart at login) runs.
int endWithoutBus() {
    std::fprintf(stderr, "plimset-notify-agent: no session bus: notifications cannot be shown; the agent ends\n");
    return 1;
}

// How far the agent's clock runs ahead of the real one: zero, unless PLIMSET_AGENT_CLOCK_START names the wall
// time (seconds since 1970) at which its clock starts, for tests that drive it to a due moment in a few seconds.
double clockShift() {
    const char* start = std::getenv("PLIMSET_AGENT_CLOCK_START");
    if (start == nullptr || *start == '\0') return 0.0;
    char* end = nullptr;
    const double seconds = std::strtod(start, &end);
    if (*end != '\0' || !std::isfinite(seconds)) return 0.0;
    return core::Date::fromSecondsSince1970(seconds).secondsSince(core::Date::now());
}

// Holds the agent's lock for the process's life; false when another agent holds it.
bool takeLock(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto path = (folder / "agent.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    core::Container::restrictNewFilesToUser();
    QCoreApplication app(argc, argv);
    const auto file = notifications::PendingRequestsFile::standard();
    const auto folder = file.path().parent_path();
    if (!takeLock(folder)) return 0;

    // The desktop's bus, never one launched for this program.
    const std::string address = notifications::sessionBusAddress();
    if (address.empty()) return endWithoutBus();
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("plimset-notify-agent"));
    if (!bus.isConnected()) return endWithoutBus();

    ActionListener listener;
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    bus.connect(service, path, service, QStringLiteral("ActivationToken"), &listener,
                SLOT(activationToken(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), &listener, SLOT(actionInvoked(uint, QString)));
    DBusPresenter presenter(bus, listener);
    notifications::Agent agent(file, presenter, [](const std::string& message) {
        std::fprintf(stderr, "plimset-notify-agent: %s\n", message.c_str());
    });

    // Wakes at the next due request, at most an hour later (the wall clock may jump), a minute later while the
    // service is missing.
    constexpr double kLongestWait = 3600.0;
    constexpr double kRetryWait = 60.0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    const double shift = clockShift();
    const auto wake = [&] {
        if (!bus.isConnected()) {
            // The bus went (the session ended): nothing can be shown any more.
            QCoreApplication::exit(endWithoutBus());
            return;
        }
        const core::Date now = core::Date::now().addingSeconds(shift);
        const auto result = agent.wake(now);
        double wait = kLongestWait;
        if (result.nextDue) wait = std::clamp(result.nextDue->secondsSince(now), 0.0, kLongestWait);
        if (result.serviceMissing) wait = kRetryWait;
        timer.start(static_cast<int>(wait * 1000.0) + 1);
    };
    QObject::connect(&timer, &QTimer::timeout, wake);

    // The app replaces the file by a rename, so the folder is watched.
    QFileSystemWatcher watcher;
    watcher.addPath(QString::fromStdString(folder.string()));
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { wake(); });

    wake();
    std::fprintf(stderr, "plimset-notify-agent: watching %s\n", file.path().c_str());
    return QCoreApplication::exec();
}

#include "main.moc"
