#pragma once

// The heavy calls' own lane: a few threads that run downloads (each page of one) and large saves, so that however
// many of them arrive they take no more than those threads of the processor and of the database connections,
// and every other call keeps its pace on the workers. The threads run at nice 10, and their writes give way to the
// other calls' at SQLite's write lock (ThreadPriority.h).
//
// Each caller (an account, from an address) gets a share: a new call is refused (the caller answers 503 with
// Retry-After) while its account has `perAccount` calls under way, its address `perAddress`, or its address's
// network (an IPv6 /48) `perNetwork` (from admission to the end of its reply, waiting, running or being sent).
// Accounts with calls waiting are served in turn, one call each, however many calls each has queued, so that a new
// call waits for as many calls as there are accounts ahead of it; and no account, address or network (whose share
// is on) runs on every thread at once while the lane has more than one: a thread is always left for another
// caller's next call, and that holds for the pages of its downloads too. Past the shares a new call runs at once on
// a free thread, or waits while fewer than `waitingLimit` others wait. When that many wait, the call refused is the
// newest of the account with the most calls waiting, the new one counted as its account's: an account with nothing
// waiting is never refused for want of room, and, while the room has more places than there are accounts with calls
// waiting, many accounts each within its shares cannot keep another account out of the lane (with no more places than
// accounts, each may hold one, and a newcomer's call can take the place of another account's only waiting one). The
// next page of a download under way is never refused, and goes before new calls (unless its caller runs its fill), so
// that downloads begun end first. Once the lane has had no call under way for `quietBeforeIdle` (the burst is over),
// `whenIdle` (the server's malloc_trim) runs on a lane thread, never on the caller's; a call that comes before then
// puts it off until the lane is quiet again, so that a steady stream of calls with short gaps between them does not run
// it after each one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace backend {

// The calls one account, one address, or one network of addresses (an IPv6 /48) may have under way on the heavy
// lane at once; 0: no share.
struct HeavyShares {
    std::size_t perAccount = 2;
    std::size_t perAddress = 4;
    std::size_t perNetwork = 32;
};

class HeavyLane {
public:
    // Whom a call is for: the account its session names, the address key it came from (an IPv4 address or an
    // IPv6 /64; empty: none), and that address's network (an IPv6 /48; empty for IPv4).
    struct Caller {
        std::string account;
        std::string address;
        std::string network;
    };
    using Shares = HeavyShares;

    HeavyLane(int threads, std::size_t waitingLimit, Shares shares = {}, std::function<void()> whenIdle = {},
              std::chrono::steady_clock::duration quietBeforeIdle = {});
    ~HeavyLane();
    HeavyLane(const HeavyLane&) = delete;
    HeavyLane& operator=(const HeavyLane&) = delete;

    // A call's place on the lane, from its admission to the end of its reply: it holds its whole caller, and gives
    // back every count the call took, once, when it is released or destroyed, whichever way the call ends (its reply
    // sent whole, a streamed reply ended or cut short, its client gone, the server stopping). Move-only; an empty
    // place (made empty, moved from or released) holds nothing. The lane outlives its places.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept : lane_(std::exchange(other.lane_, nullptr)), caller_(std::move(other.caller_)) {}
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { release(); }
        void release();
        explicit operator bool() const { return lane_ != nullptr; }
        const Caller& caller() const { return caller_; }

    private:
        friend class HeavyLane;
        Place(HeavyLane& lane, Caller caller) : lane_(&lane), caller_(std::move(caller)) {}
        HeavyLane* lane_ = nullptr;
        Caller caller_;
    };

    // A new heavy call of `caller`: false when its account, address or network has its share under way, when no
    // thread is free, `waitingLimit` calls wait already and its account has as many waiting as any other, or once
    // the lane is stopping. An admitted call's place waits with it and is handed to its `job`, which keeps it until
    // the call's reply has gone; or a later call takes its place in the waiting room: then its place is given back
    // and its `refused` runs (on the thread of that later call's `admit`, after it returns), and its `job` never does.
    bool admit(Caller caller, std::function<void(Place)> job, std::function<void()> refused = {});
    // The next step of `caller`'s call under way (a download's next page; `caller` is its place's): false only once
    // the lane is stopping, when the caller runs it itself.
    bool follow(const Caller& caller, std::function<void()> job);
    // Whether a new call of `caller` would be refused now: its account, address or network has its share under
    // way, or the waiting room is full and its account has as many calls waiting as any.
    bool wouldRefuse(const Caller& caller);
    // Runs what was queued, then ends the threads.
    void stop();

    // Waits until no job runs or waits and `whenIdle`, if due, has run, at most `guard`; false if the guard passed
    // first. A job that has done its work holds its thread until it returns, so this is the sign that the lane's
    // threads are free.
    bool awaitQuiet(std::chrono::steady_clock::duration guard);

    // Every count the lane keeps, as it stands.
    struct Books {
        std::size_t underWay = 0;  // calls admitted whose places have not been given back
        std::size_t waiting = 0;   // new calls waiting, in all
        std::map<std::string, std::size_t> waitingByAccount;
        std::size_t turns = 0;       // accounts in the order of turns
        std::size_t continuing = 0;  // pages waiting
        std::size_t running = 0;     // jobs running
        std::map<std::string, std::size_t> byAccount, byAddress, byNetwork;
        std::map<std::string, std::size_t> runningByAccount, runningByAddress, runningByNetwork;
        // Each count that is not zero, named ("byNetwork[2001:db8:1::/48] = 32"): none once every call has ended and
        // the lane's threads are free.
        std::vector<std::string> left() const;
    };
    Books books();

    // Retry-After for a refused call, in seconds.
    static constexpr int retryAfterSeconds = 1;

private:
    void work();
    bool quiet() const { return running_ == 0 && continuing_.empty() && waitingCount_ == 0 && !idleDue_; }
    struct Step {
        Caller caller;
        std::function<void()> job;
    };
    bool overShare(const Caller& caller) const;
    struct Waiting {
        Place place;
        std::function<void(Place)> job;
        std::function<void()> refused;
        std::uint64_t order = 0;  // when it came, among all calls admitted
    };
    bool roomFull() const;
    // The account whose newest waiting call a new call of `account` would take the place of in a full waiting
    // room; waiting_.end() when the new call is the one refused.
    std::map<std::string, std::deque<Waiting>>::iterator displaceable(const std::string& account);
    // Room for a call of `account` in a full waiting room, made by taking the place of the newest waiting call of
    // the account with the most waiting (handed back, to give its place back and run its `refused` once the lock is
    // let go); false if the new call is the one.
    bool makeRoom(const std::string& account, std::optional<Waiting>& displaced);
    // A place given back (Place::release): its caller's counts, and, once none is under way, the hook's time.
    void returnPlace(const Caller& caller);
    // A caller whose account or address runs as many calls as a caller may: its next call waits, later callers
    // go first.
    bool runsItsFill(const Caller& caller) const;
    // The account whose turn it is among those that may run a call now; turns_.end() if none may.
    std::deque<std::string>::iterator nextTurn();
    // The first page waiting whose caller may run one now; continuing_.end() if none may.
    std::deque<Step>::iterator nextPage();
    const std::size_t threadCount_;
    const std::size_t waitingLimit_;
    const Shares shares_;
    const std::function<void()> whenIdle_;
    const std::chrono::steady_clock::duration quietBeforeIdle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::size_t running_ = 0;
    const std::size_t runningPerCaller_;
    std::deque<Step> continuing_;
    // New calls waiting, by account, and the accounts with calls waiting in the order they are served next.
    std::map<std::string, std::deque<Waiting>> waiting_;
    std::deque<std::string> turns_;
    std::size_t waitingCount_ = 0;
    std::uint64_t admitted_ = 0;
    // Calls under way, in all and by account and address.
    std::size_t underWay_ = 0;
    std::map<std::string, std::size_t> byAccount_;
    std::map<std::string, std::size_t> byAddress_;
    std::map<std::string, std::size_t> byNetwork_;
    // New calls running, by account, address and network.
    std::map<std::string, std::size_t> runningByAccount_;
    std::map<std::string, std::size_t> runningByAddress_;
    std::map<std::string, std::size_t> runningByNetwork_;
    bool idleDue_ = false;  // `whenIdle` runs at `idleAt_` unless a call comes first
    std::chrono::steady_clock::time_point idleAt_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace backend
