#pragma once

#include <optional>
#include <string>

namespace core {

// A locale by its identifier ("en_US", "de_DE", "en_US_POSIX"). The autoupdating locale stands for the user's
// locale at the time of each use: the override set with `setCurrentLocale`, else the environment (LC_ALL,
// then LANG; "C" and "POSIX" mean "en_US_POSIX"), else "en_US_POSIX".
class Locale {
public:
    // The autoupdating current locale.
    Locale();
    explicit Locale(std::string identifier);

    static Locale autoupdatingCurrent() { return Locale(); }
    // The user's locale now, as a fixed value.
    static Locale current();
    static Locale posix() { return Locale("en_US_POSIX"); }

    // The identifier in force (resolved now for the autoupdating locale).
    std::string identifier() const;
    bool isAutoupdating() const { return !identifier_.has_value(); }

    bool operator==(const Locale&) const = default;

private:
    std::optional<std::string> identifier_;
};

// Overrides the user's locale for the whole process (tests pin it); std::nullopt goes back to the environment.
void setCurrentLocale(std::optional<std::string> identifier);

}  // namespace core
