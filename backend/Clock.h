#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace backend {

// The server's notion of now, in milliseconds since 1970. The system clock in production; tests start the
// server on a file clock and move its time by rewriting the file, so that expiring tokens and passing days
// take no real time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() const = 0;
};

std::unique_ptr<Clock> systemClock();
// Reads the time from `path` (decimal milliseconds since 1970) at every call; an unreadable file is an error.
std::unique_ptr<Clock> fileClock(std::string path);

}  // namespace backend
