#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace ui {
class ViewController;
}

namespace shell {

// Sharing a workout as a picture: the card to draw and the share sheet that offers it. The statistics
// subsystem installs its own cards; the built-in service draws a plain card and presents the platform's
// share sheet with its picture.
class ShareService {
public:
    virtual ~ShareService() = default;

    // A card of one workout (count, date text, duration text, optional streak text), sized 200 x 200, not
    // shown on screen; the caller owns it.
    virtual std::unique_ptr<QWidget> makeWorkoutCard(int pushUps, const QString& date, const QString& duration,
                                                     const std::optional<QString>& streak);
    // Renders `view`, presents the share sheet with the picture on `presenter` and logs "share".
    virtual void share(QWidget* view, ui::ViewController* presenter, QWidget* anchor);

    static std::shared_ptr<ShareService> shared();
    // Installs the service in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<ShareService> install(std::shared_ptr<ShareService> service);
};

}  // namespace shell
