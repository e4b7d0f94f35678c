#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cloud {

class CredentialStore;

// The player this data folder signs in as: identifiers made once per data folder and kept in
// `player.json` there, and the alias, the account's full name or else its user name.
struct LocalPlayer {
    std::string playerId;
    std::string teamPlayerId;
    std::string alias;

    // Reads the identifiers kept as "player" in `store`, making and keeping new ones when none are kept or
    // they do not read (when the store itself cannot be read, new ones serve this run and are not kept).
    static LocalPlayer load(CredentialStore& store);
    // The same over the private file `folder/player.json`.
    static LocalPlayer load(const std::filesystem::path& folder);
    // The user's full name from the account database (the first field of its comment), else the user name,
    // else "Player"; as the server keeps a name (see `cleanDisplayName`), and only one the server takes
    // (`showsSomething`).
    static std::string accountAlias();
    // The alias of an account whose comment field and user name are these bytes.
    static std::string aliasOfAccount(std::string_view comment, std::string_view userName);
};

}  // namespace cloud
