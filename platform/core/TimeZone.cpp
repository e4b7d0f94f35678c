/*
 * Resolves the user's time zone identifier and reads offsets from ICU. The current zone is the
 * process-wide override if one is set, else the TZ variable once normalized, else the host zone; a
 * zone ICU does not know falls back to UTC. isKnown caches ICU's verdict for each identifier under
 * its own lock. The locks are always taken zoneMutex first, then knownMutex. An autoupdating
 * TimeZone resolves again on every identifier() call, so a later override or TZ change takes
 * effect.
 */
#include "TimeZone.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "IcuSupport.h"

namespace core {
namespace {

std::mutex zoneMutex;
std::optional<std::string> zoneOverride;
// Host zones by the TZ value they were detected under, so that each is asked for once.
std::map<std::string, std::string> hostZones;

// Both answers are cached, known and unknown, so the map grows by one entry for each distinct
// identifier ever asked about.
bool isKnown(const std::string& identifier) {
    static std::mutex knownMutex;
    static std::map<std::string, bool> known;
    std::lock_guard lock(knownMutex);
    auto found = known.find(identifier);
    if (found == known.end()) {
        found = known.emplace(identifier, icu_support::makeTimeZone(identifier) != nullptr).first;
    }
    return found->second;
}

// TZ as a zone identifier: ":Europe/Berlin" and "/usr/share/zoneinfo/Europe/Berlin" name Europe/Berlin; an
// empty TZ means UTC.
std::optional<std::string> zoneFromEnvironment(const std::string& value) {
    std::string name = value;
    if (!name.empty() && name.front() == ':') {
        name.erase(0, 1);
    }
    // Only absolute paths are trimmed: 9 is the length of "zoneinfo/", so
    // "/usr/share/zoneinfo/Europe/Berlin" leaves "Europe/Berlin".
    if (const auto at = name.find("zoneinfo/"); name.starts_with("/") && at != std::string::npos) {
        name.erase(0, at + 9);
    }
    if (name.empty()) {
        return std::string("UTC");
    }
    if (isKnown(name)) {
        return name;
    }
    // An unknown TZ value, such as POSIX rule text, gives nothing here, so resolvedCurrent falls
    // through to host detection.
    return std::nullopt;
}

std::string resolvedCurrent() {
    std::lock_guard lock(zoneMutex);
    if (zoneOverride) {
        return *zoneOverride;
    }
    const char* tz = std::getenv("TZ");
    const std::string value = tz != nullptr ? tz : "";
    if (tz != nullptr) {
        if (auto named = zoneFromEnvironment(value)) {
            return *named;
        }
    }
    // The key tells an unset TZ ("-") apart from each set value ("=" plus the text), so host
    // detection runs again whenever TZ changes to a different unrecognized value.
    const std::string key = tz != nullptr ? "=" + value : "-";
    auto found = hostZones.find(key);
    if (found == hostZones.end()) {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        std::string identifier = host ? icu_support::toUtf8(host->getID(id)) : std::string("UTC");
        // A host identifier that ICU cannot build a zone from is replaced by UTC before it is
        // cached, so every identifier this returns is known.
        if (!isKnown(identifier)) {
            identifier = "UTC";
        }
        found = hostZones.emplace(key, identifier).first;
    }
    return found->second;
}

}  // namespace

TimeZone::TimeZone() = default;

TimeZone TimeZone::current() { return TimeZone(resolvedCurrent()); }

TimeZone TimeZone::gmt() { return TimeZone(std::string("GMT")); }

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
    if (!isKnown(identifier)) {
        return std::nullopt;
    }
    return TimeZone(identifier);
}

std::string TimeZone::identifier() const { return identifier_ ? *identifier_ : resolvedCurrent(); }

int TimeZone::secondsFromGMT(Date date) const {
    // A new ICU zone is built on each call; if the identifier cannot be built, the offset is 0.
    auto zone = icu_support::makeTimeZone(identifier());
    if (!zone) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // false means the date is taken as UTC. Both offsets are in milliseconds: a raw 3600000 plus a
    // DST 3600000 gives 7200 seconds.
    zone->getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool setCurrentTimeZone(std::optional<std::string> identifier) {
    // The identifier is checked before zoneMutex is taken, so an unknown zone leaves the override
    // untouched. std::nullopt always succeeds.
    if (identifier && !isKnown(*identifier)) {
        return false;
    }
    std::lock_guard lock(zoneMutex);
    zoneOverride = std::move(identifier);
    return true;
}

namespace icu_support {

std::unique_ptr<icu::TimeZone> makeTimeZone(const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toUnicode(identifier)));
    icu::UnicodeString id;
    // An unrecognized name can still come back as a zone whose identifier is the unknown-zone
    // identifier, so that identifier counts as failure too.
    if (!zone || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID, -1, US_INV)) {
        return nullptr;
    }
    return zone;
}

}  // namespace icu_support
}  // namespace core
