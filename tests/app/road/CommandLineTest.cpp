// How the real program ends when what it is given cannot work: a clear message and a non-zero status, never a
// silent success, a hang or a crash.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppProcesses.h"
#include "TestEnvironment.h"

namespace {

// Defaults describe a run that was never observed: `exitCode` stays -1 until the process is read.
struct ProgramRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string errors;
};

// The child is run offscreen with its own home directory. An inherited `PLIMSET_FACE_SOURCE` is
// removed, so only a non-empty `faceSource` sets it.
ProgramRun runProgram(const std::filesystem::path& home, const QStringList& arguments, const QString& faceSource) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIMSET_HOME", QString::fromStdString(home.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("PLIMSET_FACE_SOURCE");
    if (!faceSource.isEmpty()) environment.insert("PLIMSET_FACE_SOURCE", faceSource);
    process.setProcessEnvironment(environment);
    process.start(PLIMSET_PRO, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(plimset::test::kProgramGuardMs);
    // On a hang, the child is killed and waited on for up to ten seconds so it does not outlive
    // the test. `finished` stays false to report the hang.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(10'000);
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    // Standard error is read only after the process has ended, so it holds the whole output.
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

// `message` only needs to appear somewhere in standard error, not match it in full. `exitCode` is
// the exact status expected.
struct Case {
    const char* name;
    std::string script;      // the script's text; "(folder)" makes the script path a folder
    std::string scriptPath;  // instead of a file of that text in the case's folder
    std::string screens;     // --screens, when not empty
    std::string faceSource;  // PLIMSET_FACE_SOURCE, when not empty; "replay:(folder)" names a folder
    int exitCode;
    std::string message;  // in standard error; "(folder)" stands for the case's folder
};

// Every "(folder)" (8 characters) is replaced. For example, "(folder)/run.script" with folder
// "/tmp/a" gives "/tmp/a/run.script".
std::string replaced(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("(folder)")) != std::string::npos;) text.replace(at, 8, folder);
    return text;
}

TEST(CommandLine, WhatCannotWorkEndsWithAMessageAndAFailingStatus) {
    const std::string shortScript = "wait 0.1\n";
    // Bad arguments and environment end with status 2. The too-long wait is found while running
    // the script and ends with 1, with the script path and its line number in the message.
    const std::vector<Case> cases = {
        {"script is a folder", "", "(folder)", "", "", 2, "plimset-pro: cannot read (folder): Is a directory"},
        {"script is empty", "", "/dev/null", "", "", 2, "plimset-pro: /dev/null holds no commands"},
        {"script holds only comments", "# nothing\n\n", "", "", "", 2, "holds no commands"},
        {"screens folder cannot be made", shortScript, "", "/dev/null/x", "", 2,
         "plimset-pro: cannot make the folder /dev/null/x for --screens: Not a directory"},
        {"screens names a file", shortScript, "", "(folder)/run.script", "", 2,
         "plimset-pro: cannot make the folder (folder)/run.script for --screens"},
        {"synthetic face source too large", shortScript, "", "", "synthetic:count=100000,pace=1000", 2,
         "plimset-pro: PLIMSET_FACE_SOURCE: count must be a whole number from 0 to 1000, got 100000"},
        {"synthetic pace too slow", shortScript, "", "", "synthetic:pace=1000", 2,
         "plimset-pro: PLIMSET_FACE_SOURCE: pace must be from 0.1 to 10 seconds, got 1000"},
        {"replay of a folder", shortScript, "", "", "replay:(folder)", 2,
         "plimset-pro: PLIMSET_FACE_SOURCE: cannot read (folder): not a regular file"},
        {"unknown face source", shortScript, "", "", "webcam", 2,
         "plimset-pro: PLIMSET_FACE_SOURCE: unknown face source \"webcam\""},
        // Past about 1e16 seconds a one-second tick no longer moves the clock: the countdown fired for ever.
        {"wait beyond what the clock can count", "wait 1e22\ntap startButton\nwait 0.1\n", "", "", "", 1,
         "(folder)/run.script:1: wait: 1e22 seconds is more than 10 years (315360000 seconds)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plimset::test::TemporaryFolder folder("plimset-command-line");
        const std::string here = folder.path().string();
        std::string script = replaced(c.scriptPath, here);
        // An empty `scriptPath` means the case's script text is written to run.script in the case
        // folder and used from there.
        if (script.empty()) {
            script = (folder.path() / "run.script").string();
            std::ofstream(script) << c.script;
        }
        QStringList arguments = {"--script", QString::fromStdString(script)};
        // `--screens` is passed only when the case names a folder.
        if (!c.screens.empty()) arguments << "--screens" << QString::fromStdString(replaced(c.screens, here));

        const ProgramRun run =
            runProgram(folder.path() / "data", arguments, QString::fromStdString(replaced(c.faceSource, here)));
        // An assertion, not an expectation: a hung or killed run has no meaningful status or
        // messages to check.
        ASSERT_TRUE(run.finished) << "still running after a minute";
        EXPECT_FALSE(run.crashed) << run.errors;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        EXPECT_NE(run.errors.find(replaced(c.message, here)), std::string::npos) << run.errors;
        // Nothing may be written under data/settings, which the failure message ties to the app
        // having run.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "data" / "settings")) << "the app ran";
    }
}

TEST(CommandLine, GoodSourcesAndFoldersAreTaken) {
    plimset::test::TemporaryFolder folder("plimset-command-line");
    const auto script = folder.path() / "run.script";
    std::ofstream(script) << "wait 0.1\n";
    const auto replay = folder.path() / "face.replay";
    std::ofstream(replay) << "0 distance 40\n";
    // Neither folder level exists yet, so the program must create nested folders for `--screens`.
    const auto screens = folder.path() / "new" / "screens";

    for (const QString& source : {QString("synthetic:count=1000,pace=10,depth=20,top=40"),
                                  QString::fromStdString("replay:" + replay.string())}) {
        SCOPED_TRACE(source.toStdString());
        // The screens folder is removed before each source, so the non-empty check at the end
        // reflects this run only.
        std::filesystem::remove_all(screens);
        const ProgramRun run = runProgram(folder.path() / "data",
                                          {"--script", QString::fromStdString(script.string()), "--screens",
                                           QString::fromStdString(screens.string())},
                                          source);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed) << run.errors;
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // Neither the program's error prefix nor any complaint about the face source may appear in
        // standard error.
        EXPECT_EQ(run.errors.find("plimset-pro:"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("PLIMSET_FACE_SOURCE"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::is_empty(screens));
    }
}

}  // namespace
