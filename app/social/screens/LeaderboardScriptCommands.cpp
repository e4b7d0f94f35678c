// The script commands of the Leaderboard tab: wait for the board's requests, read the board, scroll to a place,
// and open or use the menu of a place.
#include "social/screens/LeaderboardScriptCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <ostream>

#include "dispatch/Clock.h"
#include "shell/Registry.h"
#include "shell/ScriptCommands.h"
#include "shell/ScriptRunner.h"
#include "social/screens/LeaderboardViewController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace social {
namespace {

using shell::ScriptArguments;
using shell::ScriptCommand;
using shell::ScriptRunner;

// Walks from the front screen down the chain of presenting controllers, so the board is still
// found while a menu or alert is presented over it. The first leaderboard in the chain is
// returned.
LeaderboardViewController* leaderboard(ScriptRunner& runner) {
    for (ui::ViewController* screen = runner.screenInFront(); screen; screen = screen->presentingViewController()) {
        if (auto* board = dynamic_cast<LeaderboardViewController*>(screen)) return board;
    }
    return nullptr;
}

// The records of the board by place, 1 first.
std::vector<LeaderboardUserRecord> places(LeaderboardViewController& board) {
    // The podium item adds its records in their stored order, and each row adds one. A record's
    // index plus one is its place. Loading and error items add nothing.
    std::vector<LeaderboardUserRecord> out;
    const LeaderboardSnapshot& snapshot = board.dataSource().snapshot();
    for (const auto& item : snapshot.items(LeaderboardSection::header)) {
        if (item.kind == LeaderboardItem::Kind::header) out.insert(out.end(), item.records.begin(), item.records.end());
    }
    for (const auto& item : snapshot.items(LeaderboardSection::rows)) {
        if (item.kind == LeaderboardItem::Kind::row) out.push_back(item.record());
    }
    return out;
}

// An empty header section reads "blank". The first loading or error item met in the header decides
// the state; a header holding neither reads "board".
std::string state(const LeaderboardSnapshot& snapshot) {
    const auto& header = snapshot.items(LeaderboardSection::header);
    if (header.empty()) return "blank";
    for (const auto& item : header) {
        if (item.kind == LeaderboardItem::Kind::loading) return "loading";
        if (item.kind == LeaderboardItem::Kind::error) return "error";
    }
    return "board";
}

// Places 1 to 3 map to the header item, provided it has enough records (place 2 needs at least
// two). From place 4 on, the item index inside the section must be place minus 4, so place 5 maps
// to the row at index 1. The first match, scanning sections in order, is returned.
std::optional<ui::IndexPath> pathOfPlace(LeaderboardViewController& board, int place) {
    auto* view = board.collectionView();
    const LeaderboardSnapshot& snapshot = board.dataSource().snapshot();
    for (int s = 0; s < static_cast<int>(snapshot.sections().size()); ++s) {
        const auto& section = snapshot.sections()[static_cast<std::size_t>(s)];
        for (int i = 0; i < static_cast<int>(section.items.size()); ++i) {
            const auto& item = section.items[static_cast<std::size_t>(i)];
            if (place <= 3 && item.kind == LeaderboardItem::Kind::header &&
                static_cast<int>(item.records.size()) >= place) {
                return ui::IndexPath{s, i};
            }
            if (place > 3 && item.kind == LeaderboardItem::Kind::row && i == place - 4) return ui::IndexPath{s, i};
        }
    }
    (void)view;
    return std::nullopt;
}

// `message` is the complaint about a bad line.
std::optional<std::string> parsePlace(const ScriptArguments& arguments, ScriptCommand& command, const char* message) {
    // Accepts exactly one word, which must be an integer of at least 1. The parse stage stores it
    // in `command.count` for the run stage. Returning the message marks the line as bad.
    const auto words = arguments.words();
    if (words.size() != 1) return std::string(message);
    const auto place = shell::scriptInteger(words[0]);
    if (!place || *place < 1) return std::string(message);
    command.count = *place;
    return std::nullopt;
}

std::optional<std::string> parseNothing(const ScriptArguments& arguments, const char* message) {
    // Any argument text at all makes the line bad.
    if (!arguments.plain().empty()) return std::string(message);
    return std::nullopt;
}

// The menu of a place: for the podium, the column of that place.
std::unique_ptr<QMenu> menuOfPlace(LeaderboardViewController& board, int place) {
    // A place past the last record gives no menu. The numbering matches `places`, so place 2 on
    // the podium is the second record.
    const auto all = places(board);
    if (place > static_cast<int>(all.size())) return nullptr;
    return board.menuForRecord(all[static_cast<std::size_t>(place - 1)]);
}

}  // namespace

// Each command pairs a parse lambda, which checks the line, with a run lambda. In both, a returned
// string reports a failure and nullopt reports success.
void addLeaderboardScriptCommands() {
    auto& commands = shell::ScriptCommands::shared();
    commands.add({"leaderboard-settle", ScriptCommand::Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand&) {
                      return parseNothing(arguments, "leaderboard-settle takes nothing");
                  },
                  [](ScriptRunner& runner, const ScriptCommand&) -> std::optional<std::string> {
                      auto* board = leaderboard(runner);
                      if (!board) return "the leaderboard is not in front";
                      // Real time is measured, so the wait is capped at `kLongestAwait` seconds
                      // even while the clock hook moves simulated time.
                      QElapsedTimer elapsed;
                      elapsed.start();
                      // The backend answers over the network while real time passes; the clock moves in small
                      // steps so that alerts finish coming and going.
                      do {
                          // Settling and draining before the check lets queued completions lower
                          // `pendingRequests` first.
                          runner.settle();
                          dispatch::drain();
                          // The board counts as settled only with no requests pending and itself
                          // in front. An alert shown over it keeps the loop waiting.
                          if (board->pendingRequests() == 0 && runner.screenInFront() == board) break;
                          ScriptRunner::waitInRealTime(0.02);
                          if (runner.hooks().advanceClock) runner.hooks().advanceClock(0.05);
                      } while (elapsed.elapsed() < static_cast<qint64>(ScriptRunner::kLongestAwait * 1000));
                      // One more pass runs work queued by the last completions. The check is
                      // repeated because the loop may also have ended on the time limit.
                      runner.settle();
                      dispatch::drain();
                      runner.settle();
                      if (board->pendingRequests() != 0 || runner.screenInFront() != board) {
                          // The limit is shown truncated to whole seconds.
                          return "the leaderboard did not settle in " +
                                 std::to_string(static_cast<int>(ScriptRunner::kLongestAwait)) + " s";
                      }
                      return std::nullopt;
                  }});
    commands.add({"leaderboard-print", ScriptCommand::Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand&) {
                      return parseNothing(arguments, "leaderboard-print takes nothing");
                  },
                  [](ScriptRunner& runner, const ScriptCommand&) -> std::optional<std::string> {
                      auto* board = leaderboard(runner);
                      if (!board) return "the leaderboard is not in front";
                      auto& source = board->dataSource();
                      // The first line is "leaderboard <segment> <scope> <state>
                      // single|sectioned". After it comes one line per place: the place, the
                      // push-ups, then the display name.
                      runner.out() << "leaderboard " << rawValue(source.segment()) << ' '
                                   << rawValue(source.timeScope()) << ' ' << state(source.snapshot())
                                   << (board->isSingleSection() ? " single" : " sectioned") << '\n';
                      int place = 1;
                      for (const auto& record : places(*board)) {
                          runner.out() << place++ << ' ' << record.pushUps << ' ' << record.displayName << '\n';
                      }
                      runner.out().flush();
                      return std::nullopt;
                  }});
    commands.add({"leaderboard-scroll", ScriptCommand::Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parsePlace(arguments, command, "leaderboard-scroll takes a place (1, 2, ...)");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> std::optional<std::string> {
                      auto* board = leaderboard(runner);
                      if (!board) return "the leaderboard is not in front";
                      const auto path = pathOfPlace(*board, static_cast<int>(command.count));
                      if (!path) return "the board has no place " + std::to_string(command.count);
                      // Settling after the scroll lets layout and the cells catch up before the
                      // next command.
                      board->collectionView()->scrollToItem(*path);
                      runner.settle();
                      return std::nullopt;
                  }});
    commands.add({"leaderboard-menu", ScriptCommand::Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parsePlace(arguments, command, "leaderboard-menu takes a place (1, 2, ...)");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> std::optional<std::string> {
                      auto* board = leaderboard(runner);
                      if (!board) return "the leaderboard is not in front";
                      const int place = static_cast<int>(command.count);
                      // Checking the count first turns a missing place into an error. "none" is
                      // then printed only for an existing record without a menu.
                      if (place > static_cast<int>(places(*board).size())) {
                          return "the board has no place " + std::to_string(place);
                      }
                      auto menu = menuOfPlace(*board, place);
                      runner.out() << "menu " << place << ':';
                      if (!menu) {
                          runner.out() << " none";
                      } else {
                          // Prints each action's text in menu order, separated by spaces.
                          for (QAction* action : menu->actions()) runner.out() << ' ' << action->text().toStdString();
                      }
                      runner.out() << '\n';
                      runner.out().flush();
                      return std::nullopt;
                  }});
    commands.add({"leaderboard-remove", ScriptCommand::Kind::registered,
                  [](const ScriptArguments& arguments, ScriptCommand& command) {
                      return parsePlace(arguments, command, "leaderboard-remove takes a place (1, 2, ...)");
                  },
                  [](ScriptRunner& runner, const ScriptCommand& command) -> std::optional<std::string> {
                      auto* board = leaderboard(runner);
                      if (!board) return "the leaderboard is not in front";
                      // There is no separate bound check here: a place past the end gives no menu
                      // and is reported as "has no menu".
                      auto menu = menuOfPlace(*board, static_cast<int>(command.count));
                      if (!menu || menu->actions().isEmpty()) {
                          return "place " + std::to_string(command.count) + " has no menu";
                      }
                      // The command depends on the menu's order and runs its first action.
                      menu->actions().front()->trigger();
                      // Settling lets the triggered action's effects run before the script goes
                      // on.
                      runner.settle();
                      return std::nullopt;
                  }});
}

}  // namespace social
