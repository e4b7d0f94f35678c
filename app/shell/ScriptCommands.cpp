/*
 * Holds the one process-wide table of script commands, keyed by their word and searchable by a
 * string_view without a copy. The first call to shared builds it with the shell's screen and world
 * groups.
 */
#include "ScriptCommands.h"

namespace shell {

ScriptCommands& ScriptCommands::shared() {
    static ScriptCommands* commands = new ScriptCommands;  // lives until exit
    return *commands;
}

ScriptCommands::ScriptCommands() {
    addScreenCommands(*this);
    addWorldCommands(*this);
}

bool ScriptCommands::add(ScriptCommandEntry entry) {
    // Also refuses an entry with an empty word or without a parse or run function, so a lookup
    // never meets a half-filled entry.
    if (entry.word.empty() || !entry.parse || !entry.run || commands_.count(entry.word) != 0) return false;
    std::string word = entry.word;
    commands_.emplace(std::move(word), std::move(entry));
    return true;
}

const ScriptCommandEntry* ScriptCommands::find(std::string_view word) const {
    const auto found = commands_.find(word);
    return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace shell
