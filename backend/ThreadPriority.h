#pragma once

// A thread's share of the processor and its place among the database's writers. Linux schedules each thread on
// its own, so a nice value set on one thread (by its thread id) lowers that thread alone.

#include <sys/resource.h>
#include <unistd.h>

namespace backend {

// Gives the calling thread a nice value of 10: under contention it gets about a tenth of what a thread at the
// default gets, and as much as it likes on an idle processor. For the heavy calls' threads, so that downloads and
// large saves in a loop leave the processor to the other calls. Failing (a system that refuses it) changes nothing.
inline void yieldProcessorToOtherCalls() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

// Whether the calling thread's write transactions give way to other threads': on SQLite they take the write lock
// after the other threads' writers waiting for it (see WriteLine). Set on the heavy calls' threads.
inline bool& writesGiveWay() {
    thread_local bool givesWay = false;
    return givesWay;
}

}  // namespace backend
