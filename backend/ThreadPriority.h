#pragma once

// A thread's share of the processor. Linux schedules each thread on its own, so a nice value set on one thread
// (by its thread id) lowers that thread alone.

#include <sys/resource.h>
#include <unistd.h>

namespace backend {

// Gives the calling thread a nice value of 10: under contention it gets about a tenth of what a thread at the
// default gets, and as much as it likes on an idle processor. For the heavy calls' threads, so that downloads and
// large saves in a loop leave the processor to the other calls. Failing (a system that refuses it) changes nothing.
inline void yieldProcessorToOtherCalls() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

}  // namespace backend
