#pragma once

// Whole programs of ours run side by side by a test: their environment on a data folder, a run to its end, and
// waits on another process (real time, bounded: these are other processes, not the test's clock).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

namespace plimset::test {

// How long a test waits for another program of ours to print a line or to end before it takes the wait for one
// that never ends. No test judges this time: under the sanitizers, beside a build, a program runs many times
// slower than on a quiet machine (a script of one workout took over a minute, one road over four), so the bound
// only ends a hang.
constexpr double kProgramGuardSeconds = 600;
constexpr int kProgramGuardMs = 600'000;

// The environment of a program on the data folder `home`: drawn offscreen, in UTC, with no camera stand-in;
// `extra` is set on top (an empty value removes the variable).
inline QProcessEnvironment appEnvironment(const std::filesystem::path& home,
                                          std::initializer_list<std::pair<const char*, QString>> extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIMSET_HOME", QString::fromStdString(home.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TZ", "UTC");
    environment.remove("PLIMSET_FACE_SOURCE");
    for (const auto& [name, value] : extra) {
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }
    return environment;
}

struct Finished {
    int status = -1;  // -1: crashed, or killed for running past its time
    std::string out;
    std::string errors;
};

// Runs `program` to its end, at most `milliseconds`.
inline Finished runToEnd(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments,
                         int milliseconds = kProgramGuardMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(10'000);
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.errors = process.readAllStandardError().toStdString();
    return result;
}

// Waits until the socket at `path` is there, while `process` runs, at most `milliseconds`.
inline bool waitForSocket(const std::filesystem::path& path, QProcess& process, int milliseconds = kProgramGuardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        if (std::filesystem::is_socket(path, ignored)) return true;
        if (process.state() == QProcess::NotRunning) return false;
        process.waitForFinished(100);
    }
    return false;
}

// Reads the process's standard output until a line contains `text`, at most `seconds`; what was read is added
// to `seen`.
inline bool waitForLine(QProcess& process, const std::string& text, double seconds, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        while (process.canReadLine()) {
            const std::string line = process.readLine().toStdString();
            seen += line;
            if (line.find(text) != std::string::npos) return true;
        }
        if (process.state() == QProcess::NotRunning && !process.canReadLine()) return false;
        process.waitForReadyRead(100);
    }
    return false;
}

// Asks the process to end, then ends it.
inline void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(10'000);
    }
}

// Waits for the process's end, at most `milliseconds` (then kills it); its exit status, -1 when it crashed or was
// killed.
inline int finish(QProcess& process, int milliseconds) {
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(10'000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace plimset::test
