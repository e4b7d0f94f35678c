#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <string_view>

#include "core/Error.h"

// Sets up the hosted-backend client at launch and is the app-wide error sink: a failure that is not shown to
// the user is reported as the analytics event "Custom-Error" with the source file and line of the report.
class BackendHelper {
public:
    // The backend client's options, a deployment file among the resources. It holds keys and is never part of
    // the repository; without it the backend features have no client.
    static constexpr std::string_view kOptionsFileName = "BackendOptions.json";

    // Looks the options up and keeps them for the backend client. A missing or unreadable file configures
    // nothing. Call once at launch, before anything is logged.
    static void configure();
    // The options of the last successful `configure`; nothing when not configured.
    static std::optional<nlohmann::json> configuration();

    // Logs "Custom-Error" with `parameters` plus "f" (the base name of the source file) and "ln" (the line);
    // these two replace keys of the same name. The error's own texts are not sent. Any thread.
    static void logError(const core::Error& error, nlohmann::json parameters = nlohmann::json::object(),
                         std::source_location where = std::source_location::current());
    static void logError(const core::Error& error, nlohmann::json parameters, std::string_view file, unsigned line);
};
