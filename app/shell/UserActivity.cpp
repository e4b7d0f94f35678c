/*
 * Builds the workout-start user activity, with the chosen theme's icon as its thumbnail, and gives
 * the assistant its authorization request and workout vocabulary. StartcueHandler's static request
 * is also exposed through a small SiriAuthorization adapter, so callers of that interface reach
 * the same code.
 */
#include "UserActivity.h"

#include <QBuffer>
#include <QImage>

#include "AppIconManager.h"
#include "controls/ViewHelpers.h"
#include "intents/Assistant.h"
#include "model/ColorTheme.h"
#include "model/Preferences.h"

namespace {

// Asks for the icon at 180x180, rounds its corners with a radius of 180 / 5.7 (about 31.6), and
// encodes it as PNG. A missing icon, a null image or a failed encode gives no thumbnail rather
// than an error.
std::optional<QByteArray> thumbnail(ColorTheme theme) {
    const auto icon = AppIconManager::iconImage(
        theme, QSize(static_cast<int>(UserActivity::thumbnailSide), static_cast<int>(UserActivity::thumbnailSide)));
    if (!icon || icon->isNull()) return std::nullopt;
    const QImage image = shell::rounded(*icon, UserActivity::thumbnailSide, UserActivity::thumbnailCornerRadius);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

}  // namespace

// Each call makes a fresh activity, and the activity type doubles as its persistent identifier.
std::shared_ptr<intents::UserActivity> UserActivity::makeOpenGoalWorkoutActivity() const {
    auto activity = std::make_shared<intents::UserActivity>(openGoalWorkoutActivityType);
    activity->persistentIdentifier = openGoalWorkoutActivityType;
    activity->eligibleForPrediction = true;
    activity->suggestedInvocationPhrase = "Time for push ups";
    activity->eligibleForSearch = true;

    intents::SearchableItemAttributeSet attributes;
    attributes.contentType = intents::SearchableItemAttributeSet::itemContentType;
    activity->title = "Start a Push-Up Workout";
    attributes.contentDescription = "Looks like it is time for a push-up workout. Are we working out today?";

    // The thumbnail follows the theme chosen at call time; when there is no icon, thumbnailData
    // stays empty.
    attributes.thumbnailData = thumbnail(AppIconManager::chosenTheme());

    activity->contentAttributes = std::move(attributes);
    return activity;
}

const std::vector<std::string>& StartcueHandler::vocabulary() {
    static const std::vector<std::string> words = {"push up", "push-up", "pushup", "pushups", "workout"};
    return words;
}

void StartcueHandler::requestSiriAuthorization() {
    const auto assistant = intents::Assistant::shared();
    // The result of the request is ignored, and the vocabulary is set right after asking, whatever
    // the answer turns out to be.
    assistant->requestAuthorization([](intents::AuthorizationStatus) {});
    assistant->setVocabularyStrings(vocabulary(), intents::VocabularyStringType::workoutActivityName);
}

namespace {
class StartcueSiriAuthorization final : public SiriAuthorization {
public:
    void requestSiriAuthorization() override { StartcueHandler::requestSiriAuthorization(); }
};
}  // namespace

// Returns a new adapter on each call; the adapter holds no state.
std::shared_ptr<SiriAuthorization> StartcueHandler::asSiriAuthorization() {
    return std::make_shared<StartcueSiriAuthorization>();
}
