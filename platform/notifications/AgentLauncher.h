#pragma once

#include <filesystem>

#include "core/Result.h"

namespace notifications {

// `<dataFolder>/notifications/agent.log`: where the agent the app starts writes what it reports.
std::filesystem::path agentLogFile();

// Starts the notification agent `program` on its own, for the data folder in force (it exits at once when one
// already runs for it); its process id. The agent outlives the program that starts it, so it takes none of that
// program's streams: its standard input is the null device, and what it writes is appended to `log` (the folder
// made, a log past 256 KiB started afresh). A stream it inherited would stay its own after the app ended: a
// terminal the person has since used for something else, or a file a later run truncated, where each write of
// the agent's would land at its old place, after a run of NUL bytes.
core::Result<long long> startAgent(const std::filesystem::path& program, const std::filesystem::path& log);

}  // namespace notifications
