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

bool ScriptCommands::add(ScriptCommandSpec spec) {
    if (spec.word.empty() || !spec.parse || !spec.run || commands_.count(spec.word) != 0) return false;
    std::string word = spec.word;
    commands_.emplace(std::move(word), std::move(spec));
    return true;
}

const ScriptCommandSpec* ScriptCommands::find(std::string_view word) const {
    const auto found = commands_.find(word);
    return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace shell
