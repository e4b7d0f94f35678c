#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/Error.h"

// Sets up the hosted-backend client at launch and is the app-wide error sink: a failure that is not shown to
// the user is reported as the analytics event "Custom-Error" with the source file and line of the report.
class BackendHelper {
public:
    // The backend client's options, an object whose "address" names the Plimset server the app talks to. A
    // deployment may give defaults in this file among the resources; the user's `backend.json` in the data folder,
    // then the environment's `PLIMSET_BACKEND_URL`, name the address over them.
    static constexpr std::string_view kOptionsFileName = "BackendOptions.json";
    static constexpr std::string_view kUserOptionsFileName = "backend.json";

    // Looks the options up and keeps them for the backend client: the one place they are read. Missing or
    // unreadable files add nothing. Call once at launch, before anything is logged.
    static void configure();
    // The options of the last `configure`; nothing when nothing configured them.
    static std::optional<nlohmann::json> configuration();
    // The configured server's address without a trailing '/', not yet checked as one the client takes; none when
    // none is named. Configures first when `configure` has not run.
    static std::optional<std::string> backendAddress();

    // Logs "Custom-Error" with `parameters` plus "f" (the base name of the source file) and "ln" (the line);
    // these two replace keys of the same name. The error's own texts are not sent. Any thread.
    static void logError(const core::Error& error, nlohmann::json parameters = nlohmann::json::object(),
                         std::source_location where = std::source_location::current());
    static void logError(const core::Error& error, nlohmann::json parameters, std::string_view file, unsigned line);
};
