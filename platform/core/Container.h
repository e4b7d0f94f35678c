#pragma once

#include <filesystem>

namespace core {

// Where data lives. The data folder is `PLIMSET_HOME`, by default `$XDG_DATA_HOME/plimset`
// (`~/.local/share/plimset`); the app-group container shared by the app and the widget is its `group/` folder.
// Both are read from the environment at each call and created when missing.
//
// The data folder holds health records, workouts and the texts of reminders: it and everything in it are for the
// user alone. Programs that write there call `restrictNewFilesToUser` first, so what they create is 0600 (files)
// and 0700 (folders), and the app calls `tightenDataFolder` at launch for what older versions left open.
class Container {
public:
    static std::filesystem::path dataFolder();
    static std::filesystem::path groupFolder();

    // Sets the process's file-creation mask so that new files and folders are the user's alone.
    static void restrictNewFilesToUser();
    // Takes every permission of group and others away from the data folder and everything below it (links are
    // neither followed nor changed). Nothing is reported: a file that cannot be changed stays as it is.
    static void tightenDataFolder();
};

}  // namespace core
