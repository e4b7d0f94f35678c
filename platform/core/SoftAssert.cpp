/*
 * Carries out a failed soft assertion in one of two ways. In stop mode it prints the check's place
 * and text to stderr and aborts. In report mode it builds an Error carrying the condition, file
 * and line, and passes it to the installed handler, or logs an analytics event when no handler is
 * installed. The mode is an atomic that starts from the build's NDEBUG setting. The handler sits
 * behind a mutex and is copied out before it runs, so a handler can install another handler
 * without deadlocking.
 */
#include "SoftAssert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "core/Analytics.h"

namespace core {
namespace {

#ifdef NDEBUG
constexpr SoftAssertionMode kBuildMode = SoftAssertionMode::report;
#else
constexpr SoftAssertionMode kBuildMode = SoftAssertionMode::stop;
#endif

std::atomic<SoftAssertionMode> gMode{kBuildMode};

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

SoftAssertionHandler& installedHandler() {
    static SoftAssertionHandler* handler = new SoftAssertionHandler;  // lives until exit: reports may come late
    return *handler;
}

void logToAnalytics(const Error& error, std::string_view file, unsigned line) {
    // The condition is read back from userInfo, with "" if it is absent; file and line go under
    // the short keys "f" and "ln".
    Analytics::shared().logEvent("softAssertionFailed", {{"what", error.localizedDescription},
                                                         {"condition", error.userInfo.value("condition", "")},
                                                         {"f", std::string(file)},
                                                         {"ln", line}});
}

}  // namespace

SoftAssertionHandler setSoftAssertionHandler(SoftAssertionHandler handler) {
    std::lock_guard lock(handlerMutex());
    // std::exchange installs the new handler and hands back the old one in a single step under the
    // lock; an empty function passed here restores the analytics fallback.
    return std::exchange(installedHandler(), std::move(handler));
}

SoftAssertionMode softAssertionMode() { return gMode.load(); }

SoftAssertionMode setSoftAssertionMode(SoftAssertionMode mode) { return gMode.exchange(mode); }

void softAssertionFailed(std::string_view condition, std::string_view what, std::source_location where) {
    // Only the base name is kept, so "/src/platform/core/Url.cpp" becomes "Url.cpp" in both the
    // stderr line and the report.
    const std::string file = std::filesystem::path(where.file_name()).filename().string();
    const auto line = static_cast<unsigned>(where.line());
    if (gMode.load() == SoftAssertionMode::stop) {
        std::fprintf(stderr, "%s:%u: %s: soft assertion failed: %.*s (%.*s)\n", file.c_str(), line,
                     where.function_name(), static_cast<int>(what.size()), what.data(),
                     static_cast<int>(condition.size()), condition.data());
        std::fflush(stderr);
        std::abort();
    }
    Error error = Error::make(softAssertionDomain, 1, std::string(what));
    error.userInfo = {{"condition", std::string(condition)}, {"file", file}, {"line", line}};
    SoftAssertionHandler handler;
    {
        // The handler is copied under the lock and called outside it, so a slow handler or one
        // that calls setSoftAssertionHandler never blocks or deadlocks other threads.
        std::lock_guard lock(handlerMutex());
        handler = installedHandler();
    }
    if (handler) {
        handler(error, file, line);
    } else {
        logToAnalytics(error, file, line);
    }
}

}  // namespace core
