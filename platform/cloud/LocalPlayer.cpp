#include "cloud/LocalPlayer.h"

#include <pwd.h>
#include <unistd.h>

#include <QUuid>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "cloud/CredentialStore.h"
#include "cloud/DisplayName.h"
#include "cloud/PrivateFile.h"

namespace cloud {

namespace {

bool validIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 128) return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string newIdentifier(const char* prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

LocalPlayer LocalPlayer::load(const std::filesystem::path& folder) {
    FileCredentialStore files(folder);
    return load(files);
}

LocalPlayer LocalPlayer::load(CredentialStore& store) {
    LocalPlayer player;
    const auto kept = store.read("player");
    if (kept && *kept) {
        const auto stored = nlohmann::json::parse(**kept, nullptr, false);
        if (stored.is_object() && stored.value("playerId", nlohmann::json()).is_string() &&
            stored.value("teamPlayerId", nlohmann::json()).is_string()) {
            player.playerId = stored["playerId"].get<std::string>();
            player.teamPlayerId = stored["teamPlayerId"].get<std::string>();
        }
    }
    if (!validIdentifier(player.playerId) || !validIdentifier(player.teamPlayerId)) {
        player.playerId = newIdentifier("P:");
        player.teamPlayerId = newIdentifier("T:");
        // A store that could not be read may hold the real ones: nothing is written over them.
        if (kept) {
            (void)store.write(
                "player", nlohmann::json{{"playerId", player.playerId}, {"teamPlayerId", player.teamPlayerId}}.dump());
        }
    }
    player.alias = accountAlias();
    return player;
}

std::string LocalPlayer::accountAlias() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return aliasOfAccount(found->pw_gecos != nullptr ? found->pw_gecos : "",
                              found->pw_name != nullptr ? found->pw_name : "");
    }
    return "Player";
}

std::string LocalPlayer::aliasOfAccount(std::string_view comment, std::string_view userName) {
    // The account database holds bytes in no stated encoding: the name is made one the server keeps as it stands.
    // A name the server would refuse (one that shows nothing) is passed over: the player could never sign in.
    const std::string fullName = cleanDisplayName(comment.substr(0, comment.find(',')));
    if (showsSomething(fullName)) return fullName;
    const std::string user = cleanDisplayName(userName);
    return showsSomething(user) ? user : "Player";
}

}  // namespace cloud
