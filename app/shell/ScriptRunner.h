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

#include "ScriptCommand.h"

class QWidget;
namespace ui {
class ViewController;
class Window;
}  // namespace ui

namespace shell {

// Drives the whole app from a text file, one command a line (`#` starts a comment):
//   clock YYYY-MM-DDTHH:MM[:SS]     the manual clock's wall time at launch (local time of TZ); top only
//   insert YYYY-MM-DDTHH:MM COUNT [SETS]
//                                   a finished workout of COUNT push-ups over SETS sets, starting then
//   set KEY VALUE                   a preference (true/false, an integer, else text)
//   tap NAME                        taps the control named NAME on the screen in front
//   tab TITLE                       selects the tab with that title
//   select TEXT                     taps the row, cell, item, segment or menu entry whose text contains TEXT
//   show SCREEN                     presents the screen registered as SCREEN in a navigation controller
//   workout YYYY-MM-DDTHH:MM[:SS]   the screen in front (one that shows a stored workout) shows the workout
//                                   that started then
//   type NAME TEXT                  types TEXT into the text field NAME (replacing what it holds)
//   alert TITLE                     chooses the action TITLE of the alert or action sheet in front
//   back                            pops the screen in front off its navigation stack
//   wait SECONDS                    advances the manual clock, running all that falls due (at most 10 years);
//                                   on the real clock, waits that long with the event loop running (at most
//                                   30 s)
//   proximity near|far              the simulated proximity sensor
//   face CM [CM ...]                face frames at those eye distances, 1/60 s apart
//   screenshot PATH                 the window as a PNG
//   expect NAME TEXT                the label, button or field NAME must show TEXT (the rest of the line)
//   expect-screen SCREEN            the screen in front is registered as SCREEN
//   print NAME                      writes "NAME TEXT" (what the label shows) as one line, at once
//   dump                            the stored workouts, one JSON object a line
//   share PATH                      the share sheet in front saves what it shares to PATH (a new file)
//   watch activated | received KIND [COUNT]
//                                   waits, at most 10 s of real time, until a companion watch process has
//                                   activated the link, or until COUNT (1) messages KIND came from it
//   open URL                        delivers the link as the desktop would, to the registry's link handler;
//                                   fails when the app does not take it
//   activity TYPE                   the system hands back a user activity of TYPE (a suggestion, a search
//                                   result)
//   quick-action TYPE               the desktop entry's quick action TYPE ("<bundle identifier>.startWorkout",
//                                   ".feedback")
//   deliveries COUNT                waits, at most 60 s of real time, until COUNT deliveries from later starts
//                                   of the program (`plimset-pro URL`, ...) have been handed over in all
//   locate NAME                     writes "NAME X Y WIDTH HEIGHT", the control's place in the window
//   pause                           waits, at most 30 s of real time, until a line comes on standard input
// The commands are kept in `ScriptCommands` (ScriptCommands.h), where a subsystem adds its own.
// The `clock`, `insert` and `set` lines at the top run before the app launches (`runBeforeLaunch`). Screens are
// named by the identifiers of `shell::Registry`. Any failure ends the run with "file:line: message".
class ScriptRunner {
public:
    struct Hooks {
        // Moves the clock on; by default the manual clock.
        std::function<void(double seconds)> advanceClock;
        // Writes the stored workouts; by default `dumpStoredWorkouts`.
        std::function<void(std::ostream&)> dump;
        // Told of every screenshot written.
        std::function<void(const std::filesystem::path&)> screenshotWritten;
        // Waits, at most `seconds` of real time, until `count` deliveries from other starts of the program have
        // been handed over; none: the program receives none.
        std::function<bool(int count, double seconds)> waitForDeliveries;
    };

    // The commands of `text`, or the first error as "file:line: message".
    static std::variant<std::vector<ScriptCommand>, std::string> parse(std::string_view text,
                                                                       const std::string& fileName);
    // How many commands at the start run before launch: the leading `clock`, `insert` and `set` lines.
    static std::size_t countBeforeLaunch(const std::vector<ScriptCommand>& commands);
    // Runs one of those commands before the app launches (the manual clock in force); the error as
    // "file:line: message".
    static std::optional<std::string> runBeforeLaunch(const ScriptCommand& command, const std::string& fileName);

    ScriptRunner(ui::Window& window, std::string fileName, std::ostream& out, Hooks hooks = {});

    // After every command that changes the screen in front, writes the window to
    // `<folder>/<NN>-<identifier>.png`, the screen's registered identifier ("Screen" for an unregistered class;
    // the start screen included).
    void recordScreens(std::filesystem::path folder);

    // Runs the commands in order; the first error as "file:line: message", none when all went well.
    std::optional<std::string> run(const std::vector<ScriptCommand>& commands);
    std::optional<std::string> run(const ScriptCommand& command);

    // The visible control named `name` on the screen in front: the top screen (presented screens and alerts
    // included), then the containers showing it (navigation bar, tab bar). Null when there is none.
    static QWidget* controlInFront(ui::Window& window, const QString& name);
    // Every workout in the store (saved ones only), in start order, one JSON object a line.
    static void dumpStoredWorkouts(std::ostream& out);
    // Before the commands at the top: a data folder where `hasOnboarded` was never stored starts past the
    // first-launch pages, so that a script about something else begins on the tabs. `set hasOnboarded false`
    // at the top asks for the pages; a folder where the app has run keeps what it stored.
    static void startPastOnboardingInNewDataFolder();
    // Applies a `set` command's value to the preference; the error when the key is unknown.
    static std::optional<std::string> applySetting(const QString& key, const QString& value);
    // The wall time (seconds since 1970) of a script's date and time in the time zone in force; none when the
    // time zone has no such time.
    static std::optional<double> secondsSince1970(const ScriptDateTime& dateTime);
    // An `insert` command: the finished workout through the workout store's factory; the error when the store
    // refuses it.
    static std::optional<std::string> insertWorkout(const ScriptCommand& command);
    // On the real clock: the longest `wait`, in seconds, and the wait itself, with the event loop running.
    static constexpr double kLongestRealWait = 30;
    // On the real clock: how long a command waits for what another program brings (a driver's line or key, a
    // handed-over link, a companion, a server's reply, a screen another process puts in front) before it fails.
    // A guard against what never comes, never a measure: under the sanitizers, beside a build, programs run many
    // times slower than on a quiet machine.
    static constexpr double kLongestAwait = 240;
    static void waitInRealTime(double seconds);

    // What the commands work with (ScriptCommands.h).
    ui::Window& window() const { return window_; }
    std::ostream& out() const { return out_; }
    const Hooks& hooks() const { return hooks_; }
    const std::string& fileName() const { return fileName_; }
    // Runs the event loop until nothing more is posted; the clock does not move.
    void settle();
    ui::ViewController* screenInFront() const;
    // The identifier of the screen in front, or a description when its class is not registered.
    std::string screenName() const;

private:
    std::string fail(const ScriptCommand& command, const std::string& message) const;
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
