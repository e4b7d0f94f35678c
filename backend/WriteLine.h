#pragma once

// The line for one SQLite database file's write lock among this process's connections. SQLite's own wait for its
// lock is a poll that sleeps longer and longer (up to 100 ms a try), so under a stream of writes a writer that
// missed the lock once slept while later ones took it, again and again. In this line a writer waits for its turn
// instead, and is handed the lock as the one before lets go.
//
// Turns: writers of calls outside the heavy lane (light ones: a sign-in, a report, a small save) go in the order
// they asked, ahead of writers that give way (the heavy lane's large saves), so that a light save waits for the
// transaction under way and the light ones before it, not for a queue of large saves. A writer that gives way is
// passed by at most `lightTurnsPerHeavy` light writers in a row, so a stream of light writes cannot hold it back
// for good.
//
// The guard: a writer is refused (it answers 503) once the database has not answered the line's holder for
// `guard`, counted from when the writer asked or from the holder's last answered statement, whichever came later:
// a holder that the database leaves without an answer (a disk that stalls, the lock held by another process, in
// which case the holder's own wait in SQLite fails after its busy time-out) refuses those waiting behind it in
// bounded time, while a line of writers that are all moving refuses no one, however long it is.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace backend {

// How long a write waits while the database does not answer: in this process's line, and then held by another
// process (SQLite's busy time-out).
inline constexpr std::chrono::milliseconds writeGuard{10'000};

class WriteLine {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Light writers that may go ahead of a writer that gives way, one after another.
    static constexpr int lightTurnsPerHeavy = 8;

    // `manualNow`: a test's clock, which moves only when the test says so (and then calls `timeMoved`); by
    // default the steady clock.
    explicit WriteLine(std::chrono::milliseconds guard, std::function<Time()> manualNow = {});
    WriteLine(const WriteLine&) = delete;
    WriteLine& operator=(const WriteLine&) = delete;

    // The line of the database file at `path`, shared by every connection of this process to it.
    static std::shared_ptr<WriteLine> ofFile(const std::string& path);

    // Waits for the caller's turn and takes it; false when the database did not answer the holder for the guard
    // meanwhile (the caller is then out of the line). `givesWay`: a heavy call's writer.
    bool enter(bool givesWay);
    // The database answered a statement of the holder: the line moves.
    void answered();
    // The holder lets its turn go; the next writer takes it.
    void leave();
    // Writers waiting for their turn.
    std::size_t waiting();
    // The manual clock has moved: waiters past the guard are refused now.
    void timeMoved();

private:
    struct Waiter;
    Time now() const;
    void refuseOverdue(Time now);
    void handOn();

    const std::chrono::milliseconds guard_;
    const std::function<Time()> manualNow_;
    std::mutex mutex_;
    bool held_ = false;
    std::deque<Waiter*> light_;
    std::deque<Waiter*> givingWay_;
    // Light writers that went while one that gives way waited, since one that gives way last went.
    int lightsAhead_ = 0;
    // The holder's last answered statement; none yet: the epoch.
    Time lastAnswer_{};
};

}  // namespace backend
