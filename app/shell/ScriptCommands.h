#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptCommand.h"
#include "model/Preferences.h"

namespace shell {

class ScriptRunner;

// What follows a command's word on its line.
class ScriptArguments {
public:
    explicit ScriptArguments(std::string_view rest);

    // The rest of the line as it stands, comment included: for commands whose last argument is free text.
    std::string_view raw() const { return raw_; }
    // The rest of the line without a trailing comment, trimmed.
    std::string_view plain() const { return plain_; }
    // The words of `plain`.
    std::vector<std::string_view> words() const;
    // The first word of `text` (`raw` or `plain`) and, in `rest`, what follows it, leading blanks removed.
    static std::string_view firstWord(std::string_view text, std::string_view& rest);

private:
    std::string_view raw_;
    std::string_view plain_;
};

// Reading the arguments.
std::optional<double> scriptNumber(std::string_view word);
std::optional<long long> scriptInteger(std::string_view word);
// YYYY-MM-DDTHH:MM[:SS], a day that the month has.
std::optional<ScriptDateTime> scriptDateTime(std::string_view word);
QString scriptText(std::string_view text);
// The preference a `set` key names, if any.
std::optional<Preferences::PreferenceType> scriptPreferenceType(std::string_view key);
// The standard settings' flags of the one-time prompts after the first summary (`set` takes them too): a script
// about something else sets them to start past those prompts.
bool isScriptPromptFlag(std::string_view key);

// One command of the script language: its word, how its line is read and how it runs.
struct ScriptCommandEntry {
    std::string word;
    ScriptCommand::Kind kind = ScriptCommand::Kind::registered;
    // Fills the command from its arguments; the message when they are wrong.
    std::function<std::optional<std::string>(const ScriptArguments&, ScriptCommand&)> parse;
    // Runs the command once the app is up; the message when it fails.
    std::function<std::optional<std::string>(ScriptRunner&, const ScriptCommand&)> run;
    // Set for commands that may also run before the app launches, at the top of a script (no window then).
    std::function<std::optional<std::string>(const ScriptCommand&)> beforeLaunch;
};

// The commands the script language knows. The shell registers its own on first use; a subsystem adds its
// commands beside its screens from its registration (`registerSubsystem`), before any script is read:
//
//     shell::ScriptCommands::shared().add({"reminders", shell::ScriptCommand::Kind::registered,
//         [](const shell::ScriptArguments& arguments, shell::ScriptCommand&) -> std::optional<std::string> {
//             if (!arguments.plain().empty()) return "reminders takes nothing";
//             return std::nullopt;
//         },
//         [](shell::ScriptRunner& runner, const shell::ScriptCommand&) -> std::optional<std::string> { ... }});
class ScriptCommands {
public:
    static ScriptCommands& shared();

    // Adds a command; a word already taken keeps its first command and the new one is refused (false).
    bool add(ScriptCommandEntry entry);
    // The command with that word; null when there is none.
    const ScriptCommandEntry* find(std::string_view word) const;
    const ScriptCommandEntry* find(const ScriptCommand& command) const { return find(command.word); }

private:
    ScriptCommands();
    std::map<std::string, ScriptCommandEntry, std::less<>> commands_;
};

// The shell's own command groups (ScriptScreenCommands.cpp, ScriptWorldCommands.cpp).
void addScreenCommands(ScriptCommands& commands);
void addWorldCommands(ScriptCommands& commands);

}  // namespace shell
