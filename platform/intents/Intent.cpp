/*
 * Archives intents and responses as JSON objects and rebuilds intents through a process-wide
 * registry that maps each class name to a factory. unarchive checks the shared fields, looks the
 * class up and hands the whole archive to its factory. The factory builds the subclass, using the
 * protected archive constructor for the identifier. Subclasses rebuild responses with checkArchive
 * and readUserActivity.
 */
#include "intents/Intent.h"

#include <QUuid>
#include <map>
#include <mutex>

#include "intents/UserActivity.h"

namespace intents {
namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Intent::Factory>& registry() {
    static std::map<std::string, Intent::Factory> factories;
    return factories;
}

}  // namespace

core::Error archiveError(const std::string& what) {
    return core::Error::make("intents.archive", 1, "The archive cannot be read: " + what);
}

Intent::Intent() : identifier_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {}

// Delegating to Intent() first gives a fresh identifier, which is kept when the archive has no
// text identifier.
Intent::Intent(const nlohmann::json& archive) : Intent() {
    const auto it = archive.find("identifier");
    if (it != archive.end() && it->is_string()) identifier_ = it->get<std::string>();
}

nlohmann::json Intent::archive() const {
    nlohmann::json archive = {{"class", className()}, {"identifier", identifier_}};
    encodeParameters(archive);
    return archive;
}

void Intent::registerClass(const std::string& className, Factory factory) {
    std::lock_guard lock(registryMutex());
    // Registering a name again replaces its earlier factory.
    registry()[className] = std::move(factory);
}

core::Result<std::shared_ptr<Intent>> Intent::unarchive(const nlohmann::json& archive) {
    if (!archive.is_object()) return archiveError("an intent is not an object");
    const auto name = archive.find("class");
    if (name == archive.end() || !name->is_string()) return archiveError("the intent names no class");
    const auto identifier = archive.find("identifier");
    // A missing identifier is allowed; the intent then gets a new one.
    if (identifier != archive.end() && !identifier->is_string()) {
        return archiveError("the intent's identifier is not text");
    }
    Factory factory;
    {
        std::lock_guard lock(registryMutex());
        const auto it = registry().find(name->get<std::string>());
        if (it == registry().end()) return archiveError("unknown intent class " + name->get<std::string>());
        // The factory is copied out so it runs after the lock is released. A factory that
        // registers classes would otherwise deadlock on the non-recursive mutex.
        factory = it->second;
    }
    return factory(archive);
}

nlohmann::json IntentResponse::archive() const {
    nlohmann::json archive = {{"class", className()},
                              {"userActivity", userActivity_ ? userActivity_->archive() : nlohmann::json(nullptr)}};
    encodeFields(archive);
    return archive;
}

core::Result<void> IntentResponse::checkArchive(const nlohmann::json& archive, const std::string& className) {
    if (!archive.is_object()) return archiveError("a response is not an object");
    const auto name = archive.find("class");
    if (name == archive.end() || !name->is_string() || name->get<std::string>() != className) {
        return archiveError("the response is not a " + className);
    }
    return {};
}

core::Result<void> IntentResponse::readUserActivity(const nlohmann::json& archive) {
    const auto it = archive.find("userActivity");
    // A missing or null userActivity clears any activity already set, which matches the null that
    // archive() writes when there is none.
    if (it == archive.end() || it->is_null()) {
        userActivity_.reset();
        return {};
    }
    auto activity = UserActivity::unarchive(*it);
    // When the activity is malformed, the earlier activity is left unchanged.
    if (!activity) return activity.error();
    userActivity_ = std::make_shared<UserActivity>(std::move(*activity));
    return {};
}

}  // namespace intents
