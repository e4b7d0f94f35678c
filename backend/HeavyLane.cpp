#include "HeavyLane.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "ThreadPriority.h"

namespace backend {
namespace {

bool full(const std::map<std::string, std::size_t>& counts, const std::string& key, std::size_t share) {
    if (share == 0 || key.empty()) return false;
    const auto found = counts.find(key);
    return found != counts.end() && found->second >= share;
}

void take(std::map<std::string, std::size_t>& counts, const std::string& key) {
    if (!key.empty()) ++counts[key];
}

void giveBack(std::map<std::string, std::size_t>& counts, const std::string& key) {
    const auto found = counts.find(key);
    if (found == counts.end()) return;
    if (--found->second == 0) counts.erase(found);
}

}  // namespace

HeavyLane::HeavyLane(int threads, std::size_t waitingLimit, Shares shares, std::function<void()> whenIdle,
                     std::chrono::steady_clock::duration quietBeforeIdle)
    : threadCount_(static_cast<std::size_t>(threads)),
      waitingLimit_(waitingLimit),
      shares_(shares),
      whenIdle_(std::move(whenIdle)),
      quietBeforeIdle_(quietBeforeIdle),
      runningPerCaller_(threads > 1 ? static_cast<std::size_t>(threads) - 1 : 1) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HeavyLane::~HeavyLane() { stop(); }

HeavyLane::Place& HeavyLane::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        release();
        lane_ = std::exchange(other.lane_, nullptr);
        caller_ = std::move(other.caller_);
    }
    return *this;
}

void HeavyLane::Place::release() {
    if (HeavyLane* lane = std::exchange(lane_, nullptr)) lane->returnPlace(caller_);
}

bool HeavyLane::admit(Caller caller, std::function<void(Place)> job, std::function<void()> refused) {
    std::optional<Waiting> displaced;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // A caller past its share is refused rather than queued ahead of others.
        if (overShare(caller)) return false;
        if (roomFull() && !makeRoom(caller.account, displaced)) return false;
        take(byAccount_, caller.account);
        take(byAddress_, caller.address);
        take(byNetwork_, caller.network);
        ++underWay_;
        auto& queue = waiting_[caller.account];
        if (queue.empty()) turns_.push_back(caller.account);
        queue.push_back({Place(*this, std::move(caller)), std::move(job), std::move(refused), ++admitted_});
        ++waitingCount_;
        // The burst goes on: what it freed is handed back once it is over.
        idleDue_ = false;
        wake_.notify_one();
    }
    // The call whose place this one took gives it back, then is answered.
    if (displaced) {
        displaced->place.release();
        if (displaced->refused) displaced->refused();
    }
    return true;
}

bool HeavyLane::roomFull() const {
    // Threads that will be free for new calls once the pages queued before them are made.
    const std::size_t busy = running_ + continuing_.size();
    const std::size_t free = busy < threadCount_ ? threadCount_ - busy : 0;
    return waitingCount_ >= waitingLimit_ + free;
}

std::map<std::string, std::deque<HeavyLane::Waiting>>::iterator HeavyLane::displaceable(const std::string& account) {
    // The account with the most calls waiting; of those, the one whose newest call came last.
    auto most = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (most == waiting_.end() || it->second.size() > most->second.size() ||
            (it->second.size() == most->second.size() && it->second.back().order > most->second.back().order))
            most = it;
    }
    const auto own = waiting_.find(account);
    const std::size_t mine = own == waiting_.end() ? 0 : own->second.size();
    // With the new call counted as its account's, that account has as many waiting as any (less one for an account
    // that had none, which then has fewer than the most): the new call, its newest, is the one refused.
    if (most != waiting_.end() && mine > 0 && mine + 1 >= most->second.size()) return waiting_.end();
    return most;
}

bool HeavyLane::makeRoom(const std::string& account, std::optional<Waiting>& displaced) {
    const auto most = displaceable(account);
    if (most == waiting_.end()) return false;
    displaced.emplace(std::move(most->second.back()));
    most->second.pop_back();
    if (most->second.empty()) {
        turns_.erase(std::find(turns_.begin(), turns_.end(), most->first));
        waiting_.erase(most);
    }
    --waitingCount_;
    return true;
}

void HeavyLane::returnPlace(const Caller& caller) {
    std::lock_guard lock(mutex_);
    giveBack(byAccount_, caller.account);
    giveBack(byAddress_, caller.address);
    giveBack(byNetwork_, caller.network);
    --underWay_;
    if (underWay_ == 0 && whenIdle_ && !stopping_) {
        idleDue_ = true;
        idleAt_ = std::chrono::steady_clock::now() + quietBeforeIdle_;
        wake_.notify_one();
    }
}

bool HeavyLane::wouldRefuse(const Caller& caller) {
    std::lock_guard lock(mutex_);
    return overShare(caller) || (roomFull() && displaceable(caller.account) == waiting_.end());
}

bool HeavyLane::overShare(const Caller& caller) const {
    return full(byAccount_, caller.account, shares_.perAccount) ||
           full(byAddress_, caller.address, shares_.perAddress) || full(byNetwork_, caller.network, shares_.perNetwork);
}

bool HeavyLane::follow(const Caller& caller, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    continuing_.push_back({caller, std::move(job)});
    wake_.notify_one();
    return true;
}

void HeavyLane::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

bool HeavyLane::awaitQuiet(std::chrono::steady_clock::duration guard) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, guard, [this] { return quiet(); });
}

HeavyLane::Books HeavyLane::books() {
    std::lock_guard lock(mutex_);
    Books books;
    books.underWay = underWay_;
    books.waiting = waitingCount_;
    for (const auto& [account, queue] : waiting_) books.waitingByAccount[account] = queue.size();
    books.turns = turns_.size();
    books.continuing = continuing_.size();
    books.running = running_;
    books.byAccount = byAccount_;
    books.byAddress = byAddress_;
    books.byNetwork = byNetwork_;
    books.runningByAccount = runningByAccount_;
    books.runningByAddress = runningByAddress_;
    books.runningByNetwork = runningByNetwork_;
    return books;
}

std::vector<std::string> HeavyLane::Books::left() const {
    std::vector<std::string> left;
    const auto count = [&left](const char* name, std::size_t value) {
        if (value != 0) left.push_back(std::string(name) + " = " + std::to_string(value));
    };
    const auto counts = [&left](const char* name, const std::map<std::string, std::size_t>& values) {
        for (const auto& [key, value] : values) {
            if (value != 0) left.push_back(std::string(name) + "[" + key + "] = " + std::to_string(value));
        }
    };
    count("underWay", underWay);
    count("waiting", waiting);
    counts("waitingByAccount", waitingByAccount);
    count("turns", turns);
    count("continuing", continuing);
    count("running", running);
    counts("byAccount", byAccount);
    counts("byAddress", byAddress);
    counts("byNetwork", byNetwork);
    counts("runningByAccount", runningByAccount);
    counts("runningByAddress", runningByAddress);
    counts("runningByNetwork", runningByNetwork);
    return left;
}

bool HeavyLane::runsItsFill(const Caller& caller) const {
    // A share turned off turns this off too: behind a load balancer every caller has the balancer's address.
    return (shares_.perAccount != 0 && full(runningByAccount_, caller.account, runningPerCaller_)) ||
           (shares_.perAddress != 0 && full(runningByAddress_, caller.address, runningPerCaller_)) ||
           (shares_.perNetwork != 0 && full(runningByNetwork_, caller.network, runningPerCaller_));
}

std::deque<std::string>::iterator HeavyLane::nextTurn() {
    // A lane that stops runs what waits, whoever runs already.
    if (stopping_) return turns_.begin();
    return std::find_if(turns_.begin(), turns_.end(), [this](const std::string& account) {
        return !runsItsFill(waiting_.at(account).front().place.caller());
    });
}

std::deque<HeavyLane::Step>::iterator HeavyLane::nextPage() {
    if (stopping_) return continuing_.begin();
    return std::find_if(continuing_.begin(), continuing_.end(),
                        [this](const Step& page) { return !runsItsFill(page.caller); });
}

void HeavyLane::work() {
    yieldProcessorToOtherCalls();
    writesGiveWay() = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Pages and calls wait while each of their callers runs its fill; a call that ends wakes the lane again.
        const auto ready = [this] {
            return stopping_ || nextPage() != continuing_.end() || nextTurn() != turns_.end() ||
                   (idleDue_ && std::chrono::steady_clock::now() >= idleAt_);
        };
        while (!ready()) {
            if (idleDue_) {
                wake_.wait_until(lock, idleAt_);
            } else {
                wake_.wait(lock);
            }
        }
        std::function<void()> job;
        std::function<void(Place)> call;  // a new call, handed its place
        Place place;
        std::optional<Caller> caller;  // whose page or new call runs
        const auto page = nextPage();
        const auto turn = nextTurn();
        if (page != continuing_.end()) {
            caller = std::move(page->caller);
            job = std::move(page->job);
            continuing_.erase(page);
        } else if (turn != turns_.end()) {
            // One call of the caller whose turn it is; it goes to the back of the turns while it has more.
            const std::string account = std::move(*turn);
            turns_.erase(turn);
            auto queue = waiting_.find(account);
            place = std::move(queue->second.front().place);
            call = std::move(queue->second.front().job);
            caller = place.caller();
            queue->second.pop_front();
            --waitingCount_;
            if (queue->second.empty()) {
                waiting_.erase(queue);
            } else {
                turns_.push_back(account);
            }
        } else if (idleDue_ && !stopping_) {
            // The burst is over: what it freed goes back to the system here, not on the thread that ended it.
            idleDue_ = false;
            if (underWay_ == 0) job = whenIdle_;
        } else {
            return;
        }
        if (caller) {
            take(runningByAccount_, caller->account);
            take(runningByAddress_, caller->address);
            take(runningByNetwork_, caller->network);
        }
        if (job || call || place) {
            ++running_;
            lock.unlock();
            try {
                // A call that ends without keeping its place (or throws) gives it back here.
                if (call) {
                    call(std::move(place));
                } else if (job) {
                    job();
                }
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "plimset-backend: a heavy call failed: %s\n", failure.what());
            }
            place.release();
            job = nullptr;
            call = nullptr;
            lock.lock();
            --running_;
            if (caller) {
                giveBack(runningByAccount_, caller->account);
                giveBack(runningByAddress_, caller->address);
                giveBack(runningByNetwork_, caller->network);
                // The caller may run again: a thread waiting for that takes its call.
                wake_.notify_all();
            }
        }
        if (quiet()) settled_.notify_all();
    }
}

}  // namespace backend
