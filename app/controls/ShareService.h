#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    // Presents the share sheet with a text on `presenter` and logs "exportData".
    virtual void exportData(const QString& text, ui::ViewController* presenter);
    // The same for an export written to `file`, which the sheet removes when it goes. `name` is the name it goes
    // by (shown, proposed when saved), whatever name the file found free in the export folder. Mail is offered only
    // where `mailCheck()` says the desktop can send mail.
    virtual void exportFile(const std::filesystem::path& file, const std::string& name, ui::ViewController* presenter);

    // Whether the desktop can send mail: the app's composition sets the test its feedback mail uses; none set, the
    // sheet's mail program decides alone. Main thread.
    static void setMailCheck(std::function<bool()> check);
    static const std::function<bool()>& mailCheck();

    // The activity kinds neither sheet offers.
    static const QStringList& excludedActivityTypes();

    static std::shared_ptr<ShareService> shared();
    // Installs the service in use (nullptr: the built-in one); returns the previous one.
    static std::shared_ptr<ShareService> install(std::shared_ptr<ShareService> service);
};

}  // namespace shell
