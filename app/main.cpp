// plimset-pro: the push-up counter.
//
//   plimset-pro [--scale F]                 the app in a phone-sized window
//   plimset-pro --screenshot PATH           renders the launched app to a PNG and exits
//   plimset-pro --script FILE [--screens DIR]
//                                           drives the app from a script without a display, on the manual
//                                           clock (from the script's `clock` line, else the real time), in a
//                                           fresh data folder unless PLIMSET_HOME is set; with --screens, a PNG
//                                           of every screen it passes goes to DIR
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "core/Container.h"
#include "dispatch/Clock.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "shell/screens/AppDelegate.h"
#include "shell/screens/Registry.h"
#include "shell/screens/ScriptRunner.h"
#include "shell/screens/ShellSubsystem.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Testing.h"
#include "ui/Window.h"
#include "workout/screens/WorkoutSubsystem.h"

namespace {

// Every subsystem library registers what it offers; a tab whose subsystem is not built shows the shell's
// generic empty screen.
void registerSubsystems(shell::Registry& registry) {
    shell::registerSubsystem(registry);
    workout::registerSubsystem(registry);
}

struct Options {
    std::optional<std::string> screenshot;
    std::optional<std::string> script;
    std::optional<std::string> screens;
    double scale = 1.0;
};

void usage() {
    std::fprintf(stderr, "usage: plimset-pro [--scale F] [--screenshot PATH] [--script FILE [--screens DIR]]\n");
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
        if (arg == "--screenshot" && (v = value())) {
            options.screenshot = v;
        } else if (arg == "--script" && (v = value())) {
            options.script = v;
        } else if (arg == "--screens" && (v = value())) {
            options.screens = v;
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
    return options;
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Lets the queues, the event loop and deferred deletions run until nothing is left to do now.
void settle() {
    for (int round = 0; round < 3; ++round) {
        dispatch::drain();
        QCoreApplication::processEvents();
        ui::flushDeferredDeletes();
    }
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return 2;
    }

    // A script runs without a display, on the manual clock, in a data folder of its own.
    std::vector<shell::ScriptCommand> commands;
    std::optional<std::filesystem::path> temporaryHome;
    if (options->script) {
        const auto text = readFile(*options->script);
        if (!text) {
            std::fprintf(stderr, "plimset-pro: cannot read %s\n", options->script->c_str());
            return 2;
        }
        auto parsed = shell::ScriptRunner::parse(*text, *options->script);
        if (auto* error = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "%s\n", error->c_str());
            return 1;
        }
        commands = std::get<std::vector<shell::ScriptCommand>>(std::move(parsed));
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        dispatch::useManualClock(now);
        const char* home = std::getenv("PLIMSET_HOME");
        if (!home || !*home) {
            std::string pattern = (std::filesystem::temp_directory_path() / "plimset-script-XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                std::fprintf(stderr, "plimset-pro: cannot make a data folder\n");
                return 2;
            }
            temporaryHome = pattern;
            setenv("PLIMSET_HOME", pattern.c_str(), 1);
        }
    } else if (!hasDisplay()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }

    if (options->scale != 1.0) ui::Screen::configureScale(options->scale);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plimset-pro"));

    // A script's face frames come only from its `face` lines.
    const bool scriptMovesFace = std::any_of(commands.begin(), commands.end(),
                                             [](const auto& c) { return c.kind == shell::ScriptCommand::Kind::face; });
    if (scriptMovesFace && !std::getenv("PLIMSET_FACE_SOURCE")) {
        face::Session::configureSource(std::make_shared<const face::Recording>());
    }

    registerSubsystems(shell::Registry::shared());
    AppDelegate delegate;
    ui::Application application(delegate);

    int status = 0;
    if (options->script) {
        // The clock, the workouts and the settings at the top of a script are in place before the app reads
        // them.
        AppDelegate::prepareDevice();
        const std::size_t first = shell::ScriptRunner::countBeforeLaunch(commands);
        for (std::size_t i = 0; i < first && status == 0; ++i) {
            if (auto error = shell::ScriptRunner::runBeforeLaunch(commands[i], *options->script)) {
                std::fprintf(stderr, "%s\n", error->c_str());
                status = 1;  // the app does not start; the data folder still goes
            }
        }
        if (status == 0) {
            application.launch();
            shell::ScriptRunner runner(*delegate.window(), *options->script, std::cout);
            if (options->screens) runner.recordScreens(*options->screens);
            const std::vector<shell::ScriptCommand> rest(commands.begin() + static_cast<long>(first), commands.end());
            if (auto error = runner.run(rest)) {
                std::fprintf(stderr, "%s\n", error->c_str());
                status = 1;
            }
            application.terminate();
        }
    } else if (options->screenshot) {
        application.launch();
        settle();
        if (!ui::renderToPng(delegate.window(), *options->screenshot)) {
            std::fprintf(stderr, "plimset-pro: cannot write %s\n", options->screenshot->c_str());
            status = 1;
        }
        application.terminate();
    } else {
        application.launch();
        application.followSystemState();
        status = QApplication::exec();
        application.terminate();
    }

    if (temporaryHome) {
        std::error_code ignored;
        std::filesystem::remove_all(*temporaryHome, ignored);
    }
    return status;
}
