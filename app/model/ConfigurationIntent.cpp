/*
 * Parses and checks archived JSON for the widget's configuration intent, the start-workout intent
 * and the configuration response, and registers factories for the two intents. Both intents go
 * through checkIntentArchive, which demands an object whose "class" names the expected class and
 * whose optional "identifier" is text, before the base Intent constructor reads the rest. The
 * response uses the base checkArchive instead, then reads its code through setValueForKey and its
 * user activity through readUserActivity, so a bad code or a bad activity fails the whole read.
 * valueForKey, setValueForKey and encodeFields agree on one key, "code", which holds the raw
 * integer.
 */
#include "model/ConfigurationIntent.h"

#include "intents/UserActivity.h"

namespace {

// Returns the first failure found, checking in this order: a non-object, then a missing or
// mismatched class name, then a non-text identifier. A missing identifier passes.
core::Result<void> checkIntentArchive(const nlohmann::json& archive, const char* className) {
    if (!archive.is_object()) return intents::archiveError("an intent is not an object");
    const auto name = archive.find("class");
    if (name == archive.end() || !name->is_string() || name->get<std::string>() != className) {
        return intents::archiveError(std::string("the intent is not a ") + className);
    }
    const auto identifier = archive.find("identifier");
    if (identifier != archive.end() && !identifier->is_string()) {
        return intents::archiveError("the intent's identifier is not text");
    }
    return {};
}

}  // namespace

core::Result<std::shared_ptr<ConfigurationIntent>> ConfigurationIntent::fromArchive(const nlohmann::json& archive) {
    if (auto checked = checkIntentArchive(archive, archiveClassName); !checked) return checked.error();
    // Uses new rather than make_shared because the archive constructor is private.
    return std::shared_ptr<ConfigurationIntent>(new ConfigurationIntent(archive));
}

core::Result<std::shared_ptr<StartStartcueIntent>> StartStartcueIntent::fromArchive(const nlohmann::json& archive) {
    if (auto checked = checkIntentArchive(archive, archiveClassName); !checked) return checked.error();
    return std::shared_ptr<StartStartcueIntent>(new StartStartcueIntent(archive));
}

std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCode(long long rawValue) {
    // The bounds check comes before the cast, since casting 7 or -1 would give an enum value that
    // no case names.
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return static_cast<ConfigurationIntentResponseCode>(rawValue);
}

ConfigurationIntentResponse::ConfigurationIntentResponse(ConfigurationIntentResponseCode code,
                                                         std::shared_ptr<intents::UserActivity> userActivity) {
    code_ = code;
    setUserActivity(std::move(userActivity));
}

core::Result<std::shared_ptr<ConfigurationIntentResponse>> ConfigurationIntentResponse::fromArchive(
    const nlohmann::json& archive) {
    if (auto checked = checkArchive(archive, archiveClassName); !checked) return checked.error();
    auto response = std::make_shared<ConfigurationIntentResponse>();
    if (const auto code = archive.find("code"); code != archive.end()) {
        // A "code" that is present but not an integer in 0 to 6 fails the read. An absent one
        // leaves the code at unspecified.
        if (!response->setValueForKey("code", *code)) return intents::archiveError("the response's code is no code");
    }
    if (auto read = response->readUserActivity(archive); !read) return read.error();
    return response;
}

std::optional<nlohmann::json> ConfigurationIntentResponse::valueForKey(const std::string& key) const {
    if (key == "code") return nlohmann::json(static_cast<int>(code_));
    return std::nullopt;
}

bool ConfigurationIntentResponse::setValueForKey(const std::string& key, const nlohmann::json& value) {
    // Only "code" can be set. A float such as 4.0 is rejected by is_number_integer.
    if (key != "code" || !value.is_number_integer()) return false;
    const auto code = configurationIntentResponseCode(value.get<long long>());
    if (!code) return false;
    code_ = *code;
    return true;
}

void ConfigurationIntentResponse::encodeFields(nlohmann::json& archive) const {
    archive["code"] = static_cast<int>(code_);
}

void registerAppIntents() {
    intents::Intent::registerClass(ConfigurationIntent::archiveClassName, [](const nlohmann::json& archive) {
        auto intent = ConfigurationIntent::fromArchive(archive);
        if (!intent) return core::Result<std::shared_ptr<intents::Intent>>(intent.error());
        return core::Result<std::shared_ptr<intents::Intent>>(std::shared_ptr<intents::Intent>(*intent));
    });
    intents::Intent::registerClass(StartStartcueIntent::archiveClassName, [](const nlohmann::json& archive) {
        auto intent = StartStartcueIntent::fromArchive(archive);
        if (!intent) return core::Result<std::shared_ptr<intents::Intent>>(intent.error());
        return core::Result<std::shared_ptr<intents::Intent>>(std::shared_ptr<intents::Intent>(*intent));
    });
}
