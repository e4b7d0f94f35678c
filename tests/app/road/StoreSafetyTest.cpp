// Workouts through the real program when things go wrong. Killed with SIGKILL at random moments of a workout (mid-set,
// during a rest, right after the end, right after the summary's save) and started again in the same data folder, again
// and again: every push-up it showed before a kill is stored exactly once in the end, restored through the start
// screen's offer. Then the same on a small full disk, where nothing may be stored twice and every push-up comes back
// once there is room. A store file that cannot be read, and saves that fail, are told to the person and lose nothing.
//
// The program prints what the counter shows after every push-up (`print`), so this test knows what was shown
// when it killed; it reads the child's output as it comes and waits for nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnvironment.h"

namespace {

// A run of the program that has not ended within this many seconds hangs: a failure, never a kill. No test judges
// this time: one run takes a few seconds optimised, but under the sanitizers beside a build it took over three
// minutes without hanging, so this is the tests' guard on another program (kProgramGuardSeconds in
// tests/support/AppProcesses.h, which this test, without Qt, does not include).
constexpr int kRunLimitSeconds = 600;

using nlohmann::json;
namespace fs = std::filesystem;

// Where a run is killed.
enum class KillAt { afterPushUp, duringRest, rightAfterEnd, rightAfterSave, never };

struct Plan {
    bool restore = false;  // the start screen offers the unfinished workout
    int firstSet = 0;      // push-ups before the automatic rest
    int secondSet = 0;     // after it
    bool save = true;      // the summary's save (off on a full disk, where the summary shows an alert first)
};

std::string script(const Plan& plan) {
    std::ostringstream out;
    out << "set game_center_enabled false\nset hasOnboarded true\nset countdownTimer false\n"
        << "set hasPromptedHealthKit true\n"
        << "set pushUpDetectionMethod none\nset duplicatePushUpPrevention false\n"
        << "dump\n";
    if (plan.firstSet == 0 && plan.secondSet == 0) {
        // Only taking up what is offered.
        if (plan.restore) {
            out << "tap alertAction:Restore\nwait 0.5\nprint totalRepsCountLabel\ntap endButton\nwait 1\n"
                << "tap saveButton\nwait 1\ndump\n";
        }
        return out.str();
    }
    if (plan.restore) {
        out << "tap alertAction:Restore\nwait 0.5\nprint totalRepsCountLabel\n";
    } else {
        out << "tap startButton\nwait 0.5\n";
    }
    const auto pushUps = [&](int count) {
        for (int i = 0; i < count; ++i) out << "tap pushUpButtonView\nprint totalRepsCountLabel\nwait 0.5\n";
    };
    pushUps(plan.firstSet);
    // Ten seconds without a push-up start the automatic rest.
    out << "wait 10.5\nprint restLabel\nwait 3\ntap stopButton\nwait 1\n";
    pushUps(plan.secondSet);
    out << "tap endButton\nwait 1\n";
    // On a full disk an alert about the failed save may cover the summary.
    if (plan.save) out << "print workoutCountLabel\ntap saveButton\nwait 1\nprint startButton\n";
    out << "dump\n";
    return out.str();
}

struct ProgramRun {
    bool killed = false;  // killed on purpose, at the moment the plan chose
    bool hung = false;    // killed because it had not ended in time (kRunLimitSeconds): a failure, never a kill
    int exitStatus = -1;
    std::string output;
    std::string errors;
    // What the counter showed last (the workout's push-ups, restored ones included); none when it showed nothing.
    std::optional<int> shown;
    // The stored workouts at launch.
    std::vector<json> storedAtLaunch;
    bool countingWhenKilled = false;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

bool hasSnapshot(const fs::path& home) {
    std::ifstream in(home / "settings" / "standard.json");
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("\"restorableWorkout\"") != std::string::npos;
}

// Starts the program on the script, reads its output as it comes and kills it at `killAt` (the `nth` push-up
// for `afterPushUp`).
ProgramRun runProgram(const fs::path& home, const fs::path& scriptFile, KillAt killAt, int nth) {
    int out[2];
    int err[2];
    ProgramRun run;
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (const int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        setenv("PLIMSET_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(PLIMSET_PRO, PLIMSET_PRO, "--script", scriptFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    bool sawEnd = false;
    int pushUpLines = 0;
    std::size_t parsed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
    bool open = true;
    while (open && !run.killed) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // Right after the end the snapshot file is watched closely: it goes the moment the workout is written.
        poll(fds, 2, killAt == KillAt::rightAfterEnd ? 0 : 50);
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) (i == 0 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(n));
            if (n == 0 && i == 0) open = false;
        }
        // Whole lines only.
        while (true) {
            const std::size_t newline = run.output.find('\n', parsed);
            if (newline == std::string::npos) break;
            const std::string line = run.output.substr(parsed, newline - parsed);
            parsed = newline + 1;
            if (line.rfind("totalRepsCountLabel ", 0) == 0) {
                run.shown = std::stoi(line.substr(20));
                ++pushUpLines;
                run.countingWhenKilled = true;
                if (killAt == KillAt::afterPushUp && pushUpLines == nth) run.killed = true;
            } else if (line.rfind("restLabel", 0) == 0) {
                run.countingWhenKilled = false;
                if (killAt == KillAt::duringRest) run.killed = true;
            } else if (line.rfind("workoutCountLabel", 0) == 0) {
                run.countingWhenKilled = false;
                sawEnd = true;
            } else if (line.rfind("startButton", 0) == 0) {
                if (killAt == KillAt::rightAfterSave) run.killed = true;
            } else if (!line.empty() && line.front() == '{' && !run.shown && !sawEnd) {
                run.storedAtLaunch.push_back(json::parse(line));
            }
            if (run.killed) break;
        }
        if (killAt == KillAt::rightAfterEnd && !run.killed && pushUpLines > 0 && (sawEnd || !hasSnapshot(home))) {
            run.killed = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.hung = true;
            break;
        }
    }
    if (run.killed || run.hung) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    close(err[0]);
    if (!run.killed && !run.hung) run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The last `count` lines of `text`.
std::string tail(const std::string& text, std::size_t count) {
    const std::vector<std::string> all = lines(text);
    std::string result;
    for (std::size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i) result += all[i] + "\n";
    return result.empty() ? "(nothing)\n" : result;
}

// Where a run stopped, for a run that neither ended nor was killed on purpose: the last line of the script
// whose output came (each `print NAME` prints a line that starts with NAME; `dump` prints stored workouts as
// JSON), and the program's last output.
std::string whereItStopped(const ProgramRun& run, const fs::path& scriptFile) {
    std::ifstream in(scriptFile);
    std::vector<std::string> script;
    for (std::string line; std::getline(in, line);) script.push_back(line);
    std::size_t reached = 0;  // 1-based; 0: no output yet
    for (const std::string& line : lines(run.output)) {
        const bool workout = !line.empty() && line.front() == '{';
        const std::string printed = workout ? "dump" : "print " + line.substr(0, line.find(' '));
        for (std::size_t i = reached; i < script.size(); ++i) {
            if (script[i] == printed) {
                reached = i + 1;
                break;
            }
        }
    }
    std::ostringstream out;
    out << (run.hung ? "no end within " + std::to_string(kRunLimitSeconds) + " s"
                     : "ended with status " + std::to_string(run.exitStatus))
        << "; ";
    if (reached == 0) {
        out << "no script line printed anything";
    } else {
        out << "the last script line with output was " << scriptFile.filename().string() << ":" << reached << " ("
            << script[reached - 1] << ")";
        if (reached < script.size()) out << ", then line " << reached + 1 << " (" << script[reached] << ")";
    }
    out << "\nlast output:\n" << tail(run.output, 5) << "last errors:\n" << tail(run.errors, 10);
    return out.str();
}

int pushUpsOf(const std::vector<json>& workouts) {
    int total = 0;
    for (const json& workout : workouts) {
        for (const json& set : workout["sets"]) total += set.get<int>();
    }
    return total;
}

// No two stored workouts with the same start: a workout stored twice.
std::string duplicates(const std::vector<json>& workouts) {
    std::map<double, int> starts;
    std::string found;
    for (const json& workout : workouts) {
        if (++starts[workout["start"].get<double>()] == 2) found += workout.dump() + "\n";
    }
    return found;
}

struct Tally {
    int kills = 0;
    int shown = 0;   // every push-up shown so far, each once
    int stored = 0;  // what the store held at the last launch
};

class KillLoop {
public:
    KillLoop(fs::path home, fs::path scripts, unsigned seed)
        : home_(std::move(home)), scripts_(std::move(scripts)), random_(seed) {}

    // One launch with a workout, killed at a random moment (or not at all); checks what the launch found.
    void step(std::optional<KillAt> at = std::nullopt) {
        std::uniform_int_distribution<int> setSize(1, 6);
        Plan plan{hasSnapshot(home_), setSize(random_), setSize(random_), !fullDisk};
        std::uniform_int_distribution<int> moment(0, 3);
        auto killAt = at.value_or(static_cast<KillAt>(moment(random_)));
        if (fullDisk && killAt == KillAt::rightAfterSave) killAt = KillAt::rightAfterEnd;
        std::uniform_int_distribution<int> which(1, plan.firstSet + plan.secondSet + (plan.restore ? 1 : 0));
        launch(plan, killAt, which(random_));
    }

    // A last launch that takes up the offered workout, ends and saves it.
    void finish() {
        Plan plan{hasSnapshot(home_), 0, 0, true};
        ProgramRun run = launch(plan, KillAt::never, 0);
        ASSERT_EQ(run.exitStatus, 0) << whereItStopped(run, scriptFile(plan));
        const auto all = lines(run.output);
        std::vector<json> stored;
        for (auto it = all.rbegin(); it != all.rend() && !it->empty() && it->front() == '{'; ++it) {
            stored.insert(stored.begin(), json::parse(*it));
        }
        EXPECT_EQ(duplicates(stored), "");
        tally.stored = pushUpsOf(stored);
    }

    Tally tally;
    int slack = 0;          // a push-up counted but killed before it was shown
    bool fullDisk = false;  // the disk of the data folder has no room

private:
    ProgramRun launch(Plan plan, KillAt killAt, int nth) {
        ProgramRun run = runOnce(plan, killAt, nth);
        // The offer's presence follows the store: a snapshot whose workout is stored is not offered.
        if (!run.killed && run.exitStatus == 1 && plan.restore &&
            run.errors.find("no control alertAction:Restore") != std::string::npos) {
            plan.restore = false;
            run = runOnce(plan, killAt, nth);
        }
        if (run.killed) ++tally.kills;
        check(run, plan);
        return run;
    }

    fs::path scriptFile(const Plan& plan) const {
        return scripts_ / (std::string(plan.restore ? "restore" : "fresh") + std::to_string(plan.firstSet) + "-" +
                           std::to_string(plan.secondSet) + (plan.save ? "" : "-nosave") + ".script");
    }

    ProgramRun runOnce(const Plan& plan, KillAt killAt, int nth) {
        const fs::path file = scriptFile(plan);
        if (!fs::exists(file)) std::ofstream(file) << script(plan);
        return runProgram(home_, file, killAt, nth);
    }

    void check(const ProgramRun& run, const Plan& plan) {
        const bool restoreVariant = plan.restore;
        // Every run ends by itself or is killed at the moment chosen for it; a hang or a crash fails.
        ASSERT_TRUE(run.killed || (!run.hung && run.exitStatus == 0))
            << "launch " << tally.kills + 1 << ": " << whereItStopped(run, scriptFile(plan));
        EXPECT_EQ(duplicates(run.storedAtLaunch), "") << "a workout stored twice";
        const int stored = pushUpsOf(run.storedAtLaunch);
        // What the launch found: the stored push-ups plus those the offer brought back (the counter's first
        // value after the restore, before any push-up of this run).
        int restored = 0;
        if (restoreVariant) {
            for (const std::string& line : lines(run.output)) {
                if (line.rfind("totalRepsCountLabel ", 0) == 0) {
                    restored = std::stoi(line.substr(20));
                    break;
                }
            }
        }
        const int found = stored + restored;
        // On a full disk the snapshot of the last push-ups may not have been written before a kill; what was
        // stored stays, and nothing is ever there twice.
        if (fullDisk) {
            EXPECT_GE(stored, tally.stored) << "stored push-ups lost before launch " << tally.kills;
        } else {
            EXPECT_GE(found, tally.shown) << "push-ups lost before launch " << tally.kills;
        }
        EXPECT_LE(found, tally.shown + slack) << "push-ups counted twice before launch " << tally.kills;
        tally.stored = stored;
        tally.shown = found;
        if (run.shown) tally.shown = stored + *run.shown;
        slack = run.killed && run.countingWhenKilled ? 1 : 0;
    }

    fs::path home_;
    fs::path scripts_;
    std::mt19937 random_;
};

TEST(KillLoopTest, EveryPushUpShownBeforeAKillIsStoredExactlyOnce) {
    plimset::test::TemporaryFolder folder("plimset-kill-loop");
    KillLoop loop(folder.path() / "data", folder.path(), 16);
    const auto started = std::chrono::steady_clock::now();
    // The optimised lane of `make test` makes the full fifty. Under the sanitizers the program runs about ten
    // times slower: eight kills, the moments still drawn at random from every kind, let the sanitizers watch the
    // launches that find what a kill left.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kKills = 8;
#else
    constexpr int kKills = 50;
#endif
    while (loop.tally.kills < kKills && !::testing::Test::HasFatalFailure()) loop.step();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    loop.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("kill loop: %d kills, %d push-ups shown, %d push-ups stored, %.1f s\n", loop.tally.kills,
                loop.tally.shown, loop.tally.stored, seconds);
    EXPECT_EQ(loop.tally.stored, loop.tally.shown);
}

TEST(KillLoopTest, OnAFullDiskNothingIsStoredTwiceAndWithRoomAgainTheOfferBringsTheWorkoutBack) {
    plimset::test::TemporaryFolder folder("plimset-kill-loop-full");
    const fs::path disk = folder.path() / "disk";
    fs::create_directories(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "the full-disk kill loop needs a small tmpfs, which only root can mount here";
    }
    struct Unmount {
        fs::path disk;
        ~Unmount() { umount2(disk.c_str(), MNT_DETACH); }
    } unmount{disk};
    KillLoop loop(disk / "data", folder.path(), 61);
    loop.step(KillAt::never);  // with room: a stored workout, the store and the settings exist
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int storedWithRoom = loop.tally.shown;
    ASSERT_GT(storedWithRoom, 0);

    // Fill the disk to the last byte.
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    loop.fullDisk = true;
    const int killsWithRoom = loop.tally.kills;
    // Ten kills on the full disk; five under the sanitizers, where each launch takes about ten times as long.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kFullDiskKills = 5;
#else
    constexpr int kFullDiskKills = 10;
#endif
    for (int i = 0; i < 4 * kFullDiskKills && loop.tally.kills - killsWithRoom < kFullDiskKills &&
                    !::testing::Test::HasFatalFailure();
         ++i) {
        loop.step();
    }
    EXPECT_GE(loop.tally.stored, storedWithRoom);

    // Room again: the next launch's offer brings back the last workout whose snapshot was written.
    fs::remove(disk / "filler");
    loop.finish();
    std::printf("kill loop on a full disk: %d kills, %d push-ups shown, %d push-ups stored\n", loop.tally.kills,
                loop.tally.shown, loop.tally.stored);
    EXPECT_GE(loop.tally.stored, storedWithRoom);
    EXPECT_LE(loop.tally.stored, loop.tally.shown);
}

std::vector<json> dumped(const std::string& output) {
    std::vector<json> workouts;
    for (const std::string& line : lines(output)) {
        if (!line.empty() && line.front() == '{') workouts.push_back(json::parse(line));
    }
    return workouts;
}

ProgramRun runScript(const fs::path& home, const fs::path& file, const std::string& text) {
    std::ofstream(file) << "set game_center_enabled false\nset hasOnboarded true\nset countdownTimer false\n"
                           "set hasPromptedHealthKit true\n"
                           "set pushUpDetectionMethod none\n"
                        << text;
    return runProgram(home, file, KillAt::never, 0);
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreFailureRoadTest, AStoreFileThatCannotBeReadIsToldOnceAndTheAppStaysUsable) {
    plimset::test::TemporaryFolder folder("plimset-corrupt-store");
    const fs::path home = folder.path() / "data";
    const fs::path file = home / "group" / "SingleViewCoreData.sqlite";
    fs::create_directories(file.parent_path());
    std::string garbage(20480, '\0');
    std::mt19937 random(3);
    for (char& c : garbage) c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << garbage;

    // The alert comes first (tapping it fails when it is missing); a workout can still be counted and ended.
    const ProgramRun run = runScript(home, folder.path() / "corrupt.script",
                                     "tap alertAction:Ok\ntap startButton\nwait 0.5\ntap pushUpButtonView\nwait 0.5\n"
                                     "tap pushUpButtonView\nwait 0.5\ntap endButton\nwait 1\n"
                                     "expect workoutCountLabel Not Saved Yet\ntap saveButton\nwait 1\ndump\n");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(dumped(run.output).empty());
    EXPECT_EQ(contents(file), garbage) << "the file is kept as it is";
    EXPECT_TRUE(hasSnapshot(home)) << "the workout waits for a launch that can store it";
}

TEST(StoreFailureRoadTest, AFailedSaveIsNeverShownAsSavedAndTheNextLaunchBringsTheWorkoutBack) {
    plimset::test::TemporaryFolder folder("plimset-failed-save");
    const fs::path home = folder.path() / "data";
    const fs::path store = home / "group" / "SingleViewCoreData.sqlite";
    ASSERT_EQ(runScript(home, folder.path() / "first.script", "dump\n").exitStatus, 0);
    // Every insert of a workout fails from now on, as on a full disk.
    const auto execute = [&](const char* sql) {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    };
    ASSERT_TRUE(
        execute("CREATE TRIGGER diskFull BEFORE INSERT ON \"Workout\" "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

    const ProgramRun failed =
        runScript(home, folder.path() / "failed.script",
                  "tap startButton\nwait 0.5\ntap pushUpButtonView\nwait 0.5\ntap pushUpButtonView\n"
                  "wait 0.5\ntap pushUpButtonView\nwait 0.5\ntap endButton\nwait 1\n"
                  "tap alertAction:Ok\nexpect workoutCountLabel Not Saved Yet\ntap saveButton\n"
                  "wait 1\ndump\n");
    EXPECT_EQ(failed.exitStatus, 0) << failed.errors;
    EXPECT_TRUE(dumped(failed.output).empty());
    EXPECT_TRUE(hasSnapshot(home));

    ASSERT_TRUE(execute("DROP TRIGGER diskFull;"));
    const ProgramRun restored = runScript(home, folder.path() / "restored.script",
                                          "tap alertAction:Restore\nwait 0.5\nexpect totalRepsCountLabel 3\n"
                                          "tap endButton\nwait 1\nexpect workoutCountLabel Workout #1\ntap saveButton\n"
                                          "wait 1\ndump\n");
    EXPECT_EQ(restored.exitStatus, 0) << restored.errors;
    const auto workouts = dumped(restored.output);
    ASSERT_EQ(workouts.size(), 1u) << restored.output;
    EXPECT_EQ(workouts[0]["sets"], json::array({3}));
    EXPECT_FALSE(hasSnapshot(home));
}

}  // namespace
