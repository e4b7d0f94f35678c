#include "BackendHelper.h"

#include <fstream>
#include <mutex>
#include <string>

#include "AnalyticsEvent.h"
#include "core/Bundle.h"

namespace {

std::mutex& configurationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<nlohmann::json>& storedConfiguration() {
    static std::optional<nlohmann::json> configuration;
    return configuration;
}

}  // namespace

void BackendHelper::configure() {
    std::optional<nlohmann::json> options;
    if (const auto file = core::Bundle::main().path(std::string(kOptionsFileName))) {
        std::ifstream input(*file, std::ios::binary);
        nlohmann::json parsed = nlohmann::json::parse(input, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            options = std::move(parsed);
        }
    }
    std::lock_guard lock(configurationMutex());
    storedConfiguration() = std::move(options);
}

std::optional<nlohmann::json> BackendHelper::configuration() {
    std::lock_guard lock(configurationMutex());
    return storedConfiguration();
}

void BackendHelper::logError(const core::Error& error, nlohmann::json parameters, std::source_location where) {
    logError(error, std::move(parameters), where.file_name(), static_cast<unsigned>(where.line()));
}

void BackendHelper::logError(const core::Error&, nlohmann::json parameters, std::string_view file, unsigned line) {
    if (!parameters.is_object()) {
        parameters = nlohmann::json::object();
    }
    // The file's name identifies the report; the folder it was built in is nobody's business.
    parameters["f"] = std::filesystem::path(file).filename().string();
    parameters["ln"] = line;
    AnalyticsEvent::log(AnalyticsEvent::customError, parameters);
}
