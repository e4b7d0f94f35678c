/*
 * Builds the backend options at launch and keeps them in one mutex-guarded, process-wide slot.
 * configure layers three sources in order: the bundled defaults, then the user's file, then the
 * environment's address. It stores the result together with a flag saying it ran. configuration
 * copies the stored options out. backendAddress configures lazily while the flag is unset, then
 * trims the address. logError stamps each report with the source file's base name and line before
 * sending the analytics event.
 */
#include "BackendHelper.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "AnalyticsEvent.h"
#include "core/Bundle.h"
#include "core/Container.h"

namespace {

std::mutex& configurationMutex() {
    static std::mutex mutex;
    return mutex;
}

// configured tells "ran and found nothing" (options empty) apart from "never ran", which
// backendAddress relies on to decide whether to configure.
struct StoredConfiguration {
    bool configured = false;
    std::optional<nlohmann::json> options;
};

StoredConfiguration& storedConfiguration() {
    static StoredConfiguration configuration;
    return configuration;
}

// A JSON object from a small file, or none (missing, unreadable, too large or not an object).
std::optional<nlohmann::json> readOptions(const std::filesystem::path& file) {
    constexpr std::uintmax_t kLargestOptionsFile = 64 * 1024;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file over 64 KiB, or one whose size cannot be read, is rejected before it is opened.
    if (error || size > kLargestOptionsFile) return std::nullopt;
    std::ifstream input(file, std::ios::binary);
    // Parsing runs without exceptions, so malformed JSON yields a discarded value instead of
    // throwing.
    nlohmann::json parsed = nlohmann::json::parse(input, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

void BackendHelper::configure() {
    std::optional<nlohmann::json> options;
    if (const auto file = core::Bundle::main().path(std::string(kOptionsFileName))) options = readOptions(*file);
    if (auto user = readOptions(core::Container::dataFolder() / std::string(kUserOptionsFileName))) {
        if (!options) options = nlohmann::json::object();
        // update overwrites top-level keys only: a user "address" replaces the default one, and a
        // nested object is replaced whole, not merged.
        options->update(*user);
    }
    // An empty value counts as unset and leaves the files' address in place.
    if (const char* fromEnvironment = std::getenv("PLIMSET_BACKEND_URL");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        if (!options) options = nlohmann::json::object();
        (*options)["address"] = fromEnvironment;
    }
    // Files and environment are read before locking, so the lock guards only the swap of the
    // stored value.
    std::lock_guard lock(configurationMutex());
    storedConfiguration() = {true, std::move(options)};
}

std::optional<nlohmann::json> BackendHelper::configuration() {
    std::lock_guard lock(configurationMutex());
    return storedConfiguration().options;
}

std::optional<std::string> BackendHelper::backendAddress() {
    bool configured = false;
    {
        std::lock_guard lock(configurationMutex());
        configured = storedConfiguration().configured;
    }
    if (!configured) configure();
    const auto options = configuration();
    if (!options || !options->contains("address") || !(*options)["address"].is_string()) return std::nullopt;
    std::string address = (*options)["address"].get<std::string>();
    while (!address.empty() && address.back() == '/') address.pop_back();
    if (address.empty()) return std::nullopt;
    return address;
}

void BackendHelper::logError(const core::Error& error, nlohmann::json parameters, std::source_location where) {
    logError(error, std::move(parameters), where.file_name(), static_cast<unsigned>(where.line()));
}

void BackendHelper::logError(const core::Error&, nlohmann::json parameters, std::string_view file, unsigned line) {
    // A parameters value that is not an object (null, array, number) is dropped whole, so "f" and
    // "ln" can always be set.
    if (!parameters.is_object()) {
        parameters = nlohmann::json::object();
    }
    // The file's name identifies the report; the folder it was built in is nobody's business.
    parameters["f"] = std::filesystem::path(file).filename().string();
    parameters["ln"] = line;
    AnalyticsEvent::log(AnalyticsEvent::customError, parameters);
}
