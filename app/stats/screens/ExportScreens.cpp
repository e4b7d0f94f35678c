/*
 * Registers the export screen's factory, a nib that makes the share card view, and a share service
 * that builds workout cards from that view. The factory gives each new controller the shared
 * preferences, workout context and share service, with an empty export folder so the controller
 * picks its default.
 */
#include "stats/screens/ExportScreens.h"

#include "controls/ShareService.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"
#include "shell/Registry.h"
#include "stats/screens/ExportTableViewController.h"
#include "stats/screens/ShareView.h"
#include "ui/Nib.h"

namespace stats {

namespace {

// Workout cards are share cards.
class CardShareService final : public shell::ShareService {
public:
    // Loads a ShareView from its nib, fixes it to a kSize square and fills it with the workout's
    // figures. An absent streak is passed on as it is.
    std::unique_ptr<QWidget> makeWorkoutCard(int pushUps, const QString& date, const QString& duration,
                                             const std::optional<QString>& streak) override {
        auto card = ShareView::loadFromNib();
        card->setFixedSize(ShareView::kSize, ShareView::kSize);
        card->configure(pushUps, date, duration, streak);
        return card;
    }
};

}  // namespace

void registerExportScreens(shell::Registry& registry) {
    registry.registerScreen<ExportTableViewController>("ExportTableViewController", [] {
        return std::make_unique<ExportTableViewController>(ExportTableViewController::Dependencies{
            Preferences::shared(), WorkoutContext::shared(), shell::ShareService::shared(), {}});
    });
    // The nib yields one new ShareView and ignores its QObject argument.
    ui::Nib::registerNib(QStringLiteral("ShareView"), [](QObject*) {
        std::vector<std::unique_ptr<QObject>> objects;
        objects.push_back(std::make_unique<ShareView>());
        return objects;
    });
    // The screen factory reads ShareService::shared() only when it makes a screen, not when it is
    // registered here.
    shell::ShareService::install(std::make_shared<CardShareService>());
}

}  // namespace stats
