/*
 * Presents share sheets for a rendered view, a text or a file, each with the same excluded
 * activity types and an analytics event after presenting, and builds the square workout card that
 * gets shared. One service instance lives in a slot guarded by a mutex: shared() creates the
 * built-in one on first use, and install() replaces it and returns the one it displaced. A mail
 * check, kept in a separate slot without a lock, is passed on only to file exports.
 */
#include "ShareService.h"

#include <QLabel>
#include <QVBoxLayout>
#include <mutex>

#include "PushUpButtonView.h"
#include "ViewHelpers.h"
#include "core/Analytics.h"
#include "ui/ShareSheet.h"
#include "ui/ViewController.h"

namespace shell {

namespace {

// Adds nothing of its own; it is the service that shared() creates and that install() falls back
// to.
class BuiltInShareService final : public ShareService {};

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ShareService>& slot() {
    static std::shared_ptr<ShareService> service;
    return service;
}

// Main thread only, as the sheets that read it.
std::function<bool()>& mailCheckSlot() {
    static std::function<bool()> check;
    return check;
}

// A centred, bold, white label at the given pixel size, owned by parent.
QLabel* cardLabel(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet("color: white;");
    return label;
}

}  // namespace

// A fixed 200×200 dark card holding a 110×110 counter showing the count, the date and the
// duration.
std::unique_ptr<QWidget> ShareService::makeWorkoutCard(int pushUps, const QString& date, const QString& duration,
                                                       const std::optional<QString>& streak) {
    auto card = std::make_unique<QWidget>();
    card->setObjectName("shareView");
    card->setFixedSize(200, 200);
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, QColor(0, 18, 41));
    card->setPalette(palette);
    auto* layout = new QVBoxLayout(card.get());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(2);
    auto* counter = new PushUpButtonView(card.get());
    counter->setObjectName("shareCounter");
    counter->setFixedSize(110, 110);
    counter->setup();
    counter->repLabel->setText(QString::number(pushUps));
    layout->addWidget(counter, 0, Qt::AlignHCenter);
    layout->addWidget(cardLabel(date, 12, card.get()));
    layout->addWidget(cardLabel(duration, 12, card.get()));
    // The streak label is always added to the layout but stays hidden when there is no streak.
    auto* streakLabel = cardLabel(streak.value_or(QString()), 12, card.get());
    streakLabel->setObjectName("streakLabel");
    streakLabel->setHidden(!streak);
    layout->addWidget(streakLabel);
    card->adjustSize();
    return card;
}

void ShareService::share(QWidget* view, ui::ViewController* presenter, QWidget*) {
    // Activating the layout first lays out the children right away, so the image is taken from
    // their current geometry. view and presenter are dereferenced and must not be null.
    if (view->layout()) view->layout()->activate();
    auto sheet = std::make_unique<ui::ShareSheet>(renderImage(view));
    sheet->setExcludedActivityTypes(excludedActivityTypes());
    presenter->present(std::move(sheet), true);
    core::Analytics::shared().logEvent("share");
}

void ShareService::exportData(const QString& text, ui::ViewController* presenter) {
    auto sheet = std::make_unique<ui::ShareSheet>(text);
    sheet->setExcludedActivityTypes(excludedActivityTypes());
    presenter->present(std::move(sheet), true);
    core::Analytics::shared().logEvent("exportData");
}

void ShareService::exportFile(const std::filesystem::path& file, const std::string& name,
                              ui::ViewController* presenter) {
    auto sheet = std::make_unique<ui::ShareSheet>(ui::ShareSheet::File{file, true, name});
    sheet->setExcludedActivityTypes(excludedActivityTypes());
    // The mail check is attached only when one is set; an empty function is left off.
    if (mailCheck()) sheet->setMailCheck(mailCheck());
    presenter->present(std::move(sheet), true);
    core::Analytics::shared().logEvent("exportData");
}

void ShareService::setMailCheck(std::function<bool()> check) { mailCheckSlot() = std::move(check); }

const std::function<bool()>& ShareService::mailCheck() { return mailCheckSlot(); }

const QStringList& ShareService::excludedActivityTypes() {
    // Built on the first call and shared by all three kinds of sheet.
    static const QStringList kinds{
        QStringLiteral("postToWeibo"),        QStringLiteral("print"),        QStringLiteral("assignToContact"),
        QStringLiteral("addToReadingList"),   QStringLiteral("postToFlickr"), QStringLiteral("postToVimeo"),
        QStringLiteral("postToTencentWeibo"), QStringLiteral("openInIBooks"),
    };
    return kinds;
}

std::shared_ptr<ShareService> ShareService::shared() {
    std::lock_guard lock(slotMutex());
    // The instance is created lazily under the lock, so concurrent first calls make only one. Each
    // caller gets its own reference, which stays valid after a later install.
    if (!slot()) slot() = std::make_shared<BuiltInShareService>();
    return slot();
}

std::shared_ptr<ShareService> ShareService::install(std::shared_ptr<ShareService> service) {
    std::lock_guard lock(slotMutex());
    auto previous = std::move(slot());
    // A null service puts the built-in one back, so the slot is never left empty. previous is null
    // if nothing had been shared or installed before.
    slot() = service ? std::move(service) : std::make_shared<BuiltInShareService>();
    return previous;
}

}  // namespace shell
