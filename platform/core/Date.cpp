/*
 * Makes a Date from the clock's wall time in 1970 seconds.
 */
#include "Date.h"

#include "dispatch/Clock.h"

namespace core {

Date Date::now() { return Date::fromSecondsSince1970(dispatch::Clock::current().wallTime()); }

}  // namespace core
