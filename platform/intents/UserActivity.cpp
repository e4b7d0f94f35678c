/*
 * Converts a UserActivity to and from JSON, and hands it to the assistant as the current activity.
 * archive writes every field and always includes every key. An absent optional text, absent
 * content attributes or an absent interaction is written as JSON null, and the thumbnail is
 * written as base64 text. unarchive reads the same shape back. It accepts missing or null optional
 * fields but fails on any field of the wrong JSON kind. For an interaction, only its intent is
 * carried through the archive, using Intent's own archive and unarchive.
 */
#include "intents/UserActivity.h"

#include "intents/Assistant.h"

namespace intents {
namespace {

// Absent text is written as JSON null so that the key stays present in the archive.
nlohmann::json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The text under `key`: none when absent or null; false when it holds anything else.
bool readOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// A missing key leaves `out` at its prior value, which is the field's default. Unlike
// readOptionalText, a JSON null is not accepted here and counts as the wrong kind.
bool readBool(const nlohmann::json& object, const char* key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

void UserActivity::becomeCurrent() const { Assistant::shared()->becomeCurrent(*this); }

nlohmann::json UserActivity::archive() const {
    nlohmann::json archive = {{"activityType", activityType_},
                              {"persistentIdentifier", optionalText(persistentIdentifier)},
                              {"title", title},
                              {"suggestedInvocationPhrase", optionalText(suggestedInvocationPhrase)},
                              {"eligibleForPrediction", eligibleForPrediction},
                              {"eligibleForSearch", eligibleForSearch},
                              {"webpageURL", optionalText(webpageURL)}};
    if (contentAttributes) {
        const auto& set = *contentAttributes;
        archive["contentAttributes"] = {
            {"contentType", set.contentType},
            {"contentDescription", set.contentDescription},
            {"thumbnailData", set.thumbnailData ? nlohmann::json(set.thumbnailData->toBase64().toStdString())
                                                : nlohmann::json(nullptr)}};
    } else {
        archive["contentAttributes"] = nullptr;
    }
    // An interaction without an intent is archived as null, exactly like no interaction at all.
    archive["interaction"] = interaction && interaction->intent
                                 ? nlohmann::json{{"intent", interaction->intent->archive()}}
                                 : nlohmann::json(nullptr);
    return archive;
}

core::Result<UserActivity> UserActivity::unarchive(const nlohmann::json& archive) {
    if (!archive.is_object()) return archiveError("a user activity is not an object");
    const auto type = archive.find("activityType");
    // An empty type is rejected as well as a missing or non-string one.
    if (type == archive.end() || !type->is_string() || type->get<std::string>().empty()) {
        return archiveError("the user activity has no type");
    }
    UserActivity activity(type->get<std::string>());
    // The title is read into an optional because the field itself is a plain string; a missing or
    // null title becomes "".
    std::optional<std::string> title;
    // The reads stop at the first field of the wrong kind. Fields already written into `activity`
    // are discarded along with it when the error is returned.
    if (!readOptionalText(archive, "persistentIdentifier", activity.persistentIdentifier) ||
        !readOptionalText(archive, "title", title) ||
        !readOptionalText(archive, "suggestedInvocationPhrase", activity.suggestedInvocationPhrase) ||
        !readOptionalText(archive, "webpageURL", activity.webpageURL) ||
        !readBool(archive, "eligibleForPrediction", activity.eligibleForPrediction) ||
        !readBool(archive, "eligibleForSearch", activity.eligibleForSearch)) {
        return archiveError("a field of the user activity has the wrong kind");
    }
    activity.title = title.value_or("");
    if (const auto set = archive.find("contentAttributes"); set != archive.end() && !set->is_null()) {
        if (!set->is_object()) return archiveError("the content attributes are not an object");
        SearchableItemAttributeSet attributes;
        std::optional<std::string> contentType, description, thumbnail;
        if (!readOptionalText(*set, "contentType", contentType) ||
            !readOptionalText(*set, "contentDescription", description) ||
            !readOptionalText(*set, "thumbnailData", thumbnail)) {
            return archiveError("a content attribute has the wrong kind");
        }
        // A missing content type keeps the struct's default, itemContentType, rather than becoming
        // empty.
        if (contentType) attributes.contentType = *contentType;
        attributes.contentDescription = description.value_or("");
        if (thumbnail) {
            // AbortOnBase64DecodingErrors makes any invalid character fail the whole unarchive
            // instead of being skipped.
            auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*thumbnail),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return archiveError("the thumbnail is not base64");
            attributes.thumbnailData = *decoded;
        }
        activity.contentAttributes = std::move(attributes);
    }
    if (const auto it = archive.find("interaction"); it != archive.end() && !it->is_null()) {
        if (!it->is_object() || !it->contains("intent")) return archiveError("the interaction carries no intent");
        auto intent = Intent::unarchive((*it)["intent"]);
        if (!intent) return intent.error();
        // Only the intent is restored; the Interaction's second member is left null.
        activity.interaction = std::make_shared<Interaction>(Interaction{std::move(*intent), nullptr});
    }
    return activity;
}

}  // namespace intents
