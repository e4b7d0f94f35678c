// plimset-pro: the push-up counter.
//
//   plimset-pro [--scale F]                 the app in a phone-sized window
//   plimset-pro --screenshot PATH           renders the launched app to a PNG and exits
//   plimset-pro URL | --activity TYPE | --quick-action TYPE
//                                           hands the link, user activity or quick action to the instance already
//                                           running on this data folder and exits (status 1 when it refuses
//                                           it); with none running, starts and hands it over once the tabs show
//   plimset-pro --script FILE [--screens DIR] [--real-clock]
//                                           drives the app from a script without a display, on the manual
//                                           clock (from the script's `clock` line, else the real time), in a
//                                           fresh data folder unless PLIMSET_HOME is set; with --screens, a PNG
//                                           of every screen it passes goes to DIR; with --real-clock, on the
//                                           real clock (the `clock` line sets where its wall time starts) with
//                                           the event loop running between commands and `wait` really waiting
// PLIMSET_FACE_SOURCE picks what face tracking sees: camera (the default camera, the default), video:FILE, or
// replay:FILE or synthetic[:...] standing in for the camera; one that names no source ends the program before it
// starts. A script sees no camera unless it names one. PLIMSET_CAMERA_ACCESS answers the camera's question for
// the person (granted or denied; ask shows the question); a script is granted unless it says otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "controls/ShareService.h"
#include "core/Bundle.h"
#include "core/Container.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "health/screens/HealthAlerts.h"
#include "health/screens/HealthSubsystem.h"
#include "healthstore/HealthStore.h"
#include "history/screens/EntryScreens.h"
#include "history/screens/HistorySubsystem.h"
#include "history/screens/WorkoutDetailScreens.h"
#include "instance/InstanceLock.h"
#include "instance/InstanceServer.h"
#include "intents/UserActivity.h"
#include "media/SpeechSynthesizer.h"
#include "model/ConfigurationIntent.h"
#include "model/Preferences.h"
#include "notifications/Center.h"
#include "onboarding/screens/OnboardingSubsystem.h"
#include "ports/AuthManager.h"
#include "ports/ReviewPrompt.h"
#include "ports/SiriAuthorization.h"
#include "ports/WidgetTimelines.h"
#include "purchases/PaymentQueue.h"
#include "reminders/screens/RemindersSubsystem.h"
#include "settings/screens/SettingsServices.h"
#include "settings/screens/SettingsSubsystem.h"
#include "shell/AppDelegate.h"
#include "shell/AppIconManager.h"
#include "shell/DonoViewController.h"
#include "shell/EmailPresenter.h"
#include "shell/ExternalLinks.h"
#include "shell/LinkHandling.h"
#include "shell/RatingPrompt.h"
#include "shell/Registry.h"
#include "shell/ScriptRunner.h"
#include "shell/ShellSubsystem.h"
#include "shell/UserActivity.h"
#include "social/screens/LeaderboardScriptCommands.h"
#include "social/screens/SocialSubsystem.h"
#include "stats/screens/ExportScreens.h"
#include "stats/screens/StatsSubsystem.h"
#include "support/BackendHelper.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Testing.h"
#include "ui/Window.h"
#include "widgets/ReloadChannel.h"
#include "workout/SoundManager.h"
#include "workout/screens/PushUpEntryContainerViewController.h"
#include "workout/screens/PushUpEntryScreens.h"
#include "workout/screens/PushUpWorkoutViewController.h"
#include "workout/screens/WorkoutSubsystem.h"

namespace {

// Every subsystem library registers what it offers; a tab whose subsystem is not built shows the shell's
// generic empty screen.
void registerSubsystems(shell::Registry& registry) {
    shell::registerSubsystem(registry);
    workout::registerSubsystem(registry);
    health::registerSubsystem(registry);
    history::registerSubsystem(registry);
    stats::registerExportScreens(registry);
    reminders::registerSubsystem(registry);
    stats::registerSubsystem(registry);
    history::registerWorkoutDetailScreens(registry, history::DetailServices::process);
    history::registerEntryScreens(registry);
    workout::registerPushUpEntryScreens(registry);
    // The app's links: `registry.linkHandling()` is what whatever delivers links hands them to.
    social::registerSubsystem(registry);
    settings::registerSubsystem(registry);
    // What the settings screen uses of the workout and the backup.
    auto& settingsServices = settings::SettingsServices::process();
    settingsServices.makeDemoPlayer = [] {
        auto sounds = std::make_shared<workout::SoundManager>(
            media::SoundPlayer::make(), media::SpeechSynthesizer::shared(),
            [](const core::Error& error) { BackendHelper::logError(error); },
            [] { return Preferences::shared().string(Preferences::PreferenceType::voiceIdentifier); });
        return settings::SettingsServices::DemoPlayer{
            [sounds](int sound, int index) { sounds->play(workout::soundNameForIndex(sound), index); },
            [sounds](const std::string& text) { sounds->textToSpeech().speak(text); }};
    };
    settingsServices.voiceName = [](const std::string& identifier) {
        for (const media::Voice& voice : media::SpeechSynthesizer::shared()->voices())
            if (voice.identifier == identifier) return QString::fromStdString(voice.name);
        return QString();
    };
    settingsServices.restoreFromBackup = [](std::function<void(std::optional<core::Error>)> done) {
        social::restoreFromBackup(std::move(done));
    };
    settingsServices.openReviewPage = [] { shell::openReviewPage(); };
    // The first-launch pages, which the shell shows while `hasOnboarded` is false.
    onboarding::registerSubsystem(registry);
    // The leaderboard sync after a workout ends and after a manual entry (nothing without a backend user).
    workout::PushUpWorkoutViewController::setWorkoutSync([] { AuthManager::syncWorkouts(); });
    workout::PushUpEntryContainerViewController::setWorkoutSync([] { AuthManager::syncWorkouts(); });
}

struct Options {
    std::optional<instance::Delivery> delivery;
    std::optional<std::string> screenshot;
    std::optional<std::string> script;
    std::optional<std::string> screens;
    bool realClock = false;
    double scale = 1.0;
};

void usage() {
    std::fprintf(stderr,
                 "usage: plimset-pro [--scale F] [--screenshot PATH] [--script FILE [--screens DIR] [--real-clock]]\n"
                 "       plimset-pro URL | --activity TYPE | --quick-action TYPE\n");
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        const auto setDelivery = [&](instance::Delivery::Kind kind, std::string text) {
            if (options.delivery) {
                std::fprintf(stderr, "plimset-pro: one link, activity or quick action at a time\n");
                return false;
            }
            options.delivery = instance::Delivery{kind, std::move(text)};
            return true;
        };
        if (arg == "--activity" && (v = value())) {
            if (!setDelivery(instance::Delivery::Kind::activity, *v)) return std::nullopt;
        } else if (arg == "--quick-action" && (v = value())) {
            if (!setDelivery(instance::Delivery::Kind::quickAction, *v)) return std::nullopt;
        } else if (!arg.empty() && arg[0] != '-') {
            if (!setDelivery(instance::Delivery::Kind::url, arg)) return std::nullopt;
        } else if (arg == "--screenshot" && (v = value())) {
            options.screenshot = v;
        } else if (arg == "--script" && (v = value())) {
            options.script = v;
        } else if (arg == "--screens" && (v = value())) {
            options.screens = v;
        } else if (arg == "--real-clock") {
            options.realClock = true;
        } else if (arg == "--scale" && (v = value())) {
            char* end = nullptr;
            options.scale = std::strtod(v->c_str(), &end);
            if (end == v->c_str() || *end != '\0' || !(options.scale >= 0.5 && options.scale <= 4.0)) {
                std::fprintf(stderr, "plimset-pro: --scale takes a factor from 0.5 to 4\n");
                return std::nullopt;
            }
        } else {
            std::fprintf(stderr, "plimset-pro: unknown or incomplete option %s\n", arg.c_str());
            return std::nullopt;
        }
    }
    if (options.realClock && !options.script) {
        std::fprintf(stderr, "plimset-pro: --real-clock goes with --script\n");
        return std::nullopt;
    }
    if (options.delivery) {
        if (options.script || options.screenshot) {
            std::fprintf(stderr, "plimset-pro: a link, activity or quick action goes with no other option\n");
            return std::nullopt;
        }
        if (auto checked = instance::check(*options.delivery); !checked) {
            std::fprintf(stderr, "plimset-pro: %s\n", checked.error().localizedDescription.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// Asks the widget host of this data folder, when one runs, to reload the widgets' timelines.
class WidgetHostTimelines final : public WidgetTimelines {
public:
    void reloadAllTimelines() override { widgets::requestReloadAllTimelines(); }
};

// Hands a delivery from another start of the program to the app, once the shell is up; an error when the app
// did not take it.
core::Result<void> handOver(AppDelegate& delegate, ui::Application& application, const instance::Delivery& delivery) {
    // Every hand-over is a person asking for the app: its window comes forward before the request is carried out.
    if (ui::Window* window = delegate.window()) window->bringToFront(delivery.activationToken);
    switch (delivery.kind) {
        case instance::Delivery::Kind::activate:
            return {};
        case instance::Delivery::Kind::url:
            if (delegate.openUrl(application, QString::fromStdString(delivery.value))) return {};
            shell::presentLinkNotHandled(QString::fromStdString(delivery.value));
            return instance::deliveryError(20, "the link was not handled");
        case instance::Delivery::Kind::activity:
            if (delegate.continueUserActivity(intents::UserActivity(delivery.value))) return {};
            shell::presentRequestNotHandled(QString::fromStdString(delivery.value));
            return instance::deliveryError(21, "the activity was not handled");
        case instance::Delivery::Kind::userActivity: {
            // A whole activity (the assistant's, carrying its intent); checked again here, where its classes are
            // known.
            const auto json = nlohmann::json::parse(delivery.value, nullptr, false);
            auto activity = intents::UserActivity::unarchive(json);
            if (!activity) return instance::deliveryError(23, activity.error().localizedDescription);
            if (delegate.continueUserActivity(*activity)) return {};
            shell::presentRequestNotHandled(QString::fromStdString(activity->activityType()));
            return instance::deliveryError(21, "the activity was not handled");
        }
        case instance::Delivery::Kind::quickAction: {
            bool handled = false;
            delegate.performActionForShortcutItem(delivery.value, [&](bool result) { handled = result; });
            if (handled) return {};
            return instance::deliveryError(22, "the quick action was not handled");
        }
    }
    return instance::deliveryError(2, "unknown kind of delivery");
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Lets the queues, the event loop and deferred deletions run until nothing is left to do now.
void settle() { dispatch::drain(); }

// The whole text of a file; none, with `error` set, when it cannot be read (a folder cannot).
std::optional<std::string> readFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// How long a start waits for the instance that holds its data folder to answer (it listens once its window is up).
constexpr double kInstanceWaitSeconds = 10.0;

// The face source that PLIMSET_FACE_SOURCE names, put in place; false (having said why) when it names none.
// Unset, face tracking follows the default camera.
bool configureFaceSourceFromEnvironment() {
    const char* source = std::getenv("PLIMSET_FACE_SOURCE");
    if (!source || !*source) return true;
    if (auto error = face::Session::configureSourceNamed(source)) {
        std::fprintf(stderr, "plimset-pro: PLIMSET_FACE_SOURCE: %s\n", error->localizedDescription.c_str());
        return false;
    }
    return true;
}

// A script's own data folder goes when the program ends, after what still reaches the folder on the way out
// (objects that end after `main` ask for it, and asking for it makes it again): the handler runs after the
// objects made after it have ended.
void removeAtExit(std::filesystem::path folder) {
    static std::filesystem::path removed;  // made before the handler is registered, so it ends after it ran
    removed = std::move(folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removed, ignored);
    });
}

// Where the window was when the app last ended: its frame's corner and its size, in the standard settings.
constexpr const char* kWindowPlacementKey = "windowPlacement";

std::optional<QRect> savedPlacement(const core::SettingsSuite& settings) {
    const auto value = settings.value(kWindowPlacementKey);
    if (!value || !value->is_object()) return std::nullopt;
    int parts[4] = {};
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto part = value->find(names[i]);
        if (part == value->end() || !part->is_number_integer()) return std::nullopt;
        const auto number = part->get<long long>();
        if (number < -100000 || number > 100000) return std::nullopt;
        parts[i] = static_cast<int>(number);
    }
    if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
    return QRect(parts[0], parts[1], parts[2], parts[3]);
}

// A script runs without a display, on the manual clock (or the real one), in a data folder of its own: reads
// and parses it into `commands`, makes the folder for its screens, and sets the clock, the platform and the data
// folder. The exit status when the run cannot start.
std::optional<int> prepareScriptRun(const Options& options, std::vector<shell::ScriptCommand>& commands) {
    std::string readError;
    const auto text = readFile(*options.script, readError);
    if (!text) {
        std::fprintf(stderr, "plimset-pro: cannot read %s: %s\n", options.script->c_str(), readError.c_str());
        return 2;
    }
    // The subsystems' own commands must be known before the script is read.
    settings::registerScriptCommands();
    health::registerScriptCommands();
    social::addLeaderboardScriptCommands();
    auto parsed = shell::ScriptRunner::parse(*text, *options.script);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    commands = std::get<std::vector<shell::ScriptCommand>>(std::move(parsed));
    if (commands.empty()) {
        std::fprintf(stderr, "plimset-pro: %s holds no commands\n", options.script->c_str());
        return 2;
    }
    if (options.screens) {
        std::error_code error;
        std::filesystem::create_directories(*options.screens, error);
        if (!error && !std::filesystem::is_directory(*options.screens, error)) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        if (error) {
            std::fprintf(stderr, "plimset-pro: cannot make the folder %s for --screens: %s\n", options.screens->c_str(),
                         error.message().c_str());
            return 2;
        }
    }
    // On the real clock a platform named by the environment is kept: a test drives the window in an X server.
    setenv("QT_QPA_PLATFORM", "offscreen", options.realClock ? 0 : 1);
    if (!options.realClock) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        dispatch::useManualClock(now);
    }
    const char* home = std::getenv("PLIMSET_HOME");
    if (!home || !*home) {
        std::string pattern = (std::filesystem::temp_directory_path() / "plimset-script-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "plimset-pro: cannot make a data folder\n");
            return 2;
        }
        removeAtExit(pattern);
        setenv("PLIMSET_HOME", pattern.c_str(), 1);
    }
    // As before the camera asked: a script's requests are granted unless the environment says otherwise.
    setenv("PLIMSET_CAMERA_ACCESS", "granted", 0);
    return std::nullopt;
}

// One instance per data folder, decided before anything touches the store: a later start hands its link,
// activity or quick action to the running one and exits; this one holds the folder's lock (`lock`) until it
// ends. A plain start (no script) asks a running instance to show its window. The exit status when this start
// ends here.
std::optional<int> handOverToRunningInstance(const Options& options, std::optional<instance::InstanceLock>& lock) {
    std::optional<instance::Delivery> request = options.delivery;
    if (!request && !options.script && !options.screenshot)
        request = instance::Delivery{instance::Delivery::Kind::activate, {}, {}};
    if (request) request->activationToken = instance::activationTokenFromEnvironment();
    auto decision = instance::decideStart(request, kInstanceWaitSeconds);
    const std::string folder = core::Container::dataFolder().string();
    switch (decision.kind) {
        case instance::StartDecision::Kind::becomeInstance:
            break;  // hands its own delivery over once its window is ready
        case instance::StartDecision::Kind::handedOver:
            if (request->kind == instance::Delivery::Kind::activate) {
                std::fprintf(stderr, "plimset-pro: already running on the data folder %s; its window comes forward\n",
                             folder.c_str());
            }
            return 0;
        case instance::StartDecision::Kind::refused:
        case instance::StartDecision::Kind::inUse:
            std::fprintf(stderr, "plimset-pro: %s\n", decision.message.c_str());
            return 1;
        case instance::StartDecision::Kind::alreadyRunning:
            if (options.script) {
                std::fprintf(stderr, "plimset-pro: the data folder %s is in use by a running instance\n",
                             folder.c_str());
                return 1;
            }
            std::fprintf(stderr, "plimset-pro: already running on the data folder %s\n", folder.c_str());
            return 0;
    }
    lock = std::move(decision.lock);
    return std::nullopt;
}

// The app's parts: the face source, the subsystems, the services installed at the composition root, and what a
// script leaves alone on the desktop.
void composeApp(const Options& options, const std::vector<shell::ScriptCommand>& commands) {
    // A script's face frames come only from its `face` lines.
    const bool scriptMovesFace = std::any_of(commands.begin(), commands.end(),
                                             [](const auto& c) { return c.kind == shell::ScriptCommand::Kind::face; });
    if (options.script && !std::getenv("PLIMSET_FACE_SOURCE")) {
        // A script does not depend on the machine's camera: its face lines are the only face, else none.
        face::Session::configureSource(scriptMovesFace ? std::make_shared<const face::Recording>() : nullptr);
    }

    registerSubsystems(shell::Registry::shared());
    // A script leaves the desktop alone, on either clock: no reminder agent is started or set to start.
    if (options.script) notifications::Center::current().setAgentLauncher({});
    registerAppIntents();
    SiriAuthorization::install(StartcueHandler::asSiriAuthorization());
    WidgetTimelines::install(std::make_shared<WidgetHostTimelines>());
    ReviewPrompt::install(std::make_shared<shell::RatingPrompt>());
    shell::installPurchaseConfirmation(purchases::PaymentQueue::defaultQueue());
    // A script leaves the desktop alone: no mail client is started (the settings' feedback row shows that mail
    // cannot be sent, the share sheet offers no Mail), and choosing a theme changes the desktop entry's icon only
    // in a person's own session. Elsewhere the share sheet offers Mail by the feedback mail's own test.
    shell::ShareService::setMailCheck(
        [script = options.script.has_value()] { return !script && EmailPresenter::shared().canSendMail(); });
    if (options.script) {
        settings::SettingsServices::process().openLink = [](const QString&) {};
        settings::SettingsServices::process().openReviewPage = [] {};
        settings::SettingsServices::process().makeEmailPresenter = [] {
            return std::make_unique<EmailPresenter>([](const EmailPresenter::Mail&) { return false; },
                                                    [] { return false; });
        };
    } else {
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!dataHome.isEmpty()) {
            const std::filesystem::path home(dataHome.toStdString());
            AppIconManager::setDesktopDataHome(home);
            AppIconManager::reportIconChangeError(AppIconManager::refreshDesktopEntry(home).failure());
        }
    }
}

// The running app with what reaches it from later starts of the program.
struct RunningApp {
    AppDelegate& delegate;
    ui::Application& application;
    instance::InstanceServer& server;

    // Once the tabs show: listens for later starts and hands over this start's own delivery.
    void receiveDeliveries(const std::optional<instance::Delivery>& own) const {
        delegate.whenShellReady([&delegate = delegate, &application = application, &server = server, own] {
            if (auto listening = server.listen(); !listening) {
                std::fprintf(stderr, "plimset-pro: later starts cannot reach this one: %s\n",
                             listening.error().localizedDescription.c_str());
            }
            if (own) {
                if (auto handled = handOver(delegate, application, *own); !handled) {
                    std::fprintf(stderr, "plimset-pro: %s\n", handled.error().localizedDescription.c_str());
                }
            }
        });
    }
};

// Runs a script: the commands before the launch set up the device, the rest drive the launched app. The exit
// status.
int runScript(const Options& options, const std::vector<shell::ScriptCommand>& commands, const RunningApp& app) {
    // The clock, the workouts and the settings at the top of a script are in place before the app reads them.
    AppDelegate::prepareDevice();
    shell::ScriptRunner::startPastOnboardingInNewDataFolder();
    const std::size_t first = shell::ScriptRunner::countBeforeLaunch(commands);
    for (std::size_t i = 0; i < first; ++i) {
        if (auto error = shell::ScriptRunner::runBeforeLaunch(commands[i], *options.script)) {
            std::fprintf(stderr, "%s\n", error->c_str());
            return 1;  // the app does not start; the data folder still goes
        }
    }
    int status = 0;
    // In a real window (the real clock under a display) it fits the screen, as a person's start does.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) app.delegate.setWindowPlacement(std::nullopt);
    app.application.launch();
    app.receiveDeliveries(options.delivery);
    shell::ScriptRunner::Hooks hooks;
    hooks.waitForDeliveries = [&server = app.server](int count, double seconds) {
        return server.waitForHandled(count, seconds);
    };
    shell::ScriptRunner runner(*app.delegate.window(), *options.script, std::cout, std::move(hooks));
    if (options.screens) runner.recordScreens(*options.screens);
    const std::vector<shell::ScriptCommand> rest(commands.begin() + static_cast<long>(first), commands.end());
    if (auto error = runner.run(rest)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        status = 1;
    }
    app.application.terminate();
    return status;
}

// A person's start: the window where it was left, the event loop until the app quits, the window's place kept.
// The exit status.
int runWindow(const Options& options, const RunningApp& app) {
    // The window comes back where it was left, on a screen that is there now.
    core::SettingsSuite& settings = core::SettingsSuite::standard();
    app.delegate.setWindowPlacement(savedPlacement(settings));
    app.application.launch();
    app.receiveDeliveries(options.delivery);
    app.application.followSystemState();
    const int status = QApplication::exec();
    if (ui::Window* window = app.delegate.window()) {
        const QRect placed = window->placement();
        settings.setValue(
            kWindowPlacementKey,
            {{"x", placed.x()}, {"y", placed.y()}, {"width", placed.width()}, {"height", placed.height()}});
    }
    app.application.terminate();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    core::Container::restrictNewFilesToUser();
    const auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }

    if (!configureFaceSourceFromEnvironment()) return 2;

    std::vector<shell::ScriptCommand> commands;
    if (options->script) {
        if (const auto failed = prepareScriptRun(*options, commands)) return *failed;
    } else if (!hasDisplay()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

    std::optional<instance::InstanceLock> instanceLock;
    if (const auto ended = handOverToRunningInstance(*options, instanceLock)) return *ended;

    core::Container::tightenDataFolder();
    if (options->scale != 1.0) ui::Screen::configureScale(options->scale);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plimset-pro"));
    // The window belongs to the desktop entry named after the bundle identifier (Wayland's app id; X11 matches the
    // entry's StartupWMClass to the window's class, the application name).
    QGuiApplication::setDesktopFileName(
        QString::fromStdString(core::Bundle::main().identifier().value_or(std::string("org.plimset.app"))));

    composeApp(*options, commands);
    // The link handler comes with the social subsystem's registration.
    const std::shared_ptr<shell::LinkHandling> links = shell::Registry::shared().linkHandling();
    AppDelegate delegate;
    delegate.setLinkHandling(links.get());
    delegate.whenShellReady([] { reminders::reconcileAtLaunch(); });
    delegate.setBodyMeasurementsRefresh([] {
        dispatch::Queue::main()->async([] { health::refreshHealthMeasurements(healthstore::Store::shared()); });
    });
    ui::Application application(delegate);
    // "app-settings:" is the app's own permissions page.
    application.setOwnSchemes({QStringLiteral("plimset"), QStringLiteral("zudozuzevu"), QStringLiteral("widget"),
                               QStringLiteral("app-settings")});

    // Later starts hand their deliveries to this instance once its tabs show; the socket goes with the program.
    instance::InstanceServer server(
        [&](const instance::Delivery& delivery) { return handOver(delegate, application, delivery); });
    const RunningApp app{delegate, application, server};

    if (options->script) return runScript(*options, commands, app);
    if (options->screenshot) {
        application.launch();
        settle();
        int status = 0;
        if (!ui::renderToPng(delegate.window(), *options->screenshot)) {
            std::fprintf(stderr, "plimset-pro: cannot write %s\n", options->screenshot->c_str());
            status = 1;
        }
        application.terminate();
        return status;
    }
    return runWindow(*options, app);
}
