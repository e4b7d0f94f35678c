#pragma once

namespace social {

// Adds `leaderboard-settle`, `leaderboard-print`, `leaderboard-scroll PLACE`, `leaderboard-menu PLACE` and
// `leaderboard-remove PLACE` to the script language.
void addLeaderboardScriptCommands();

}  // namespace social
