// The script commands about the world around the screens: time, sensors, stored data, preferences, links and
// the other processes.
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <functional>
#include <string>

#include "AppDelegate.h"
#include "LinkHandling.h"
#include "Registry.h"
#include "ScriptCommands.h"
#include "ScriptRunner.h"
#include "dispatch/Clock.h"
#include "face/Frame.h"
#include "face/Session.h"
#include "intents/UserActivity.h"
#include "model/Preferences.h"
#include "ports/Watch.h"
#include "session/RatingManager.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Window.h"

namespace shell {
namespace {

using Kind = ScriptCommand::Kind;
using Error = std::optional<std::string>;

AppDelegate* appDelegate() {
    return dynamic_cast<AppDelegate*>(ui::Application::shared() ? &ui::Application::shared()->delegate() : nullptr);
}

// Accepts exactly one word that scriptNumber reads as a number of 0 or more. No words, two words
// or a negative value all give the usage message. For example, "wait 1.5" stores 1.5 in
// command.seconds.
Error parseWait(const ScriptArguments& arguments, ScriptCommand& command) {
    const auto args = arguments.words();
    const auto seconds = args.size() == 1 ? scriptNumber(args[0]) : std::nullopt;
    if (!seconds || *seconds < 0) return std::string("wait takes a number of seconds (0 or more)");
    // The clock counts in seconds as a double: far beyond this, a one-second tick no longer moves it.
    constexpr double kLongestWait = 10 * 365 * 24 * 3600.0;
    // kLongestWait is 10 × 365 × 24 × 3600 = 315360000, the figure the message quotes, so "wait
    // 400000000" is refused here at parse time.
    if (*seconds > kLongestWait) {
        return "wait: " + std::string(args[0]) + " seconds is more than 10 years (315360000 seconds)";
    }
    command.seconds = *seconds;
    return std::nullopt;
}

Error runWait(ScriptRunner& runner, const ScriptCommand& command) {
    // Parsing allows up to ten years, but only the manual clock takes such a wait. On the real
    // clock, anything above kLongestRealWait is refused before the clock moves at all.
    if (!dispatch::isManualClock() && command.seconds > ScriptRunner::kLongestRealWait) {
        return "wait: on the real clock a wait is at most " +
               std::to_string(static_cast<int>(ScriptRunner::kLongestRealWait)) + " seconds";
    }
    // The clock moves through the runner's hooks, and settle then lets the app handle whatever the
    // advance made due before the next command runs.
    runner.hooks().advanceClock(command.seconds);
    runner.settle();
    return std::nullopt;
}

Error parseFace(const ScriptArguments& arguments, ScriptCommand& command) {
    const auto args = arguments.words();
    if (args.empty()) return std::string("face takes one or more eye distances in centimetres");
    // Every word must be a positive number. For example, "face 40 0" stops at "0" with an error,
    // although 40 was already pushed into command.distances.
    for (const auto arg : args) {
        const auto cm = scriptNumber(arg);
        if (!cm || *cm <= 0) return "face: not a distance in centimetres: " + std::string(arg);
        command.distances.push_back(*cm);
    }
    return std::nullopt;
}

Error runFace(ScriptRunner& runner, const ScriptCommand& command) {
    // Each distance becomes one sample, followed by a 1/60 s clock step and a settle. So "face 40
    // 30 20" feeds three samples in that order over 0.05 s of script time.
    for (const double cm : command.distances) {
        face::Sample sample;
        sample.eyes = face::EyePositions::atDistance(static_cast<float>(cm));
        face::Session::deliverToRunningSessions({sample});
        runner.hooks().advanceClock(1.0 / 60.0);
        runner.settle();
    }
    return std::nullopt;
}

Error parseSet(const ScriptArguments& arguments, ScriptCommand& command) {
    std::string_view r;
    // firstWord splits the plain argument text into the key and the rest, r. The rest, spaces
    // included, becomes the value unchanged.
    const std::string_view key = ScriptArguments::firstWord(arguments.plain(), r);
    if (key.empty() || r.empty()) return std::string("set takes a preference key and a value");
    // The key must be a preference key or one of the prompt flags. Prompt flags then take only the
    // literal words true or false. Any other preference takes any text here, and that text is
    // handed on to ScriptRunner::applySetting as it stands.
    if (!scriptPreferenceType(key) && !isScriptPromptFlag(key)) return "set: unknown preference " + std::string(key);
    if (isScriptPromptFlag(key) && r != "true" && r != "false")
        return "set: " + std::string(key) + " takes true or false";
    command.name = scriptText(key);
    command.text = scriptText(r);
    return std::nullopt;
}

Error parseDateTime(const ScriptArguments& arguments, ScriptCommand& command, const char* message) {
    const auto args = arguments.words();
    // The caller's message is returned unless there is exactly one word and scriptDateTime accepts
    // it.
    const auto when = args.size() == 1 ? scriptDateTime(args[0]) : std::nullopt;
    if (!when) return std::string(message);
    command.dateTime = *when;
    return std::nullopt;
}

Error clockBeforeLaunch(const ScriptCommand& command) {
    // The parsed date and time is turned into seconds since 1970 in the local time zone. A local
    // time with no such moment gives the error; otherwise the wall time is set directly.
    const auto seconds = ScriptRunner::secondsSince1970(command.dateTime);
    if (!seconds) return std::string("clock: no such time in this time zone");
    dispatch::setWallTime(*seconds);
    return std::nullopt;
}

Error parseInsert(const ScriptArguments& arguments, ScriptCommand& command) {
    const auto args = arguments.words();
    // Takes a start, a push-up count and an optional set count. Sets default to 1, so with two
    // words the set check below never fails, and args[2] is only read when it exists.
    if (args.size() != 2 && args.size() != 3) {
        return std::string("insert takes a start YYYY-MM-DDTHH:MM, a number of push-ups and optionally of sets");
    }
    const auto when = scriptDateTime(args[0]);
    if (!when) return "insert: not a date and time YYYY-MM-DDTHH:MM: " + std::string(args[0]);
    const auto count = scriptInteger(args[1]);
    if (!count || *count < 1) return "insert: not a number of push-ups: " + std::string(args[1]);
    const auto sets = args.size() == 3 ? scriptInteger(args[2]) : std::optional<long long>(1);
    if (!sets || *sets < 1) return "insert: not a number of sets: " + std::string(args[2]);
    // For example, "insert <start> 2 3" is refused because 3 sets cannot split 2 push-ups, while
    // "insert <start> 30 3" stores count 30 and sets 3.
    if (*sets > *count) return std::string("insert: more sets than push-ups");
    command.dateTime = *when;
    command.count = *count;
    command.sets = static_cast<int>(*sets);
    return std::nullopt;
}

Error parseNothing(const ScriptArguments& arguments, const char* message) {
    // Any text at all after the command name is an error.
    if (!arguments.plain().empty()) return std::string(message);
    return std::nullopt;
}

Error parseOneType(const ScriptArguments& arguments, ScriptCommand& command, const std::string& word) {
    const auto args = arguments.words();
    // word names the command in the message; the single word is stored in command.text.
    if (args.size() != 1) return word + " takes one type";
    command.text = scriptText(args[0]);
    return std::nullopt;
}

// Waits, with the event loop running, until a line comes on standard input; false after `seconds` of real time
// or at the end of the input.
bool waitForInputLine(double seconds) {
    QEventLoop loop;
    bool gotLine = false;
    // The notifier fires whenever standard input is readable. The lambda reads one byte per
    // notification, so a line of n characters takes n + 1 wakeups.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        // A byte other than a newline is consumed and dropped, and the loop waits for more. An
        // interrupted read is retried on the next notification. A newline sets gotLine. End of
        // input (read returns 0) or any other error quits with false.
        if (got == 1 && c != '\n') return;
        if (got < 0 && errno == EINTR) return;
        gotLine = got == 1;
        loop.quit();
    });
    // The timer bounds the wait in milliseconds. For example, kLongestAwait gives 240 × 1000 =
    // 240000 ms, after which exec returns with gotLine still false.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    // The driver's line comes after its keys and clicks reached the display server: a round trip to the server
    // brings every event it made for this program before that, so the steps that follow see them handled, however
    // slowly this program reads its connection.
    // (The round trip runs the event loop: the notifier must not take the next line's first bytes meanwhile.)
    notifier.setEnabled(false);
    // The round trip is made only after a real line, and only when the application is a
    // QGuiApplication.
    if (gotLine && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::sync();
    return gotLine;
}

// Runs the app until `done` holds, at most `seconds` of real time: on the manual clock the clock moves in 0.05 s
// steps, on the real clock the event loop waits for what comes. True once it holds.
bool runUntil(ScriptRunner& runner, double seconds, const std::function<bool()>& done) {
    // elapsed measures real time even on the manual clock. So on the manual clock, each pass
    // advances script time by 0.05 s until `done` holds or the real-time budget runs out.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > static_cast<qint64>(seconds * 1000)) return false;
        if (dispatch::isManualClock()) {
            runner.hooks().advanceClock(0.05);
            runner.settle();
        } else {
            // This blocks for at most 50 ms waiting for events; settle follows on every pass, so
            // `done` sees the handled state.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            runner.settle();
        }
    }
    return true;
}

// "240 seconds": how long a command waits for what another program brings.
std::string awaited() { return std::to_string(static_cast<int>(ScriptRunner::kLongestAwait)) + " seconds"; }

// What `focus-walk` prints: the control that has the keyboard ("-" for none, or one without a name), for a list
// the text of the item the keyboard is on, and "@" with the screen in front.
std::string focusLine(ScriptRunner& runner) {
    QWidget* focus = QApplication::focusWidget();
    // The focus counts only when it is a named widget inside the runner's window. Focus in another
    // window, an unnamed control or no focus at all prints "-".
    const bool ours = focus && focus->window() == &runner.window() && !focus->objectName().isEmpty();
    std::string line = "focus " + (ours ? focus->objectName().toStdString() : std::string("-"));
    // Only item views add an item: first the current item's display text, then its accessible text
    // as a fallback. If both are empty, nothing is appended. For example, "focus - @" followed by
    // the screen name is printed when nothing of ours has the keyboard.
    if (auto* list = ours ? qobject_cast<QAbstractItemView*>(focus) : nullptr; list && list->currentIndex().isValid()) {
        QString item = list->currentIndex().data().toString();
        if (item.isEmpty()) item = list->currentIndex().data(Qt::AccessibleTextRole).toString();
        if (!item.isEmpty()) line += " " + item.toStdString();
    }
    return line + " @" + runner.screenName();
}

// Prints the focus, then, for each key the driver says it pressed, waits until the focus, the item it is on or
// the screen in front changed and prints the focus again: `count` times, or until the control `name` has it.
Error runFocusWalk(ScriptRunner& runner, const ScriptCommand& command) {
    const auto print = [&runner](const std::string& line) {
        // What the line reports is on the screen before the driver reads it (it may take a picture).
        runner.settle();
        QGuiApplication::sync();
        runner.out() << line << '\n';
        runner.out().flush();
    };
    // reached is always false when no name was given, so a walk given a count runs all of its
    // count steps.
    const auto reached = [&command] {
        QWidget* focus = QApplication::focusWidget();
        return !command.name.isEmpty() && focus && focus->objectName() == command.name;
    };
    std::string shown = focusLine(runner);
    std::string screen = runner.screenName();
    print(shown);
    constexpr long long kLongestWalk = 60;
    // With a control name, the walk is capped at kLongestWalk (60) keys. With a count, the parser
    // has already limited it to 1 to 60.
    const long long steps = command.name.isEmpty() ? command.count : kLongestWalk;
    // reached is checked before each key, so if the named control already has the focus, only the
    // first line is printed and no key is asked for.
    for (long long step = 0; step < steps && !reached(); ++step) {
        if (!waitForInputLine(ScriptRunner::kLongestAwait)) {
            return "focus-walk: no line came on standard input within " + awaited();
        }
        // After the driver's line, this waits until the focus line or the screen in front differs
        // from what was last printed. A key that changes neither within the wait is reported with
        // the last line shown.
        const bool moved = runUntil(runner, ScriptRunner::kLongestAwait,
                                    [&] { return focusLine(runner) != shown || runner.screenName() != screen; });
        if (!moved) return "focus-walk: the keyboard's key moved nothing within " + awaited() + " (" + shown + ")";
        shown = focusLine(runner);
        screen = runner.screenName();
        print(shown);
    }
    // This is reached only with a name, when all 60 keys went by without that control taking the
    // focus.
    if (!command.name.isEmpty() && !reached()) {
        return "focus-walk: " + command.name.toStdString() + " did not take the focus in " +
               std::to_string(kLongestWalk) + " keys";
    }
    return std::nullopt;
}

// A command that runs its step and lets the app catch up.
template <class Step>
auto thenSettle(Step step) {
    // The wrapped step sees only the command. On error, the runner does not settle and the error
    // is passed on; otherwise the app settles before the next command.
    return [step](ScriptRunner& runner, const ScriptCommand& command) -> Error {
        if (auto error = step(command)) return error;
        runner.settle();
        return std::nullopt;
    };
}

}  // namespace

std::optional<Preferences::PreferenceType> scriptPreferenceType(std::string_view key) {
    // This is a linear search over every preference type, comparing each stored key string. An
    // unknown key gives nullopt.
    for (const auto type : Preferences::allPreferenceTypes()) {
        if (Preferences::key(type) == key) return type;
    }
    return std::nullopt;
}

bool isScriptPromptFlag(std::string_view key) {
    // These three keys are accepted by set even when no preference type has them as its key;
    // parseSet limits them to true or false.
    return key == "hasPromptedHealthKit" || key == "hasPromptedSiriAuth" || key == RatingManager::kPromptDateKey;
}

void addWorldCommands(ScriptCommands& commands) {
    commands.add({"wait", Kind::wait, parseWait, runWait});
    // A driver outside the program (real input events in a real window) says when it is done: the script goes
    // on when a line comes on standard input.
    commands.add({"pause", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      // The timeout is fixed at parse time to kLongestAwait and read back by the
                      // run step.
                      command.seconds = ScriptRunner::kLongestAwait;
                      return parseNothing(arguments, "pause takes nothing");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      // The script stops until a line arrives, end of input comes, or the timeout
                      // passes. Only a line lets it go on; the settle that follows lets the app
                      // handle what the driver did.
                      if (!waitForInputLine(command.seconds)) {
                          return "pause: no line came on standard input within " +
                                 std::to_string(static_cast<int>(command.seconds)) + " seconds";
                      }
                      runner.settle();
                      return std::nullopt;
                  }});
    // A walk with real keys: the driver presses a key after each line and says so; see `runFocusWalk`.
    commands.add({"focus-walk", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      if (args.size() != 1) return std::string("focus-walk takes a number of keys or a control name");
                      // A word that scriptInteger reads is taken as a count, and anything else as
                      // a control name. So "focus-walk 0" and "focus-walk 61" are refused rather
                      // than treated as names.
                      if (const auto count = scriptInteger(args[0])) {
                          if (*count < 1 || *count > 60) return std::string("focus-walk takes 1 to 60 keys");
                          command.count = *count;
                      } else {
                          command.name = scriptText(args[0]);
                      }
                      return std::nullopt;
                  },
                  runFocusWalk});
    // Waits for a screen to come in front (a countdown, a transition) rather than for a time.
    commands.add({"await-screen", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      if (args.size() != 1) return std::string("await-screen takes a screen identifier");
                      command.text = scriptText(args[0]);
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      const auto inFront = [&runner, &command] {
                          // The registered identifier of the screen now in front is compared with
                          // the word given, on every pass of runUntil.
                          return Registry::shared().identifier(runner.screenInFront()) == command.text;
                      };
                      if (!runUntil(runner, ScriptRunner::kLongestAwait, inFront)) {
                          return "await-screen: the screen in front is " + runner.screenName() + " after " + awaited() +
                                 ", not " + command.text.toStdString();
                      }
                      return std::nullopt;
                  }});
    // Waits for a control to leave the screen in front (a rest fading out before the workout counts again) rather
    // than for a time.
    commands.add({"await-gone", Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      if (args.size() != 1) return std::string("await-gone takes a control name");
                      command.name = scriptText(args[0]);
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      const auto gone = [&runner, &command] {
                          // The control is gone once controlInFront finds no control of that name
                          // on the screen in front.
                          return ScriptRunner::controlInFront(runner.window(), command.name) == nullptr;
                      };
                      if (!runUntil(runner, ScriptRunner::kLongestAwait, gone)) {
                          return "await-gone: " + command.name.toStdString() + " is still on " + runner.screenName() +
                                 " after " + awaited();
                      }
                      return std::nullopt;
                  }});
    commands.add({"proximity", Kind::proximity,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      // Only the exact words near and far are accepted; near sets command.near to
                      // true.
                      if (args.size() != 1 || (args[0] != "near" && args[0] != "far")) {
                          return std::string("proximity takes near or far");
                      }
                      command.near = args[0] == "near";
                      return std::nullopt;
                  },
                  thenSettle([](const ScriptCommand& command) -> Error {
                      ui::Device::setProximityState(command.near);
                      return std::nullopt;
                  })});
    commands.add({"face", Kind::face, parseFace, runFace});
    // The same step serves twice: wrapped by thenSettle as the run step of set, and given alone as
    // the entry's last member, just as clock and insert pass their steps.
    const auto setting = [](const ScriptCommand& command) {
        return ScriptRunner::applySetting(command.name, command.text);
    };
    commands.add({"set", Kind::set, parseSet, thenSettle(setting), setting});
    commands.add({"clock", Kind::clock,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parseDateTime(arguments, command, "clock takes a date and time YYYY-MM-DDTHH:MM[:SS]");
                  },
                  // The parser keeps `clock` at the top; run directly, it moves the wall time as it would at
                  // launch.
                  thenSettle(clockBeforeLaunch), clockBeforeLaunch});
    commands.add(
        {"insert", Kind::insert, parseInsert, thenSettle(&ScriptRunner::insertWorkout), &ScriptRunner::insertWorkout});
    commands.add(
        {"dump", Kind::dump,
         [](const ScriptArguments& arguments, ScriptCommand&) { return parseNothing(arguments, "dump takes nothing"); },
         [](ScriptRunner& runner, const ScriptCommand&) -> Error {
             runner.settle();
             // The settle comes first, so the dump reflects every event already due. The flush
             // lets a reader of the output see it at once.
             runner.hooks().dump(runner.out());
             runner.out().flush();
             return std::nullopt;
         }});
    commands.add({"activity", Kind::activity,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parseOneType(arguments, command, "activity");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      AppDelegate* delegate = appDelegate();
                      if (!delegate) return std::string("no application to hand the activity to");
                      // The type word becomes an intents::UserActivity. The app settles whether or
                      // not the delegate handled it, and only then is a refusal reported.
                      const bool handled =
                          delegate->continueUserActivity(intents::UserActivity(command.text.toStdString()));
                      runner.settle();
                      if (!handled) return "the activity " + command.text.toStdString() + " was not handled";
                      return std::nullopt;
                  }});
    commands.add({"quick-action", Kind::quickAction,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parseOneType(arguments, command, "quick-action");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      AppDelegate* delegate = appDelegate();
                      if (!delegate) return std::string("no application to hand the quick action to");
                      int calls = 0;
                      bool handled = false;
                      // The completion is counted. The quick action succeeds only if the handler
                      // called it exactly once, with true; no call or a second call both count as
                      // not handled.
                      delegate->performActionForShortcutItem(command.text.toStdString(), [&](bool result) {
                          ++calls;
                          handled = result;
                      });
                      runner.settle();
                      if (calls != 1 || !handled) {
                          return "the quick action " + command.text.toStdString() + " was not handled";
                      }
                      return std::nullopt;
                  }});
    commands.add({"deliveries", Kind::deliveries,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      const auto count = args.size() == 1 ? scriptInteger(args[0]) : std::nullopt;
                      // The count must be an integer from 1 to 1000. The timeout is fixed at
                      // kLongestAwait for the run step.
                      if (!count || *count < 1 || *count > 1000) {
                          return std::string("deliveries takes a count from 1 to 1000");
                      }
                      command.count = *count;
                      command.seconds = ScriptRunner::kLongestAwait;
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      // A run whose hooks lack waitForDeliveries cannot take this command, so it
                      // is refused rather than waited on.
                      if (!runner.hooks().waitForDeliveries) return std::string("this run receives no deliveries");
                      if (!runner.hooks().waitForDeliveries(static_cast<int>(command.count), command.seconds)) {
                          return "fewer than " + std::to_string(command.count) + " deliveries came";
                      }
                      runner.settle();
                      return std::nullopt;
                  }});
    commands.add({"watch", Kind::watch,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      // Accepted forms are "activated" alone, or "received KIND [COUNT]". KIND
                      // must be accepted by watchNetworkFromRawValue, and COUNT defaults to 1 and
                      // must lie between 1 and 1000.
                      const bool received = args.size() >= 2 && args.size() <= 3 && args[0] == "received";
                      const auto count =
                          received && args.size() == 3 ? scriptInteger(args[2]) : std::optional<long long>(1);
                      if (!(args.size() == 1 && args[0] == "activated") &&
                          !(received && watchNetworkFromRawValue(args[1]) && count && *count >= 1 && *count <= 1000)) {
                          return std::string("watch takes activated, or received, a message kind 0 to 5 and a count");
                      }
                      command.name = scriptText(args[0]);
                      if (received) command.text = scriptText(args[1]);
                      // "activated" keeps count 0 and no kind text; the run step tells the two
                      // forms apart by command.name.
                      command.count = received ? *count : 0;
                      command.seconds = ScriptRunner::kLongestAwait;
                      return std::nullopt;
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> Error {
                      // A companion runs in its own process, on real time: wait for it, then let the app catch up.
                      const auto watch = Watch::shared();
                      if (command.name == QStringLiteral("activated")) {
                          if (!watch->waitUntilActivated(command.seconds)) {
                              return std::string("no watch activated the link");
                          }
                      } else {
                          // The parser only stored this text after watchNetworkFromRawValue
                          // accepted it, so the optional holds a kind here.
                          const auto kind = *watchNetworkFromRawValue(command.text.toStdString());
                          if (!watch->waitForReceived(kind, static_cast<int>(command.count), command.seconds)) {
                              return "the watch did not send " + command.text.toStdString();
                          }
                      }
                      runner.settle();
                      return std::nullopt;
                  }});
    commands.add({"open", Kind::open,
                  [](const ScriptArguments& arguments, ScriptCommand& command) -> Error {
                      const auto args = arguments.words();
                      // The link is parsed in strict mode and must carry a scheme. For example, a
                      // bare word such as "settings" parses as a relative reference with an empty
                      // scheme and is refused.
                      const QUrl url = args.size() == 1 ? QUrl(scriptText(args[0]), QUrl::StrictMode) : QUrl();
                      if (!url.isValid() || url.scheme().isEmpty()) return std::string("open takes a link SCHEME:...");
                      command.text = scriptText(args[0]);
                      return std::nullopt;
                  },
                  thenSettle([](const ScriptCommand& command) -> Error {
                      // The handler is looked up when the command runs, not when it is parsed. No
                      // handler, or a handler that declines the link, returns an error, and
                      // thenSettle then skips the settle.
                      const auto handler = Registry::shared().linkHandling();
                      if (!handler) return std::string("no link handler is registered");
                      if (!handler->handle(command.text)) {
                          return "the app does not take the link " + command.text.toStdString();
                      }
                      return std::nullopt;
                  })});
}

}  // namespace shell
