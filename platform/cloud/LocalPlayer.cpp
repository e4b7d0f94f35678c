#include "cloud/LocalPlayer.h"

#include <pwd.h>
#include <unistd.h>

#include <QUuid>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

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
    const std::filesystem::path file = folder / "player.json";
    LocalPlayer player;
    if (const auto text = readPrivateFile(file)) {
        const auto stored = nlohmann::json::parse(*text, nullptr, false);
        if (stored.is_object() && stored.value("playerId", nlohmann::json()).is_string() &&
            stored.value("teamPlayerId", nlohmann::json()).is_string()) {
            player.playerId = stored["playerId"].get<std::string>();
            player.teamPlayerId = stored["teamPlayerId"].get<std::string>();
        }
    }
    if (!validIdentifier(player.playerId) || !validIdentifier(player.teamPlayerId)) {
        player.playerId = newIdentifier("P:");
        player.teamPlayerId = newIdentifier("T:");
        (void)writePrivateFile(
            file, nlohmann::json{{"playerId", player.playerId}, {"teamPlayerId", player.teamPlayerId}}.dump());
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
        std::string fullName = found->pw_gecos != nullptr ? found->pw_gecos : "";
        fullName = fullName.substr(0, fullName.find(','));
        const auto first = fullName.find_first_not_of(' ');
        if (first != std::string::npos) return fullName.substr(first, fullName.find_last_not_of(' ') - first + 1);
        if (found->pw_name != nullptr && *found->pw_name != '\0') return found->pw_name;
    }
    return "Player";
}

}  // namespace cloud
