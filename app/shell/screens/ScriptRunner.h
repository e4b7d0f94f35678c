#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QWidget;
namespace ui {
class Window;
}

namespace shell {

// One line of a script.
struct ScriptCommand {
    enum class Kind { tap, wait, proximity, face, set, screenshot, expect, print, dump };

    Kind kind = Kind::dump;
    int line = 0;
    QString name;                   // tap, expect, print: the control; set: the preference key
    QString text;                   // expect: the label's text; set: the value; screenshot: the path
    double seconds = 0;             // wait
    bool near = false;              // proximity
    std::vector<double> distances;  // face: eye distances in centimetres
};

// Drives the whole app from a text file, one command a line (`#` starts a comment):
//   tap NAME             taps the control named NAME on the screen in front
//   wait SECONDS         advances the manual clock, running all that falls due
//   proximity near|far   the simulated proximity sensor
//   face CM [CM ...]     face frames at those eye distances, 1/60 s apart
//   set KEY VALUE        a preference (true/false, an integer, else text)
//   screenshot PATH      the window as a PNG
//   expect NAME TEXT     the label NAME must show TEXT (the rest of the line)
//   print NAME           writes "NAME TEXT" (what the label shows) as one line, at once
//   dump                 the stored workouts, one JSON object a line
// Any failure ends the run with "file:line: message".
class ScriptRunner {
public:
    struct Hooks {
        // Moves the clock on; by default the manual clock.
        std::function<void(double seconds)> advanceClock;
        // Writes the stored workouts; by default `dumpStoredWorkouts`.
        std::function<void(std::ostream&)> dump;
        // Told of every screenshot written.
        std::function<void(const std::filesystem::path&)> screenshotWritten;
    };

    // The commands of `text`, or the first error as "file:line: message".
    static std::variant<std::vector<ScriptCommand>, std::string> parse(std::string_view text,
                                                                       const std::string& fileName);

    ScriptRunner(ui::Window& window, std::string fileName, std::ostream& out, Hooks hooks = {});

    // After every command that changes the screen in front, writes the window to
    // `<folder>/<NN>-<ScreenClass>.png` (the start screen included).
    void recordScreens(std::filesystem::path folder);

    // Runs the commands in order; the first error as "file:line: message", none when all went well.
    std::optional<std::string> run(const std::vector<ScriptCommand>& commands);
    std::optional<std::string> run(const ScriptCommand& command);

    // The visible control named `name` on the screen in front: the top screen (presented screens and alerts
    // included), then the containers showing it (navigation bar, tab bar). Null when there is none.
    static QWidget* controlInFront(ui::Window& window, const QString& name);
    // Every workout in the store (saved ones only), in start order, one JSON object a line.
    static void dumpStoredWorkouts(std::ostream& out);
    // Applies a `set` command's value to the preference; the error when the key is unknown.
    static std::optional<std::string> applySetting(const QString& key, const QString& value);

private:
    std::string fail(const ScriptCommand& command, const std::string& message) const;
    void settle();
    void recordScreenIfChanged();

    ui::Window& window_;
    std::string fileName_;
    std::ostream& out_;
    Hooks hooks_;
    std::optional<std::filesystem::path> screensFolder_;
    QString lastScreen_;
    std::filesystem::path lastScreenPath_;
    int screenCount_ = 0;
};

}  // namespace shell
