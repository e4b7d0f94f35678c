// plimset-widget-host: the home screen's stand-in for widgets.
//
//   plimset-widget-host [--print-entries]   shows each widget of the plug-ins found (PLIMSET_WIDGET_PLUGINS, else
//                                           ../lib/plimset/widgets beside this program) in a small frameless
//                                           window on the desktop; reloads when the app asks (the socket
//                                           widgets.sock in the data folder) and when a timeline says
//   plimset-widget-host --render PNG [--request placeholder|snapshot|timeline] [--scale F] [--desktop COLOR]
//                                           draws the first widget's entry to a PNG and exits; with --desktop, as
//                                           the window shows it on a desktop of that colour
//   plimset-widget-host --list              the widgets found, one a line: kind, name, plug-in file
//   plimset-widget-host --autostart on|off  shows the widgets at each login from now on, or no longer
// Providers run in a worker process (this program with --worker FILE KIND), so a plug-in that crashes or hangs
// never takes the host down with it.
#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "HostWindow.h"
#include "SleepWatcher.h"
#include "WidgetRunner.h"
#include "widgets/PluginLoader.h"
#include "widgets/ReloadChannel.h"

namespace {

struct Found {
    std::string file;
    std::string kind;
    std::string name;
};

// Each widget of each plug-in; plug-ins that cannot be loaded are named on stderr and skipped. The host reads the
// declarations in its own process; no provider runs here.
std::vector<Found> findWidgets() {
    std::vector<Found> found;
    for (const auto& file : widgets::pluginFiles()) {
        auto loaded = widgets::loadPlugin(file);
        if (!loaded) {
            std::fprintf(stderr, "plimset-widget-host: %s\n", loaded.error().localizedDescription.c_str());
            continue;
        }
        for (const auto& widget : loaded.value()->plugin().widgets()) {
            found.push_back({file.string(), widget.kind, widget.displayName});
        }
    }
    return found;
}

// The session's autostart entry: `$XDG_CONFIG_HOME/autostart` (else ~/.config/autostart).
std::filesystem::path autostartFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config && *config) {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::filesystem::path(home) / ".config";
    }
    return folder / "autostart" / "plimset-widget-host.desktop";
}

int setAutostart(bool on, const std::string& program) {
    const std::filesystem::path file = autostartFile();
    std::error_code error;
    if (!on) {
        std::filesystem::remove(file, error);
        if (error)
            std::fprintf(stderr, "plimset-widget-host: cannot remove %s: %s\n", file.c_str(), error.message().c_str());
        return error ? 1 : 0;
    }
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=Plimset Widget\nComment=Shows today's push-ups on the desktop\n"
        << "Exec=\"" << program << "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "plimset-widget-host: cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}

// The entry as the window shows it (corners rounded), on a desktop of `background` around it; the entry alone
// when no background is given.
QImage onDesktop(const QImage& entry, const QColor& background, double scale) {
    if (!background.isValid()) return entry;
    const int margin = int(30 * scale);
    QImage image(entry.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    widgethost::HostWindow::paintEntry(painter, QRectF(QPointF(margin, margin), QSizeF(entry.size())), entry);
    return image;
}

struct Options {
    bool help = false;
    bool printEntries = false;
    bool list = false;
    std::string render;
    QColor desktop;
    widgethost::ParsedRequest request;
};

std::optional<widgethost::Request> requestNamed(const std::string& name) {
    if (name == "placeholder") return widgethost::Request::placeholder;
    if (name == "snapshot") return widgethost::Request::snapshot;
    if (name == "timeline") return widgethost::Request::timeline;
    return std::nullopt;
}

// The options of a run that shows, lists or renders the widgets; none when they make no sense.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--print-entries") {
            options.printEntries = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--render" && hasValue) {
            options.render = argv[++i];
        } else if (arg == "--desktop" && hasValue) {
            options.desktop = QColor(QString::fromLocal8Bit(argv[++i]));
            if (!options.desktop.isValid()) return std::nullopt;
        } else if (arg == "--scale" && hasValue) {
            options.request.scale = std::atof(argv[++i]);
            if (!(options.request.scale >= 0.5 && options.request.scale <= 4)) return std::nullopt;
        } else if (arg == "--request" && hasValue) {
            const auto request = requestNamed(argv[++i]);
            if (!request) return std::nullopt;
            options.request.request = *request;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Rendering and listing need no screen; the windows use the session's display, or none without one.
void choosePlatform(const Options& options) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!options.render.empty() || options.list) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!(x && *x) && !(wayland && *wayland)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
}

int renderFirstWidget(const QString& program, const Found& widget, const Options& options) {
    widgethost::WorkerClient worker(program, QString::fromStdString(widget.file), QString::fromStdString(widget.kind));
    int status = 1;
    QEventLoop loop;
    const widgethost::ParsedRequest& request = options.request;
    worker.request(request.request, QSizeF(request.width, request.height), request.scale,
                   [&](core::Result<widgethost::Answer> answer) {
                       if (!answer) {
                           std::fprintf(stderr, "plimset-widget-host: %s\n",
                                        answer.error().localizedDescription.c_str());
                       } else if (!onDesktop(answer.value().entries.front().image, options.desktop, request.scale)
                                       .save(QString::fromStdString(options.render))) {
                           std::fprintf(stderr, "plimset-widget-host: cannot write %s\n", options.render.c_str());
                       } else {
                           std::printf("%s\n", answer.value().entries.front().summary.c_str());
                           status = 0;
                       }
                       loop.quit();
                   });
    loop.exec();
    return status;
}

// One window per widget until the person closes the last of them (the window manager's close): then the host
// ends, and with it the reload socket, so that a host started later gets the app's reloads.
int hostWidgets(const QString& program, const std::vector<Found>& found, bool printEntries) {
    std::vector<QPointer<widgethost::HostWindow>> windows;
    // Counted as they end: a window's pointer is cleared only after it has said it is going.
    std::size_t open = found.size();
    const auto reloadAll = [&windows] {
        for (const auto& window : windows) {
            if (window) window->reload();
        }
    };
    for (const auto& widget : found) {
        auto* window = new widgethost::HostWindow(program, QString::fromStdString(widget.file),
                                                  QString::fromStdString(widget.kind), printEntries);
        window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(window, &QObject::destroyed, qApp, [&open] {
            if (--open == 0) QCoreApplication::quit();
        });
        windows.emplace_back(window);
        window->show();
        window->reload();
    }
    widgets::ReloadListener listener(reloadAll);
    if (auto listening = listener.listen(); !listening) {
        std::fprintf(stderr, "plimset-widget-host: the app cannot ask for reloads: %s\n",
                     listening.error().localizedDescription.c_str());
    }
    widgethost::SleepWatcher resumes([&windows] {
        for (const auto& window : windows) {
            if (window) window->checkWallClock();
        }
    });
    const int status = QApplication::exec();
    for (const auto& window : windows) delete window.data();
    return status;
}

int usage(std::FILE* to = stderr, int status = 2) {
    std::fprintf(to,
                 "usage: plimset-widget-host [--print-entries]\n"
                 "       plimset-widget-host --render PNG [--request placeholder|snapshot|timeline] [--scale F]\n"
                 "                           [--desktop COLOR]\n"
                 "       plimset-widget-host --list\n"
                 "       plimset-widget-host --autostart on|off\n"
                 "       plimset-widget-host --help\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--worker") == 0) {
        QGuiApplication app(argc, argv);
        return widgethost::runWorker(argv[2], argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--autostart") == 0) {
        const std::string value = argv[2];
        if (value != "on" && value != "off") return usage();
        QCoreApplication app(argc, argv);
        return setAutostart(value == "on", QCoreApplication::applicationFilePath().toStdString());
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) return usage();
    if (options->help) return usage(stdout, 0);
    choosePlatform(*options);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plimset-widget-host"));

    const std::vector<Found> found = findWidgets();
    if (options->list) {
        for (const auto& widget : found)
            std::printf("%s\t%s\t%s\n", widget.kind.c_str(), widget.name.c_str(), widget.file.c_str());
        return 0;
    }
    if (found.empty()) {
        std::fprintf(stderr, "plimset-widget-host: no widget plug-in found\n");
        return 1;
    }
    const QString program = QCoreApplication::applicationFilePath();
    if (!options->render.empty()) return renderFirstWidget(program, found.front(), *options);
    return hostWidgets(program, found, options->printEntries);
}
