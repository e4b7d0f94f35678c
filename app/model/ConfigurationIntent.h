#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/Result.h"
#include "intents/Intent.h"

// The home-screen widget's configuration intent: no parameters. The app and the widget plug-in share it; each
// timeline entry of the widget keeps one.
class ConfigurationIntent : public intents::Intent {
public:
    static constexpr const char* archiveClassName = "ConfigurationIntent";

    ConfigurationIntent() = default;
    // From an archive of this class; an error for anything else.
    static core::Result<std::shared_ptr<ConfigurationIntent>> fromArchive(const nlohmann::json& archive);

    std::string className() const override { return archiveClassName; }

private:
    explicit ConfigurationIntent(const nlohmann::json& archive) : intents::Intent(archive) {}
};

// The seven codes of a custom intent's response; raw values 0 to 6.
enum class ConfigurationIntentResponseCode {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

// The code of a raw value; none outside 0 to 6.
std::optional<ConfigurationIntentResponseCode> configurationIntentResponseCode(long long rawValue);

class ConfigurationIntentResponse : public intents::IntentResponse {
public:
    static constexpr const char* archiveClassName = "ConfigurationIntentResponse";

    ConfigurationIntentResponse() = default;
    // Sets the code, then the user activity.
    ConfigurationIntentResponse(ConfigurationIntentResponseCode code,
                                std::shared_ptr<intents::UserActivity> userActivity);
    // From an archive of this class (the code is `unspecified` until the archive is read); an error for an
    // archive of another class, a code that is no code or a malformed user activity.
    static core::Result<std::shared_ptr<ConfigurationIntentResponse>> fromArchive(const nlohmann::json& archive);

    std::string className() const override { return archiveClassName; }

    ConfigurationIntentResponseCode code() const { return code_; }
    void setCode(ConfigurationIntentResponseCode code) { code_ = code; }

    // "code": the raw value.
    std::optional<nlohmann::json> valueForKey(const std::string& key) const override;
    bool setValueForKey(const std::string& key, const nlohmann::json& value) override;

protected:
    void encodeFields(nlohmann::json& archive) const override;

private:
    ConfigurationIntentResponseCode code_ = ConfigurationIntentResponseCode::unspecified;
};

// How the handler of the configuration intent answers; nothing in the app adopts it.
class ConfigurationIntentHandling {
public:
    virtual ~ConfigurationIntentHandling() = default;
    virtual void handleConfiguration(const ConfigurationIntent& intent,
                                     std::function<void(std::shared_ptr<ConfigurationIntentResponse>)> completion) = 0;
    virtual void confirmConfiguration(const ConfigurationIntent& /*intent*/,
                                      std::function<void(std::shared_ptr<ConfigurationIntentResponse>)> completion) {
        completion(std::make_shared<ConfigurationIntentResponse>(ConfigurationIntentResponseCode::ready, nullptr));
    }
};

// The start-workout intent that the voice-assistant plug-in hands to the app. No parameters.
class StartStartcueIntent : public intents::Intent {
public:
    static constexpr const char* archiveClassName = "StartStartcueIntent";

    StartStartcueIntent() = default;
    static core::Result<std::shared_ptr<StartStartcueIntent>> fromArchive(const nlohmann::json& archive);

    std::string className() const override { return archiveClassName; }

private:
    explicit StartStartcueIntent(const nlohmann::json& archive) : intents::Intent(archive) {}
};

// Lets `intents::Intent::unarchive` make both intents above; called once by the program (any number of times
// is harmless).
void registerAppIntents();
