// Becoming active, links, user activities and quick actions (shell::AppActivation), the start-workout user
// activity and the assistant's set-up, and the widget's configuration intent types.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "RecordingAssistant.h"
#include "RecordingSpeechSynthesizer.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "intents/Assistant.h"
#include "intents/UserActivity.h"
#include "media/Recorder.h"
#include "model/ConfigurationIntent.h"
#include "model/Preferences.h"
#include "shell/AppActivation.h"
#include "shell/AppIconManager.h"
#include "shell/EmailPresenter.h"
#include "shell/LinkHandling.h"
#include "shell/UserActivity.h"
#include "ui/AlertController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

// The link handler's stand-in: answers `accepts` and logs each link.
class FakeLinks final : public shell::LinkHandling {
public:
    // FakeLinks keeps a reference to the fixture's log, so the log must outlive it. In the
    // fixture, `log` is declared before `links`, so it is built first.
    explicit FakeLinks(std::vector<std::string>& log) : log_(log) {}
    // The link is logged before the answer is returned, so a test sees that a link was tried even
    // when `accepts` is false and the handler declines it.
    bool handle(const QString& link) override {
        log_.push_back("link " + link.toStdString());
        return accepts;
    }
    // This is public and starts false, so every link is declined until a test sets it. The
    // continue-activity cases set it per case.
    bool accepts = false;

private:
    std::vector<std::string>& log_;
};

// Each test gets a visible key window with a root view controller, where feedback alerts can be
// presented. Sound is turned on with sound index 1 on the shared preferences, so a test that
// changes them starts from the same state next time.
class AppActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppIntents();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::ViewController>());
        window->makeKeyAndVisible();
        Preferences::shared().setBool(true, Preferences::PreferenceType::sound);
        Preferences::shared().setInteger(1, Preferences::PreferenceType::soundIndex);
    }
    // The window is dropped before the deferred deletes are flushed, so what it scheduled for
    // deletion is gone before the next test builds its own window.
    void TearDown() override {
        window.reset();
        ui::flushDeferredDeletes();
    }

    // An activation whose workout starts answer `starts` in turn (then false), logged as "openWorkout".
    shell::AppActivation make(std::vector<bool> starts = {}) {
        // The answers are used front first, and once they run out `openWorkout` answers false. For
        // example, {false, true} gives false on the first call, true on the second and false on
        // the third.
        startAnswers = std::move(starts);
        shell::AppActivation::Services services;
        services.openWorkout = [this] {
            log.push_back("openWorkout");
            if (startAnswers.empty()) return false;
            const bool answer = startAnswers.front();
            startAnswers.erase(startAnswers.begin());
            return answer;
        };
        // With `hasTop` false there is no top view controller, which is the "nothing on screen"
        // feedback case.
        services.topViewController = [this] { return hasTop ? window->rootViewController() : nullptr; };
        services.refreshBodyMeasurements = [this] { log.push_back("bodyMeasurements"); };
        services.synthesizer = [this] { return synthesizer; };
        services.workoutRunning = [this] { return workoutRunning; };
        services.refreshWorkouts = [this] { log.push_back("refreshWorkouts"); };
        // The main queue runs work only when `dispatch::drain` is called. A test therefore sees
        // work done at once apart from work handed to the utility queue.
        services.utilityQueue = dispatch::Queue::main();  // runs on drain, in order
        // The presenter is passed by address and is a fixture member, so an activation must not
        // outlive the fixture.
        services.emailPresenter = &email;
        // Quick-action types are checked against this identifier. "org.plimset.app.startWorkout"
        // is acted on, while "org.other.app.startWorkout" is declined.
        services.bundleIdentifier = "org.plimset.app";
        return shell::AppActivation(links, std::move(services));
    }

    // The interaction's second member is left null; only the intent is set.
    static std::shared_ptr<intents::Interaction> interactionWith(std::shared_ptr<intents::Intent> intent) {
        return std::make_shared<intents::Interaction>(intents::Interaction{std::move(intent), nullptr});
    }

    // Link attempts, workout starts and refreshes all go into this one vector, so their order
    // across services is checked together.
    std::vector<std::string> log;
    std::vector<bool> startAnswers;
    FakeLinks links{log};
    bool hasTop = true;
    bool workoutRunning = false;
    bool mailInstalled = true;
    std::vector<EmailPresenter::Mail> mails;
    // The first callback records each mail and reports it sent. The second reads `mailInstalled`
    // on every call, so a test can change it after the activation is built.
    EmailPresenter email{[this](const EmailPresenter::Mail& mail) {
                             mails.push_back(mail);
                             return true;
                         },
                         [this] { return mailInstalled; }};
    std::shared_ptr<media::Recorder> recorder = std::make_shared<media::Recorder>();
    // Speech goes to `recorder`, and `take()` both reads and empties it, which is how each case
    // starts with nothing recorded.
    std::shared_ptr<media::SpeechSynthesizer> synthesizer =
        std::make_shared<media::RecordingSpeechSynthesizer>(recorder);
    std::unique_ptr<ui::Window> window;
};

// A web page URL goes to the link handler first, and if it accepts, no start is asked. Otherwise
// `openWorkout` is asked once, and retried a single time only when the interaction carries the
// start intent. Tracing "no second retry": the answers {false, false, true} give two calls and
// false, and the third answer is never used.
TEST_F(AppActivationTest, ContinuingAnActivityTriesTheWebPageFirstAndRetriesTheStartIntentOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> webpage;
        bool linkAccepts;
        std::shared_ptr<intents::Intent> intent;
        std::vector<bool> starts;
        bool expected;
        std::vector<std::string> calls;
    };
    const auto startIntent = std::make_shared<StartStartcueIntent>();
    const auto otherIntent = std::make_shared<ConfigurationIntent>();
    const std::vector<Case> cases = {
        {"web page taken by the link handler",
         "https://plimset.org/x",
         true,
         nullptr,
         {},
         true,
         {"link https://plimset.org/x"}},
        {"web page declined, start succeeds",
         "https://other.example/x",
         false,
         nullptr,
         {true},
         true,
         {"link https://other.example/x", "openWorkout"}},
        {"web page declined, start fails",
         "https://other.example/x",
         false,
         nullptr,
         {false},
         false,
         {"link https://other.example/x", "openWorkout"}},
        {"web page wins over the start intent",
         "https://plimset.org/x",
         true,
         startIntent,
         {},
         true,
         {"link https://plimset.org/x"}},
        {"no interaction", std::nullopt, false, nullptr, {false, true}, false, {"openWorkout"}},
        {"another intent asks once", std::nullopt, false, otherIntent, {false, true}, false, {"openWorkout"}},
        {"start intent, first start works", std::nullopt, false, startIntent, {true}, true, {"openWorkout"}},
        {"start intent, one retry",
         std::nullopt,
         false,
         startIntent,
         {false, true},
         true,
         {"openWorkout", "openWorkout"}},
        {"start intent, no second retry",
         std::nullopt,
         false,
         startIntent,
         {false, false, true},
         false,
         {"openWorkout", "openWorkout"}},
    };
    // Each case clears the log, sets the link answer and builds a fresh activation, so no start
    // answers carry over from the case before.
    for (const Case& c : cases) {
        log.clear();
        links.accepts = c.linkAccepts;
        auto activation = make(c.starts);
        // The activity type plays no part here; the outcome comes only from the web page and the
        // interaction.
        intents::UserActivity activity("org.plimset.anything");
        activity.webpageURL = c.webpage;
        if (c.intent) activity.interaction = interactionWith(c.intent);
        EXPECT_EQ(activation.continueUserActivity(activity), c.expected) << c.name;
        EXPECT_EQ(log, c.calls) << c.name;
    }
}

// A quick action is acted on only when its type is the bundle identifier followed by a known
// suffix. In every case, including declined ones, the completion is called exactly once.
TEST_F(AppActivationTest, QuickActionsStartAWorkoutOrOfferFeedbackAndCompleteOnce) {
    struct Case {
        const char* name;
        std::string type;
        std::vector<bool> starts;
        bool hasTop;
        bool mailInstalled;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"start works", "org.plimset.app.startWorkout", {true}, true, true, true},
        {"start fails", "org.plimset.app.startWorkout", {false}, true, true, false},
        {"feedback by mail", "org.plimset.app.feedback", {}, true, true, true},
        {"feedback without mail", "org.plimset.app.feedback", {}, true, false, true},
        {"feedback with nothing on screen", "org.plimset.app.feedback", {}, false, true, false},
        {"another suffix", "org.plimset.app.openStats", {true}, true, true, false},
        {"another identifier", "org.other.app.startWorkout", {true}, true, true, false},
    };
    for (const Case& c : cases) {
        log.clear();
        mails.clear();
        hasTop = c.hasTop;
        mailInstalled = c.mailInstalled;
        auto activation = make(c.starts);
        std::vector<bool> completions;
        // Completions are collected in a vector rather than a flag, so a second call would show up
        // in the size check.
        activation.performActionForShortcutItem(c.type, [&](bool handled) { completions.push_back(handled); });
        ASSERT_EQ(completions.size(), 1u) << c.name;
        EXPECT_EQ(completions[0], c.expected) << c.name;
        // Only the start-workout type asks `openWorkout`. Feedback sends mail only with a top view
        // controller and mail installed.
        const bool asksStart = c.type == "org.plimset.app.startWorkout";
        EXPECT_EQ(log, asksStart ? std::vector<std::string>{"openWorkout"} : std::vector<std::string>{}) << c.name;
        const bool feedback = c.type == "org.plimset.app.feedback" && c.hasTop;
        EXPECT_EQ(mails.size(), feedback && c.mailInstalled ? 1u : 0u) << c.name;
        // Without mail, the fallback is an alert presented on the root view controller. In every
        // other case nothing may be presented.
        auto* alert = dynamic_cast<ui::AlertController*>(window->rootViewController()->presentedViewController());
        if (feedback && !c.mailInstalled) {
            ASSERT_NE(alert, nullptr) << c.name;
            EXPECT_EQ(alert->alertTitle().toStdString(), "Sorry, this device does not support sending mail.");
            EXPECT_EQ(alert->message().toStdString(),
                      "You can try to email support@plimset.org from another device, or try to send the email from "
                      "your mail program.");
            EXPECT_EQ(alert->actionTitles(), (QStringList{"Ok", "Open Mail"}));
            // The alert is dismissed and deletes are flushed, so the next case does not find it
            // still presented.
            window->rootViewController()->dismiss(false);
            ui::flushDeferredDeletes();
        } else {
            EXPECT_EQ(alert, nullptr) << c.name;
        }
    }
}

// `rfind(prefix, 0) == 0` checks that the body starts with two blank lines and then the version
// line. The sensor line only has to appear somewhere after a line break.
TEST_F(AppActivationTest, TheFeedbackMailGoesToTheSupportAddress) {
    auto activation = make();
    activation.performActionForShortcutItem("org.plimset.app.feedback", [](bool) {});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipient, "support@plimset.org");
    EXPECT_EQ(mails[0].subject, "Plimset Feedback");
    EXPECT_EQ(mails[0].body.rfind("\n\nApp version - ", 0), 0u);
    EXPECT_NE(mails[0].body.find("\nSensor "), std::string::npos);
}

// With sound on, only indexes 1, 7 and -1 warm up speech, and 0, 2, 3 and 4 do not. Each case also
// shows that refreshing the workout list happens at once, while body measurements wait for the
// utility queue.
TEST_F(AppActivationTest, BecomingActiveWarmsUpSpeechOnlyForTheSpokenCount) {
    const std::vector<std::pair<long long, bool>> cases = {{0, false}, {1, true}, {2, false}, {3, false},
                                                           {4, false}, {7, true}, {-1, true}};
    for (const auto& [index, speaks] : cases) {
        log.clear();
        // This empties what earlier cases spoke, so `spoken` holds only this case's speech.
        recorder->take();
        Preferences::shared().setInteger(index, Preferences::PreferenceType::soundIndex);
        auto activation = make();
        activation.didBecomeActive();
        // The list reload runs at once; the refresh waits for the utility queue.
        EXPECT_EQ(log, std::vector<std::string>{"refreshWorkouts"}) << index;
        dispatch::drain();
        EXPECT_EQ(log, (std::vector<std::string>{"refreshWorkouts", "bodyMeasurements"})) << index;
        const auto spoken = recorder->take();
        if (speaks) {
            // The warm-up is a single "preload" utterance spoken at volume 0.00, so it makes no
            // sound.
            EXPECT_EQ(spoken, std::vector<std::string>{"speak preload rate=0.50 volume=0.00 voice=default"}) << index;
        } else {
            EXPECT_TRUE(spoken.empty()) << index;
        }
    }
    // Sound off: nothing spoken whatever the index.
    Preferences::shared().setBool(false, Preferences::PreferenceType::sound);
    Preferences::shared().setInteger(1, Preferences::PreferenceType::soundIndex);
    make().refreshOnBecomeActive();
    EXPECT_TRUE(recorder->take().empty());
}

// While a workout runs, the workout list is not refreshed, but body measurements still are once
// the queue drains.
TEST_F(AppActivationTest, BecomingActiveDuringAWorkoutKeepsTheList) {
    workoutRunning = true;
    auto activation = make();
    activation.didBecomeActive();
    dispatch::drain();
    EXPECT_EQ(log, std::vector<std::string>{"bodyMeasurements"});
}

// `openUrl` returns the link handler's answer unchanged, and each URL is logged. The start answer
// given to `make` is never used, since no `openWorkout` appears.
TEST_F(AppActivationTest, OpeningAUrlIsTheLinkHandlersAnswer) {
    auto activation = make({true});
    links.accepts = false;
    EXPECT_FALSE(activation.openUrl(QStringLiteral("plimset://nowhere")));
    links.accepts = true;
    EXPECT_TRUE(activation.openUrl(QStringLiteral("plimset://start")));
    EXPECT_EQ(log, (std::vector<std::string>{"link plimset://nowhere", "link plimset://start"}));
}

// ---- The start-workout activity and the assistant

QImage decodePng(const QByteArray& data) {
    // If decoding fails the image stays null, so the size check below fails before any pixel is
    // read.
    QImage image;
    image.loadFromData(data, "PNG");
    return image;
}

// The thumbnail is a 180 by 180 PNG of the current theme's app icon with rounded corners. With the
// theme preference removed, the blue icon is used.
TEST(OpenGoalWorkoutActivity, CarriesEveryPropertyAndTheThemesIconAsThumbnail) {
    Preferences::shared().setString("purple", Preferences::PreferenceType::themeColor);
    // With no argument, both the activity type and the persistent identifier are
    // "org.plimset.openWorkoutActivity".
    const auto activity = UserActivity().makeOpenGoalWorkoutActivity();
    EXPECT_EQ(activity->activityType(), "org.plimset.openWorkoutActivity");
    EXPECT_EQ(activity->persistentIdentifier, "org.plimset.openWorkoutActivity");
    EXPECT_TRUE(activity->eligibleForPrediction);
    EXPECT_TRUE(activity->eligibleForSearch);
    EXPECT_EQ(activity->suggestedInvocationPhrase, "Time for push ups");
    EXPECT_EQ(activity->title, "Start a Push-Up Workout");
    ASSERT_TRUE(activity->contentAttributes);
    EXPECT_EQ(activity->contentAttributes->contentType, "public.item");
    EXPECT_EQ(activity->contentAttributes->contentDescription,
              "Looks like it is time for a push-up workout. Are we working out today?");
    ASSERT_TRUE(activity->contentAttributes->thumbnailData);
    const QImage purple = decodePng(*activity->contentAttributes->thumbnailData);
    ASSERT_EQ(purple.size(), QSize(180, 180));
    // Rounded at 180 / 5.7: the corner is clear, the edge's middle is the purple icon's.
    EXPECT_EQ(qAlpha(purple.pixel(1, 1)), 0);
    const QImage purpleIcon = *AppIconManager::iconImage(ColorTheme::purple, QSize(180, 180));
    // The icon is converted to the thumbnail's pixel format first, so the two `QRgb` values are
    // compared like with like.
    EXPECT_EQ(purple.pixel(90, 8), purpleIcon.convertToFormat(purple.format()).pixel(90, 8));

    Preferences::shared().removeValue(Preferences::PreferenceType::themeColor);
    // An explicit type given to `UserActivity` becomes the activity type.
    const auto blueActivity = UserActivity("org.plimset.other").makeOpenGoalWorkoutActivity();
    EXPECT_EQ(blueActivity->activityType(), "org.plimset.other");
    const QImage blue = decodePng(*blueActivity->contentAttributes->thumbnailData);
    const QImage blueIcon = *AppIconManager::iconImage(ColorTheme::blue, QSize(180, 180));
    EXPECT_EQ(blue.pixel(90, 8), blueIcon.convertToFormat(blue.format()).pixel(90, 8));
    // The two thumbnails differ at the same point, so the thumbnail follows the theme and is not
    // one fixed image.
    EXPECT_NE(blue.pixel(90, 8), purple.pixel(90, 8));
}

TEST(StartcueHandlerTest, AsksForPermissionAndTeachesTheFiveWordsEachTime) {
    const auto assistant = std::make_shared<intents::RecordingAssistant>();
    // `install` returns the assistant it replaces, which is put back before the checks so later
    // tests get the previous assistant.
    const auto previous = intents::Assistant::install(assistant);
    // Each call requests authorization and then sets the vocabulary again, so two calls record
    // both steps twice.
    StartcueHandler::requestSiriAuthorization();
    StartcueHandler::requestSiriAuthorization();
    intents::Assistant::install(previous);
    const std::string words = "setVocabularyStrings 200 push up|push-up|pushup|pushups|workout";
    EXPECT_EQ(assistant->calls(),
              (std::vector<std::string>{"requestAuthorization", words, "requestAuthorization", words}));
    EXPECT_EQ(assistant->vocabularyStrings(intents::VocabularyStringType::workoutActivityName),
              (std::vector<std::string>{"push up", "push-up", "pushup", "pushups", "workout"}));
}

// ---- The widget's configuration intent

TEST(ConfigurationIntentTypes, CodesZeroToSixAndArchiving) {
    // Raw codes 0 to 6 map to a code and convert back to the same number, while 7 and -1 give
    // none.
    registerAppIntents();
    for (long long raw = 0; raw <= 6; ++raw) {
        ASSERT_TRUE(configurationIntentResponseCode(raw)) << raw;
        EXPECT_EQ(static_cast<long long>(*configurationIntentResponseCode(raw)), raw);
    }
    EXPECT_FALSE(configurationIntentResponseCode(7));
    EXPECT_FALSE(configurationIntentResponseCode(-1));

    // A fresh response is `unspecified`, read through key-value coding as 0. `setValueForKey`
    // refuses an out-of-range code and an unknown key, and accepts 4 as `success`.
    ConfigurationIntentResponse fresh;
    EXPECT_EQ(fresh.code(), ConfigurationIntentResponseCode::unspecified);
    EXPECT_EQ(fresh.valueForKey("code"), nlohmann::json(0));
    EXPECT_FALSE(fresh.setValueForKey("code", 7));
    EXPECT_FALSE(fresh.setValueForKey("colour", 1));
    EXPECT_TRUE(fresh.setValueForKey("code", 4));
    EXPECT_EQ(fresh.code(), ConfigurationIntentResponseCode::success);

    auto activity = std::make_shared<intents::UserActivity>("org.plimset.widget");
    const ConfigurationIntentResponse response(ConfigurationIntentResponseCode::failureRequiringAppLaunch, activity);
    // The archive goes through JSON text and back, so the round trip covers what a dump and parse
    // keep, including the user activity's type.
    auto read = ConfigurationIntentResponse::fromArchive(nlohmann::json::parse(response.archive().dump()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)->code(), ConfigurationIntentResponseCode::failureRequiringAppLaunch);
    ASSERT_TRUE((*read)->userActivity());
    EXPECT_EQ((*read)->userActivity()->activityType(), "org.plimset.widget");

    // Changing the archived code to one outside 0 to 6, or the class name, makes `fromArchive`
    // fail.
    auto badCode = response.archive();
    badCode["code"] = 9;
    EXPECT_FALSE(ConfigurationIntentResponse::fromArchive(badCode).ok());
    auto otherClass = response.archive();
    otherClass["class"] = "OtherResponse";
    EXPECT_FALSE(ConfigurationIntentResponse::fromArchive(otherClass).ok());

    const ConfigurationIntent intent;
    // Unarchiving through the base `Intent` gives back a `ConfigurationIntent` with the same
    // identifier.
    auto unarchived = intents::Intent::unarchive(intent.archive());
    ASSERT_TRUE(unarchived.ok());
    EXPECT_NE(dynamic_cast<ConfigurationIntent*>(unarchived->get()), nullptr);
    EXPECT_EQ((*unarchived)->identifier(), intent.identifier());
}

}  // namespace
