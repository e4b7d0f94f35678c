#pragma once

#include <filesystem>
#include <string>

namespace cloud {

// The player this data folder signs in as: identifiers made once per data folder and kept in
// `player.json` there, and the alias, the account's full name or else its user name.
struct LocalPlayer {
    std::string playerId;
    std::string teamPlayerId;
    std::string alias;

    // Reads the identifiers from `folder/player.json`, making and keeping new ones when the file is missing or
    // unreadable. The file is written readable by the user only.
    static LocalPlayer load(const std::filesystem::path& folder);
    // The user's full name from the account database (the first field of its comment), else the user name,
    // else "Player".
    static std::string accountAlias();
};

}  // namespace cloud
