/*
 * Resolves the user's locale at each use: a process-wide override under a mutex, else the first
 * usable environment variable, else en_US_POSIX; fixed locales keep their identifier.
 */
#include "Locale.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "IcuSupport.h"

namespace core {
namespace {

constexpr std::string_view kPosix = "en_US_POSIX";

std::mutex overrideMutex;
std::optional<std::string> localeOverride;

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "en_US_POSIX".
std::string fromEnvironmentValue(std::string_view value) {
    // With neither '.' nor '@' in the value, the whole value is the name.
    const std::string_view name = value.substr(0, value.find_first_of(".@"));
    if (name == "C" || name == "POSIX") {
        return std::string(kPosix);
    }
    return std::string(name);
}

std::string environmentLocale() {
    for (const char* name : {"LC_ALL", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            std::string identifier = fromEnvironmentValue(value);
            // A value such as ".UTF-8" leaves an empty name, and the next variable is tried.
            if (!identifier.empty()) {
                return identifier;
            }
        }
    }
    return std::string(kPosix);
}

std::string resolvedCurrent() {
    {
        std::lock_guard lock(overrideMutex);
        if (localeOverride) {
            return *localeOverride;
        }
    }
    return environmentLocale();
}

}  // namespace

Locale::Locale() = default;

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() { return Locale(resolvedCurrent()); }

// An autoupdating locale resolves again at each call, so it follows later overrides.
std::string Locale::identifier() const { return identifier_ ? *identifier_ : resolvedCurrent(); }

void setCurrentLocale(std::optional<std::string> identifier) {
    std::lock_guard lock(overrideMutex);
    localeOverride = std::move(identifier);
}

namespace icu_support {

icu::Locale icuLocale(const std::string& identifier) { return icu::Locale::createCanonical(identifier.c_str()); }

}  // namespace icu_support
}  // namespace core
