#pragma once

#include <filesystem>

namespace core {

// Where data lives. The data folder is `PLIMSET_HOME`, by default `$XDG_DATA_HOME/plimset`
// (`~/.local/share/plimset`); the app-group container shared by the app and the widget is its `group/` folder.
// Both are read from the environment at each call and created when missing.
class Container {
public:
    static std::filesystem::path dataFolder();
    static std::filesystem::path groupFolder();
};

}  // namespace core
