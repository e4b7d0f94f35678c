/*
 * Starts the notification agent as a detached process whose standard input is the null device and
 * whose output and error are appended to a log, trimming that log first when it has grown past the
 * limit.
 */
#include "AgentLauncher.h"

#include <QIODevice>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <system_error>

#include "notifications/PendingRequestsFile.h"

namespace notifications {
namespace {

constexpr std::uintmax_t kLongestLog = 256 * 1024;

}  // namespace

std::filesystem::path agentLogFile() { return PendingRequestsFile::standardFolder() / "agent.log"; }

core::Result<long long> startAgent(const std::filesystem::path& program, const std::filesystem::path& log) {
    std::error_code error;
    std::filesystem::create_directories(log.parent_path(), error);
    // On error `file_size` returns the largest uintmax value, above any limit, so `!error` keeps a
    // missing log from being resized; a 300 KiB log is emptied before the start.
    if (std::filesystem::file_size(log, error) > kLongestLog && !error) std::filesystem::resize_file(log, 0, error);
    QProcess agent;
    agent.setProgram(QString::fromStdString(program.string()));
    agent.setStandardInputFile(QProcess::nullDevice());
    // Appended: every write goes to the end of the file as it is then, whoever else writes or truncates it.
    const QString logPath = QString::fromStdString(log.string());
    agent.setStandardOutputFile(logPath, QIODevice::Append);
    agent.setStandardErrorFile(logPath, QIODevice::Append);
    qint64 pid = 0;
    if (!agent.startDetached(&pid)) {
        return core::Error::make(
            "notifications.agent", 3,
            "the reminder agent " + program.string() + " did not start: " + agent.errorString().toStdString());
    }
    return static_cast<long long>(pid);
}

}  // namespace notifications
