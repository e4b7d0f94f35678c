/*
 * Supplies the two clocks behind the factories: the system clock reads real time, while the file
 * clock rereads a number from its file on every call.
 */
#include "Clock.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace backend {
namespace {

class SystemClock final : public Clock {
public:
    std::int64_t now() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

class FileClock final : public Clock {
public:
    // Reading once here makes a missing or unreadable file fail when the clock is made rather than
    // at its first use.
    explicit FileClock(std::string path) : path_(std::move(path)) { now(); }
    std::int64_t now() const override {
        std::ifstream in(path_);
        long long value = 0;
        if (!(in >> value)) throw std::runtime_error("the clock file " + path_ + " holds no time");
        return value;
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<Clock> systemClock() { return std::make_unique<SystemClock>(); }
std::unique_ptr<Clock> fileClock(std::string path) { return std::make_unique<FileClock>(std::move(path)); }

}  // namespace backend
