#pragma once

#include <QByteArray>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/Result.h"
#include "intents/Intent.h"

namespace intents {

// What a searchable activity shows in search: its content type, a description and a thumbnail (PNG data).
struct SearchableItemAttributeSet {
    static constexpr const char* itemContentType = "public.item";

    std::string contentType = itemContentType;
    std::string contentDescription;
    std::optional<QByteArray> thumbnailData;
};

// Something the person does in the app that the system may learn, suggest and hand back later: a type, the
// texts shown, eligibility for prediction and search, an optional web page and the interaction (intent) it
// carries. Archived as JSON (the thumbnail as base64).
class UserActivity {
public:
    explicit UserActivity(std::string activityType) : activityType_(std::move(activityType)) {}

    const std::string& activityType() const { return activityType_; }

    std::optional<std::string> persistentIdentifier;
    std::string title;
    std::optional<std::string> suggestedInvocationPhrase;
    bool eligibleForPrediction = false;
    bool eligibleForSearch = false;
    std::optional<SearchableItemAttributeSet> contentAttributes;
    // The web page the activity continues, as URL text.
    std::optional<std::string> webpageURL;
    std::shared_ptr<Interaction> interaction;

    // Hands the activity to the assistant as the one the person is doing now.
    void becomeCurrent() const;

    nlohmann::json archive() const;
    static core::Result<UserActivity> unarchive(const nlohmann::json& archive);

private:
    std::string activityType_;
};

}  // namespace intents
