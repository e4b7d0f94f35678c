// The start-workout handler, the real plug-in loaded as the assistant loads it, the phrases the assistant
// understands and the user activity it hands to the app.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AssistantFlow.h"
#include "HungCall.h"
#include "IntentHandler.h"
#include "PhraseMatcher.h"
#include "instance/Delivery.h"
#include "intents/IntentExtension.h"

namespace {

using intents::StartStartcueIntent;
using intents::StartStartcueIntentResponseCode;

// Requests that differ in every field the intent has: none set, a name with no goal, a name with a
// goal, a 5000-character name with a goal of 1e12, and an empty name with a goal of zero. The
// handler's answer must be the same for each.
std::vector<StartStartcueIntent> someRequests() {
    return {StartStartcueIntent(), StartStartcueIntent("push-ups", std::nullopt), StartStartcueIntent("yoga", 30.0),
            StartStartcueIntent(std::string(5000, 'x'), 1e12), StartStartcueIntent("", 0.0)};
}

// Runs the handler on each request and requires one answer, given before handleStartWorkout
// returns. Counting the answers catches a handler that answers twice, and one that keeps the
// completion to answer later.
void expectContinueInApp(intents::StartStartcueIntentHandling& handler) {
    for (const auto& request : someRequests()) {
        // Only the first 80 characters of the archived request go into the trace, so the
        // 5000-character name does not flood a failure message.
        SCOPED_TRACE(request.archive().dump().substr(0, 80));
        int answers = 0;
        std::shared_ptr<intents::StartStartcueIntentResponse> response;
        handler.handleStartWorkout(request, [&](auto answer) {
            ++answers;
            response = std::move(answer);
        });
        // At once, on the calling thread.
        ASSERT_EQ(answers, 1);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->code(), StartStartcueIntentResponseCode::continueInApp);
        // The code is checked a second time as the response stores it under the key "code":
        // continueInApp is held there as 2.
        EXPECT_EQ(response->valueForKey("code"), nlohmann::json(2));
        EXPECT_EQ(response->userActivity(), nullptr);
    }
}

TEST(StartcueHandler, AnswersContinueInAppWithNoActivityWhateverTheRequest) {
    startcue::IntentHandler handler;
    expectContinueInApp(handler);
}

TEST(StartcuePlugin, TheRealPluginHandlesStartWorkoutAndAnswersCodeTwo) {
    // The plug-in named by STARTCUE_PLUGIN must load; if it does not, the loader's description of
    // the error is printed.
    auto loaded = intents::loadExtension(STARTCUE_PLUGIN);
    ASSERT_TRUE(loaded) << loaded.error().localizedDescription;
    // The extension must declare exactly one intent, StartStartcueIntent.
    EXPECT_EQ(loaded.value()->extension().supportedIntents(), std::vector<std::string>{"StartStartcueIntent"});
    std::shared_ptr<intents::StartStartcueIntentHandling> handler =
        loaded.value()->extension().makeStartWorkoutHandler();
    ASSERT_NE(handler, nullptr);
    expectContinueInApp(*handler);
    // The same handler, asked through the assistant's own path with no time-out argument, must
    // also answer continueInApp.
    auto asked = assistant::askHandler(handler, std::make_shared<StartStartcueIntent>("push-ups", 20.0));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked.value()->code(), StartStartcueIntentResponseCode::continueInApp);

    // Loading the plug-in named by TALLYBOARD_PLUGIN must fail, with a message saying it is not an
    // assistant plug-in.
    const auto refused = intents::loadExtension(TALLYBOARD_PLUGIN);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription.find("is not an assistant plug-in"), std::string::npos);
}

// A handler that hangs until released, then reads the request and answers.
class HangingHandler final : public intents::StartStartcueIntentHandling {
public:
    explicit HangingHandler(std::shared_ptr<plimset::test::HungCall> call) : watch_(std::move(call)) {}
    void handleStartWorkout(
        const StartStartcueIntent& intent,
        std::function<void(std::shared_ptr<intents::StartStartcueIntentResponse>)> completion) override {
        // Blocks here until the test releases the HungCall, well after the assistant has given up
        // on this call.
        watch_.hang();
        (void)intent.archive();
        // Answers with no response at all, after the assistant has stopped waiting for one.
        completion(nullptr);
    }

private:
    plimset::test::HungCall::Watch watch_;
};

// The assistant gives up on a handler that hangs and ends its request: the handler and the request live on until
// the call ends, so it never runs on freed objects.
TEST(AssistantFlow, AHandlerThatHangsPastTheTimeOutOutlivesItsCall) {
    auto call = std::make_shared<plimset::test::HungCall>();
    std::shared_ptr<intents::StartStartcueIntentHandling> handler = std::make_shared<HangingHandler>(call);
    // A time-out of 0.0 makes the assistant give up while the handler is still blocked in hang().
    const auto asked = assistant::askHandler(handler, std::make_shared<StartStartcueIntent>("push-ups", 20.0), 0.0);
    ASSERT_FALSE(asked);
    EXPECT_NE(asked.error().localizedDescription.find("did not answer"), std::string::npos);
    // Drops the test's own reference to the handler. After this, whatever still keeps the handler
    // alive must come from the assistant's call.
    handler.reset();
    EXPECT_FALSE(call->releaseAndWake());
}

TEST(AssistantPhrases, StartingAPushUpWorkoutInAnyWordingAndNothingElse) {
    // The vocabulary gives three spellings. The cases show that "Push-Ups", "Push Up" and
    // "pushups" all yield the name "pushups", that "press-ups" yields "press ups", and that a
    // number in the phrase (50, 20) becomes goalValue.
    const assistant::PhraseMatcher matcher({"Push-Ups", "Liegestütze", "press-ups"});
    struct Case {
        const char* phrase;
        bool matches;
        std::optional<std::string> name;
        std::optional<double> goal;
    };
    const std::vector<Case> cases = {
        {"start a push-up workout", true, "pushups", std::nullopt},
        {"Start a Push Up workout!", true, "pushups", std::nullopt},
        {"begin pushups", true, "pushups", std::nullopt},
        {"start 50 push-ups", true, "pushups", 50.0},
        {"start a workout in Plimset", true, std::nullopt, std::nullopt},
        {"start a press-ups workout", true, "press ups", std::nullopt},
        {"start a workout", false, std::nullopt, std::nullopt},
        {"how many push-ups did I do", false, std::nullopt, std::nullopt},
        {"Hey Plimset, let's do 20 push-ups", true, "pushups", 20.0},
        {"", false, std::nullopt, std::nullopt},
        {"stop the push-up workout", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        const auto found = matcher.match(c.phrase);
        // This is an ASSERT, so a phrase that is wrongly matched or wrongly missed stops the case
        // before its fields are compared.
        ASSERT_EQ(found.has_value(), c.matches);
        if (!found) continue;
        EXPECT_EQ(found->intentClass, "StartStartcueIntent");
        EXPECT_EQ(found->workoutName, c.name);
        EXPECT_EQ(found->goalValue, c.goal);
    }
    // Every example it lists is understood, and none promises a goal that the app does not take.
    for (const auto& example : matcher.examples()) {
        const auto understood = matcher.match(example);
        ASSERT_TRUE(understood) << example;
        EXPECT_FALSE(understood->goalValue) << example;
    }
}

// What `--list` offers for the names the app teaches (the app's own list is the first case): each phrase once, no
// word twice in a row ("start a workout workout"), each one understood.
TEST(AssistantPhrases, TheListedExamplesReadWellForTheTaughtNames) {
    struct Case {
        std::vector<std::string> vocabulary;
        std::vector<std::string> expected;
    };
    // The vocabulary decides whether "start a workout" is offered. In the first case "workout" is
    // in the vocabulary, so it is listed, and not as "start a workout workout". In the second case
    // it is absent, and "Morning Workout" is listed as "start a morning workout".
    const std::vector<Case> cases = {
        {{"push up", "push-up", "pushup", "pushups", "workout"},
         {"start a push-up workout", "begin push-ups", "start a workout in Plimset", "start a workout"}},
        {{"Morning Workout", "press-ups", "press ups"},
         {"start a push-up workout", "begin push-ups", "start a workout in Plimset", "start a morning workout",
          "start a press ups workout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vocabulary.front());
        const assistant::PhraseMatcher matcher(c.vocabulary);
        const auto examples = matcher.examples();
        EXPECT_EQ(examples, c.expected);
        for (const auto& example : examples) {
            // Repeated words are checked on the normalised form, so a difference of case or hyphen
            // cannot hide a doubled word.
            const auto normalised = assistant::PhraseMatcher::normalise(example);
            std::istringstream words(normalised);
            std::string previous;
            // previous starts empty and takes each word after it has been compared, so only
            // neighbouring words are checked against each other.
            for (std::string word; words >> word; previous = word) EXPECT_NE(word, previous) << example;
            EXPECT_TRUE(matcher.match(example)) << example;
        }
    }
}

// What reaches the app: an activity carrying the intent, in a delivery the app's socket takes.
TEST(AssistantHandOver, TheActivityCarriesTheIntentAndFitsTheDelivery) {
    auto intent = std::make_shared<StartStartcueIntent>("push-ups", 50.0);
    auto response =
        std::make_shared<intents::StartStartcueIntentResponse>(StartStartcueIntentResponseCode::continueInApp, nullptr);
    // The activity's archive nests the intent under interaction.intent and keeps the intent's own
    // identifier.
    const auto activity = assistant::continuation(intent, response);
    EXPECT_EQ(activity.activityType(), "StartStartcueIntent");
    const auto archive = activity.archive();
    EXPECT_EQ(archive["interaction"]["intent"]["class"], "StartStartcueIntent");
    EXPECT_EQ(archive["interaction"]["intent"]["identifier"], intent->identifier());

    // The archived JSON, wrapped as a userActivity delivery, must pass check, and encoding then
    // decoding it must give back an equal delivery.
    const instance::Delivery delivery{instance::Delivery::Kind::userActivity, archive.dump()};
    ASSERT_TRUE(instance::check(delivery));
    const auto decoded = instance::decode(instance::encode(delivery));
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription;
    EXPECT_EQ(decoded.value(), delivery);

    struct Case {
        std::string value;
        const char* error;
    };
    // Each rejected value is paired with a piece of the error it must produce. The title of 3100
    // characters is chosen to pass the 3072 limit that the message names.
    const std::vector<Case> refused = {
        {"not json", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {"{\"title\": \"x\"}", "has no type"},
        {"{\"activityType\": \"a b\"}", "only letters"},
        {"{\"activityType\": \"a\", \"title\": \"" + std::string(3100, 'x') + "\"}", "longer than 3072"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.value.substr(0, 40));
        const auto checked = instance::check({instance::Delivery::Kind::userActivity, c.value});
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().localizedDescription.find(c.error), std::string::npos)
            << checked.error().localizedDescription;
    }
}

}  // namespace
