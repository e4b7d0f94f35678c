/*
 * Tests that a user activity survives a JSON archive round trip, including a custom intent rebuilt
 * by class name through the intent registry, that archives out of shape are refused, and that
 * FolderAssistant keeps its authorization, vocabulary and current activity as JSON files in its
 * folder. Reading an intent back needs its class registered, so each archive test calls
 * registerSample before unarchiving.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "intents/Assistant.h"
#include "intents/Intent.h"
#include "intents/UserActivity.h"

namespace {

// An intent with one parameter, registered under its class name for the archive.
class SampleIntent : public intents::Intent {
public:
    SampleIntent() = default;
    // The base class is built from the same archive; count defaults to 0 when the key is missing.
    explicit SampleIntent(const nlohmann::json& archive) : intents::Intent(archive) {
        count = archive.value("count", 0);
    }
    // The name written into the archive; it must match the key given to registerClass, or reading
    // fails as an unknown intent class.
    std::string className() const override { return "SampleIntent"; }
    int count = 0;

protected:
    // Adds this class's fields when archiving; the constructor above reads the same key back.
    void encodeParameters(nlohmann::json& archive) const override { archive["count"] = count; }
};

void registerSample() {
    // Maps the class name to a factory that rebuilds the intent from its archive.
    intents::Intent::registerClass("SampleIntent", [](const nlohmann::json& archive) {
        return core::Result<std::shared_ptr<intents::Intent>>(std::make_shared<SampleIntent>(archive));
    });
}

// Sets every property, so the round-trip test catches any field the archive drops.
intents::UserActivity fullActivity() {
    intents::UserActivity activity("org.plimset.sample");
    activity.persistentIdentifier = "org.plimset.sample";
    activity.title = "Start";
    activity.suggestedInvocationPhrase = "Go";
    activity.eligibleForPrediction = true;
    activity.eligibleForSearch = true;
    activity.webpageURL = "https://plimset.org/a";
    intents::SearchableItemAttributeSet set;
    set.contentDescription = "Described";
    // The explicit length of 6 keeps the embedded zero byte, which construction from a plain C
    // string would cut off.
    set.thumbnailData = QByteArray("\x89PNG\0\x01", 6);
    activity.contentAttributes = set;
    auto intent = std::make_shared<SampleIntent>();
    intent->count = 3;
    activity.interaction = std::make_shared<intents::Interaction>(intents::Interaction{intent, nullptr});
    return activity;
}

TEST(UserActivityArchive, KeepsEveryPropertyThroughJson) {
    registerSample();
    const auto original = fullActivity();
    // Goes through dumped text and a fresh parse, not only a json value, so the archive has to
    // survive serialization as well.
    const auto text = original.archive().dump();
    auto read = intents::UserActivity::unarchive(nlohmann::json::parse(text));
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    EXPECT_EQ(read->activityType(), "org.plimset.sample");
    EXPECT_EQ(read->persistentIdentifier, "org.plimset.sample");
    EXPECT_EQ(read->title, "Start");
    EXPECT_EQ(read->suggestedInvocationPhrase, "Go");
    EXPECT_TRUE(read->eligibleForPrediction);
    EXPECT_TRUE(read->eligibleForSearch);
    EXPECT_EQ(read->webpageURL, "https://plimset.org/a");
    ASSERT_TRUE(read->contentAttributes);
    // contentType was never set, so this checks the default that comes back from the archive.
    EXPECT_EQ(read->contentAttributes->contentType, "public.item");
    EXPECT_EQ(read->contentAttributes->contentDescription, "Described");
    EXPECT_EQ(read->contentAttributes->thumbnailData, QByteArray("\x89PNG\0\x01", 6));
    ASSERT_TRUE(read->interaction && read->interaction->intent);
    auto* intent = dynamic_cast<SampleIntent*>(read->interaction->intent.get());
    ASSERT_NE(intent, nullptr);
    EXPECT_EQ(intent->count, 3);
    // The intent's identifier is carried through the archive instead of being made anew.
    EXPECT_EQ(intent->identifier(), original.interaction->intent->identifier());
}

TEST(UserActivityArchive, RefusesArchivesOutOfShape) {
    registerSample();
    // Each archive breaks one rule: not an object, a missing or empty activityType, a field of the
    // wrong JSON type, thumbnail text that is not base64, an unregistered intent class, or an
    // interaction with no intent.
    const std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"not an object", nlohmann::json::array()},
        {"no type", {{"title", "x"}}},
        {"empty type", {{"activityType", ""}}},
        {"title a number", {{"activityType", "a"}, {"title", 3}}},
        {"flag as text", {{"activityType", "a"}, {"eligibleForSearch", "yes"}}},
        {"thumbnail not base64", {{"activityType", "a"}, {"contentAttributes", {{"thumbnailData", "@@@"}}}}},
        {"unknown intent class", {{"activityType", "a"}, {"interaction", {{"intent", {{"class", "Nope"}}}}}}},
        {"interaction without intent", {{"activityType", "a"}, {"interaction", nlohmann::json::object()}}},
    };
    for (const auto& [name, archive] : cases) {
        EXPECT_FALSE(intents::UserActivity::unarchive(archive).ok()) << name;
    }
}

class FolderAssistantTest : public ::testing::Test {
protected:
    plimset::test::TemporaryFolder folder{"plimset-assistant"};
};

TEST_F(FolderAssistantTest, AsksOnceAndKeepsTheDecisionInItsFolder) {
    intents::FolderAssistant assistant(folder.path());
    EXPECT_EQ(assistant.authorizationStatus(), intents::AuthorizationStatus::notDetermined);
    std::vector<intents::AuthorizationStatus> answers;
    // With no decision on file the request is granted, and the answer arrives through a queued
    // callback, hence the drain.
    assistant.requestAuthorization([&](intents::AuthorizationStatus status) { answers.push_back(status); });
    dispatch::drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], intents::AuthorizationStatus::authorized);

    // A decision kept as "denied" (the person changed it) is what later requests answer, in a later run too.
    std::ofstream(folder.path() / "authorization.json") << R"({"status": "denied"})";
    // A new assistant on the same folder reads the kept decision, so its request answers denied
    // instead of granting.
    intents::FolderAssistant later(folder.path());
    later.requestAuthorization([&](intents::AuthorizationStatus status) { answers.push_back(status); });
    dispatch::drain();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], intents::AuthorizationStatus::denied);
    EXPECT_EQ(later.authorizationStatus(), intents::AuthorizationStatus::denied);
}

TEST_F(FolderAssistantTest, VocabularyIsReplacedWholeAndActivityRecorded) {
    intents::FolderAssistant assistant(folder.path());
    const auto type = intents::VocabularyStringType::workoutActivityName;
    // The second call replaces the whole list rather than adding to it, and a fresh assistant on
    // the folder reads back only "c" and "d".
    assistant.setVocabularyStrings({"a", "b", "a"}, type);
    assistant.setVocabularyStrings({"c", "d"}, type);
    EXPECT_EQ(intents::FolderAssistant(folder.path()).vocabularyStrings(type), (std::vector<std::string>{"c", "d"}));

    assistant.becomeCurrent(fullActivity());
    std::ifstream in(folder.path() / "current-activity.json");
    // Parsing with exceptions off gives a discarded value on bad input, so is_object fails instead
    // of the test throwing.
    const auto recorded = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(recorded.is_object());
    EXPECT_EQ(recorded["activity"]["activityType"], "org.plimset.sample");
    EXPECT_TRUE(recorded["madeCurrentAt"].is_number());
}

TEST_F(FolderAssistantTest, AnUnreadableFileCountsAsEmpty) {
    // Malformed JSON and valid JSON of the wrong shape are both read as if no file were there: no
    // vocabulary and notDetermined.
    std::ofstream(folder.path() / "vocabulary.json") << "{ not json";
    std::ofstream(folder.path() / "authorization.json") << "[1,2]";
    intents::FolderAssistant assistant(folder.path());
    EXPECT_TRUE(assistant.vocabularyStrings(intents::VocabularyStringType::workoutActivityName).empty());
    EXPECT_EQ(assistant.authorizationStatus(), intents::AuthorizationStatus::notDetermined);
}

}  // namespace
