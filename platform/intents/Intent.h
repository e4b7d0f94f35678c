#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/Result.h"

namespace intents {

class UserActivity;

// A request the assistant hands to the app or its plug-ins. Subclasses name their class for the archive and
// add their parameters. Archived as a JSON object: {"class": ..., "identifier": ..., parameters...}.
class Intent {
public:
    Intent();
    virtual ~Intent() = default;

    // The archive's class name.
    virtual std::string className() const = 0;
    const std::string& identifier() const { return identifier_; }

    nlohmann::json archive() const;

    // A registered intent class made from its archive; an error for an unknown class or a malformed archive.
    static core::Result<std::shared_ptr<Intent>> unarchive(const nlohmann::json& archive);
    // Makes an intent of `className` from an archive (checked to be an object of that class).
    using Factory = std::function<core::Result<std::shared_ptr<Intent>>(const nlohmann::json& archive)>;
    static void registerClass(const std::string& className, Factory factory);

protected:
    // Reads what the base class keeps (the identifier) from a checked archive.
    explicit Intent(const nlohmann::json& archive);
    virtual void encodeParameters(nlohmann::json& /*archive*/) const {}

private:
    std::string identifier_;
};

// The answer to an intent: a code (each intent's response defines its codes) and the user activity that
// continues it in the app. Archived as {"class": ..., "code": ..., "userActivity": ... or null}.
class IntentResponse {
public:
    IntentResponse() = default;
    virtual ~IntentResponse() = default;

    virtual std::string className() const = 0;

    const std::shared_ptr<UserActivity>& userActivity() const { return userActivity_; }
    void setUserActivity(std::shared_ptr<UserActivity> activity) { userActivity_ = std::move(activity); }

    // Key-value access to the response's fields ("code"); none for an unknown key.
    virtual std::optional<nlohmann::json> valueForKey(const std::string& key) const = 0;
    // False (and nothing changed) for an unknown key or a value of the wrong kind.
    virtual bool setValueForKey(const std::string& key, const nlohmann::json& value) = 0;

    nlohmann::json archive() const;

protected:
    // The archive's fields: the object checked to be of `className`, the user activity read. The code is the
    // subclass's to read.
    static core::Result<void> checkArchive(const nlohmann::json& archive, const std::string& className);
    core::Result<void> readUserActivity(const nlohmann::json& archive);
    virtual void encodeFields(nlohmann::json& archive) const = 0;

private:
    std::shared_ptr<UserActivity> userActivity_;
};

// An intent with the response it got, as donated to or handed over by the assistant.
struct Interaction {
    std::shared_ptr<Intent> intent;
    std::shared_ptr<IntentResponse> response;
};

// The error of an archive that cannot be read.
core::Error archiveError(const std::string& what);

}  // namespace intents
