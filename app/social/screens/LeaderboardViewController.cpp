/*
 * Puts a leaderboard screen together: a bar with a time-scope button, a refresh button and an
 * add-friend button, above a sectioned collection filled from a lazily built
 * LeaderboardDataSource. Every backend fetch goes through CountingFetcher, which adds to and takes
 * from the shared `pending_` count on the main queue, and friend removal adds to the same count,
 * so a script can wait until that count drops. Snapshots from the data source are turned by
 * applySnapshot into identity/content pairs for the collection, and cellFor builds or reuses the
 * matching cell type for each identity. loadView must run before viewDidLoad, which wires the
 * buttons, providers and notification observers and starts the first reload. Sign-in, invite and
 * removal flows present alerts and sheets, and their callbacks hold a QPointer so that they do
 * nothing once the controller is gone.
 */
#include "social/screens/LeaderboardViewController.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "model/Preferences.h"
#include "social/SocialNotifications.h"
#include "social/screens/LeaderboardCells.h"
#include "social/screens/LeaderboardImages.h"
#include "support/BackendHelper.h"
#include "support/LocalizedStrings.h"
#include "ui/ActivityIndicator.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"
#include "ui/ShareSheet.h"

namespace social {
namespace {

// Counts the backend calls under way, so that a script can wait for the board to settle.
class CountingFetcher final : public LeaderboardFetcher {
public:
    CountingFetcher(std::shared_ptr<LeaderboardFetcher> inner, std::shared_ptr<int> pending)
        : inner_(std::move(inner)), pending_(std::move(pending)) {}
    // Wraps the inner global-board fetch so the count rises before the request and falls only
    // after the caller's completion has run.
    void fetchGlobalLeaderboard(const std::string& startAfterId, LeaderboardTimeScope scope, long long size,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) override {
        begin();
        if (!inner_) {
            // With no inner fetcher the caller still gets an answer, a nullopt posted to the main
            // queue, and the count it was given is taken back in the same step.
            finish([completion] { completion(std::nullopt); });
            return;
        }
        // The callback holds its own copy of the counter, so the decrement can still run after
        // this fetcher has been released.
        auto pending = pending_;
        inner_->fetchGlobalLeaderboard(startAfterId, scope, size,
                                       [pending, completion](std::optional<GlobalLeaderboardModel> page) {
                                           completion(std::move(page));
                                           // Decrementing after completion means a script that
                                           // waits for zero sees the page already handed on.
                                           end(pending);
                                       });
    }
    // Same counting as the global fetch, for the friends board, which takes no paging or scope
    // arguments.
    void fetchFriendsLeaderboard(std::function<void(std::optional<FriendLeaderboardModel>)> completion) override {
        begin();
        if (!inner_) {
            finish([completion] { completion(std::nullopt); });
            return;
        }
        auto pending = pending_;
        inner_->fetchFriendsLeaderboard([pending, completion](std::optional<FriendLeaderboardModel> model) {
            completion(std::move(model));
            end(pending);
        });
    }

private:
    // The count is touched on the main queue only.
    void begin() {
        auto pending = pending_;
        dispatch::Queue::main()->async([pending] { ++*pending; });
    }
    static void end(const std::shared_ptr<int>& pending) {
        dispatch::Queue::main()->async([pending] { --*pending; });
    }
    // Used only when there is no inner fetcher: runs the answer and the matching decrement
    // together in one main-queue task.
    void finish(std::function<void()> answer) {
        auto pending = pending_;
        dispatch::Queue::main()->async([pending, answer = std::move(answer)] {
            answer();
            --*pending;
        });
    }

    std::shared_ptr<LeaderboardFetcher> inner_;
    // Shared with the controller, which also counts friend removals in it.
    std::shared_ptr<int> pending_;
};

// The scope's title as text, used both for the bar button and for each action in the scope sheet.
QString scopeTitle(LeaderboardTimeScope scope) { return QString::fromStdString(description(scope)); }

// A disabled bar item's colour.
const QColor kDisabledBarItem(99, 99, 102);

// Each bar button is flat, at least 36 high, with a pointing-hand cursor and a 17-point system
// font; colour comes later from tintBarButton.
QPushButton* barButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setFont(ui::systemFont(17));
    return button;
}

// The bar item's title, or its picture (drawn as a shape in the colour), in `colour`; grey while disabled.
void tintBarButton(QPushButton* button, const QColor& colour, const std::optional<QImage>& picture) {
    // One style sheet covers both states, so enabling or disabling the button switches its text
    // colour with no further call.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(colour.name(), kDisabledBarItem.name()));
    // Buttons without a picture keep their text only.
    if (!picture) return;
    QIcon icon;
    // The picture is tinted twice, once per icon mode, so a disabled button shows a grey icon in
    // the same way as its grey text.
    icon.addPixmap(QPixmap::fromImage(ui::tinted(*picture, colour)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(ui::tinted(*picture, kDisabledBarItem)), QIcon::Disabled);
    button->setIcon(icon);
}

}  // namespace

// A single-section board uses an estimated layout for every item; otherwise the header section
// gets a fixed 198 with 12 on each side and every other section a fixed 58 with 8 on each side.
ui::SectionLayout leaderboardSectionLayout(bool singleSection, int section) {
    if (singleSection) return ui::SectionLayout::estimated(150, 12, 24);
    if (section == static_cast<int>(LeaderboardSection::header)) {
        return ui::SectionLayout::fixed(198, QMargins(12, 0, 12, 0));
    }
    return ui::SectionLayout::fixed(58, QMargins(8, 0, 8, 0));
}

// Only the exact stored string "global" selects the global board; a missing preference store, a
// missing value or any other string gives friends.
LeaderboardSegment LeaderboardViewController::storedSegment() const {
    if (!services_.preferences) return LeaderboardSegment::friends;
    const auto stored = services_.preferences->string(Preferences::PreferenceType::leaderboardSegment);
    return stored && *stored == "global" ? LeaderboardSegment::global : LeaderboardSegment::friends;
}

// A missing store, a missing value or a raw value that timeScopeFromRawValue does not recognise
// all fall back to today.
LeaderboardTimeScope LeaderboardViewController::storedTimeScope() const {
    if (!services_.preferences) return LeaderboardTimeScope::today;
    const auto stored = services_.preferences->string(Preferences::PreferenceType::friendLeaderboardTimeScope);
    if (!stored) return LeaderboardTimeScope::today;
    return timeScopeFromRawValue(*stored).value_or(LeaderboardTimeScope::today);
}

// The pending count starts at zero and lives in a shared_ptr so that fetchers and removal
// callbacks can outlive the controller and still update it.
LeaderboardViewController::LeaderboardViewController(LeaderboardServices services)
    : services_(std::move(services)),
      pending_(std::make_shared<int>(0)),
      images_(std::make_shared<LeaderboardImages>(services_.localPlayerId, services_.photoFiles)) {
    setTitle(QStringLiteral("Leaderboard"));
}

LeaderboardViewController::~LeaderboardViewController() = default;

// Built on first use: the backend fetcher is wrapped in a CountingFetcher, so every fetch the
// store makes is counted.
LeaderboardDataSource& LeaderboardViewController::dataSource() {
    if (!dataSource_) {
        auto fetcher = std::make_shared<CountingFetcher>(services_.fetcher, pending_);
        auto store = std::make_shared<LeaderboardDataStore>(fetcher, services_.hiddenUserIds);
        // Snapshots that arrive after the controller is destroyed are dropped through this guard.
        QPointer<LeaderboardViewController> self(this);
        dataSource_ = std::make_shared<LeaderboardDataSource>(
            store,
            [self](const LeaderboardSnapshot& snapshot, bool animated) {
                if (self) self->applySnapshot(snapshot, animated);
            },
            storedSegment(), storedTimeScope());
        // The initial snapshot is applied at once, so the collection has sections to show before
        // the first reload returns; applySnapshot ignores it if the view is not built yet.
        dataSource_->applySnapshot(LeaderboardDataSource::initialSnapshot(), false);
    }
    return *dataSource_;
}

// Builds the widget tree: a dark root holding a bar row and, below it, the collection, which takes
// all the remaining height.
void LeaderboardViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("leaderboardView"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(23, 23, 23));
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("leaderboardBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    scopeButton_ = barButton(QStringLiteral("timeScopeButton"), bar);
    scopeButton_->setToolTip(QStringLiteral("Filters Leaderboard"));
    scopeButton_->setAccessibleDescription(QStringLiteral("Filters Leaderboard"));
    refreshButton_ = barButton(QStringLiteral("refreshButton"), bar);
    refreshButton_->setText(QStringLiteral("⟳"));
    refreshButton_->setFont(ui::systemFont(22));
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
    refreshButton_->setToolTip(QStringLiteral("Refresh"));
    addButton_ = barButton(QStringLiteral("addFriendButton"), bar);
    addButton_->setAccessibleName(QStringLiteral("Add Friend"));
    addButton_->setToolTip(QStringLiteral("Add Friend"));
    // When the named picture can't be loaded the button falls back to a plain "+" label.
    addPicture_ = ui::image(QStringLiteral("person.fill.badge.plus"));
    if (addPicture_) {
        addButton_->setIconSize(QSize(28, 24));
    } else {
        addButton_->setText(QStringLiteral("+"));
    }
    // Needs all three buttons created first, since tintBar styles each of them.
    tintBar();
    // The stretch pushes refresh and add to the right, leaving the scope button alone on the left.
    row->addWidget(scopeButton_);
    row->addStretch(1);
    row->addWidget(refreshButton_);
    row->addWidget(addButton_);
    column->addWidget(bar);

    collection_ = new ui::SectionedCollectionView(root);
    collection_->setObjectName(QStringLiteral("leaderboardCollection"));
    collection_->setStyleSheet(QStringLiteral("QScrollArea, #collectionContent { background: transparent; }"));
    column->addWidget(collection_, 1);
    setView(root);
}

// Relies on loadView having run: it uses the buttons and collection created there.
void LeaderboardViewController::viewDidLoad() {
    scopeButton_->setText(scopeTitle(storedTimeScope()));
    QPointer<LeaderboardViewController> self(this);
    // Connections made with `this` as context are dropped when the controller is destroyed, so
    // capturing `this` here needs no guard.
    QObject::connect(scopeButton_, &QPushButton::clicked, this, [this] { updateTimeScope(); });
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] { addFriends(); });
    // Refresh only starts the collection's refresh state; the collection's refresh handler, set
    // below, is what calls reload.
    QObject::connect(refreshButton_, &QPushButton::clicked, this, [this] { collection_->beginRefreshing(); });

    // Starts with the sectioned layout; reloadResult may later switch it to the single-section one
    // for good.
    collection_->setLayoutProvider([](int section) { return leaderboardSectionLayout(false, section); });
    collection_->setCellProvider([this](const ui::IndexPath& path, const QString& identity,
                                        ui::CollectionCell* existing) { return cellFor(path, identity, existing); });
    collection_->setDisplayHandler(
        [this](ui::CollectionCell& cell, const ui::IndexPath& path) { willDisplay(cell, path); });
    // Where a menu is, asked of the records alone; a menu is made only as it opens.
    collection_->setMenuProvider(
        [this](const ui::CollectionCell& cell, const ui::IndexPath&, const QPoint& point) {
            // The first provider only answers whether the point has a record with a menu; menuFor
            // builds the QMenu later.
            const auto record = recordOf(cell, point);
            return record && hasMenu(*record);
        },
        [this](ui::CollectionCell& cell, const ui::IndexPath&, const QPoint& point) { return menuFor(cell, point); });
    collection_->setRefreshHandler([this] { refreshData(); });
    // The data source is created here if needed, and its current snapshot is shown before the
    // reload begins.
    applySnapshot(dataSource().snapshot(), false);
    reload();

    // A new sign-in state, or a finished sync (after a sign-in, a workout, a manual entry, an accepted
    // invitation), changes what the boards hold.
    if (services_.notifications) {
        // Both notifications are delivered on the main queue and go through boardChanged, which
        // reloads now or marks the board stale.
        for (const char* name : {kLocalPlayerAuthenticationDidChange, kBackendSyncDidFinish}) {
            observers_.push_back(services_.notifications->addObserver(name, nullptr, dispatch::Queue::main(),
                                                                      [self](const core::Notification&) {
                                                                          if (self) self->boardChanged();
                                                                      }));
        }
        // The bar's items are in the theme colour, the one chosen last.
        observers_.push_back(services_.notifications->addObserver(shell::themeColorChange, nullptr, nullptr,
                                                                  [self](const core::Notification&) {
                                                                      if (self) self->tintBar();
                                                                  }));
    }
}

// Reads the theme colour at call time, so calling it again after a theme change recolours all
// three buttons.
void LeaderboardViewController::tintBar() {
    const QColor theme = shell::themeColor();
    tintBarButton(scopeButton_, theme, std::nullopt);
    tintBarButton(refreshButton_, theme, std::nullopt);
    tintBarButton(addButton_, theme, addPicture_);
}

void LeaderboardViewController::viewWillAppear(bool) {
    // Only a change heard while hidden reloads: an appearance by itself keeps the board as it was, the global
    // board's later pages and the layout included.
    if (!stale_) return;
    stale_ = false;
    reload();
}

// While hidden, any number of changes collapse into one reload on the next appearance.
void LeaderboardViewController::boardChanged() {
    if (isAppeared()) {
        reload();
    } else {
        stale_ = true;
    }
}

// The result is routed through a guard, so a reload that finishes after the controller is gone
// does nothing.
void LeaderboardViewController::reload() {
    QPointer<LeaderboardViewController> self(this);
    dataSource().reload([self](const core::Result<LeaderboardReloadOutcome>& result) {
        if (self) self->reloadResult(result);
    });
}

void LeaderboardViewController::reloadResult(const core::Result<LeaderboardReloadOutcome>& result) {
    // The refresh indicator stops on every result, including a busy one.
    collection_->endRefreshing();
    // A busy result returns before the layout check, so the current layout is kept.
    if (result && result->busy) return;
    if (!result || !result->hasRecords) {
        // From now on every item sizes itself; the board never goes back to the sectioned layout.
        singleSection_ = true;
        collection_->setLayoutProvider([](int section) { return leaderboardSectionLayout(true, section); });
    }
}

void LeaderboardViewController::refreshData() { reload(); }

// Does nothing until the collection exists, which covers snapshots arriving before loadView.
void LeaderboardViewController::applySnapshot(const LeaderboardSnapshot& snapshot, bool animated) {
    if (!collection_) return;
    ui::CollectionSnapshot shown;
    std::map<QString, LeaderboardItem> items;
    // Read once per snapshot, so every error item in this pass encodes the same state.
    const LeaderboardRetryCell::State state = retryState();
    for (const auto& section : snapshot.sections()) {
        ui::CollectionSnapshot::Section out;
        // A section's identity is its enum value as a number.
        out.identity = QString::number(static_cast<int>(section.section));
        int index = 0;
        for (const LeaderboardItem& item : section.items) {
            const QString identity = QString::fromStdString(item.identity());
            // What the cell shows beyond the item's identity: a change configures the kept cell again.
            QString content;
            for (const auto& record : item.records) {
                // Each record adds its name, a unit separator, its push-up count and a record
                // separator, so two records with the same name and count give the same content
                // text.
                content += QString::fromStdString(record.displayName) + QChar(0x1f) + QString::number(record.pushUps) +
                           QChar(0x1e);
            }
            // A row's index within its section is part of its content, so a row that changes
            // position is configured again with its new number.
            if (item.kind == LeaderboardItem::Kind::row) content += QString::number(index);
            // The retry state is part of the error item's content, so signing in or out
            // reconfigures the retry cell even when its records stay the same.
            if (item.kind == LeaderboardItem::Kind::error) content += QString::number(static_cast<int>(state));
            out.items.push_back({identity, content});
            // For a duplicate identity, emplace keeps the first item seen.
            items.emplace(identity, item);
            ++index;
        }
        shown.sections.push_back(std::move(out));
    }
    // items_ is replaced before the collection applies the snapshot, so cellFor looks up
    // identities in the new map.
    items_ = std::move(items);
    collection_->applySnapshot(shown, animated);
}

// Builds or reuses the cell for an identity; an unknown identity gets the existing cell back
// untouched.
ui::CollectionCell* LeaderboardViewController::cellFor(const ui::IndexPath& path, const QString& identity,
                                                       ui::CollectionCell* existing) {
    auto found = items_.find(identity);
    if (found == items_.end()) return existing;
    const LeaderboardItem& item = found->second;
    const auto& sections = dataSource().snapshot().sections();
    // Looks the section up in the data source's snapshot; a section index out of range is treated
    // as rows.
    const LeaderboardSection section = static_cast<std::size_t>(path.section) < sections.size()
                                           ? sections[static_cast<std::size_t>(path.section)].section
                                           : LeaderboardSection::rows;
    // A cell of the wanted type is reused after prepareForReuse; any other existing cell is left
    // and a new one is made.
    auto make = [existing]<class Cell>() -> Cell* {
        if (auto* cell = dynamic_cast<Cell*>(existing)) {
            cell->prepareForReuse();
            return cell;
        }
        return new Cell;
    };
    QPointer<LeaderboardViewController> self(this);
    switch (item.kind) {
        case LeaderboardItem::Kind::header: {
            auto* cell = make.template operator()<LeaderboardTop3Cell>();
            cell->configure(item.records, images_);
            return cell;
        }
        case LeaderboardItem::Kind::row: {
            auto* cell = make.template operator()<LeaderboardRowCell>();
            // Rows are given path.item + 4, so item 0 gets 4, item 1 gets 5.
            cell->configure(path.item + 4, item.record(), images_);
            return cell;
        }
        // A loading placeholder takes the shape of the section it sits in: a filter cell, a podium
        // in its loading state, or a loading row given the same +4 number.
        case LeaderboardItem::Kind::loading:
            if (section == LeaderboardSection::filter) return make.template operator()<LeaderboardFilterCell>();
            if (section == LeaderboardSection::header) {
                auto* cell = make.template operator()<LeaderboardTop3Cell>();
                cell->configureLoading();
                return cell;
            } else {
                auto* cell = make.template operator()<LeaderboardRowCell>();
                cell->configureLoading(path.item + 4);
                return cell;
            }
        case LeaderboardItem::Kind::filter: {
            auto* cell = make.template operator()<LeaderboardFilterCell>();
            // Choosing a segment goes straight to the data source; the cell is also handed the
            // preference store.
            cell->onSelect = [self](LeaderboardSegment segment) {
                if (self) self->dataSource().setSegment(segment);
            };
            cell->preferences = services_.preferences;
            // The selection shown comes from the stored preference, not from the data source's
            // current segment.
            cell->setSelectedSegment(storedSegment());
            return cell;
        }
        case LeaderboardItem::Kind::empty:
            return make.template operator()<LeaderboardEmptyCell>();
        case LeaderboardItem::Kind::inviteFriend: {
            auto* cell = make.template operator()<LeaderboardInviteFriendCell>();
            cell->onInvite = [self] {
                if (self) self->addFriends();
            };
            return cell;
        }
        case LeaderboardItem::Kind::error: {
            auto* cell = make.template operator()<LeaderboardRetryCell>();
            // The retry cell shows a state chosen by retryState and offers retry, sign-in and
            // open-folder callbacks, each guarded by the QPointer.
            cell->configure(retryState());
            cell->onRetry = [self] {
                if (self) self->reload();
            };
            cell->onSignIn = [self] {
                if (self) self->signIn(false);
            };
            cell->onOpenDataFolder = [self] {
                if (self) self->openDataFolder();
            };
            return cell;
        }
    }
    return existing;
}

// Every podium starts its shimmer each time it is displayed.
void LeaderboardViewController::willDisplay(ui::CollectionCell& cell, const ui::IndexPath& path) {
    if (auto* podium = dynamic_cast<LeaderboardTop3Cell*>(&cell)) podium->startShimmer();
    if (dataSource().segment() == LeaderboardSegment::global &&
        path.item > collection_->numberOfItems(path.section) - 4) {
        dataSource().loadNextPage();
    }
}

std::optional<LeaderboardUserRecord> LeaderboardViewController::recordOf(const ui::CollectionCell& cell,
                                                                         const QPoint& point) {
    // A podium picks the record under the point; a row ignores the point and gives its single
    // record.
    if (const auto* podium = dynamic_cast<const LeaderboardTop3Cell*>(&cell)) return podium->recordAt(point);
    if (const auto* row = dynamic_cast<const LeaderboardRowCell*>(&cell)) return row->record();
    return std::nullopt;
}

std::unique_ptr<QMenu> LeaderboardViewController::menuFor(ui::CollectionCell& cell, const QPoint& point) {
    const auto record = recordOf(cell, point);
    return record ? menuForRecord(*record) : nullptr;
}

// A menu exists only on the friends board, not on the local player's own entry, and only when the
// record carries a non-empty uid.
bool LeaderboardViewController::hasMenu(const LeaderboardUserRecord& record) {
    if (dataSource().segment() != LeaderboardSegment::friends) return false;
    if (record.id && *record.id == services_.localPlayerId) return false;
    return record.uid && !record.uid->empty();
}

std::unique_ptr<QMenu> LeaderboardViewController::menuForRecord(const LeaderboardUserRecord& record) {
    // Checked again because the segment may change between the probe and the menu opening.
    if (!hasMenu(record)) return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("leaderboardMenu"));
    QAction* remove = menu->addAction(QStringLiteral("Remove Friend"));
    if (auto picture = ui::image(QStringLiteral("person.badge.minus")))
        remove->setIcon(QIcon(QPixmap::fromImage(*picture)));
    QPointer<LeaderboardViewController> self(this);
    // The menu is the connection's context, so the connection goes away with the menu; name and
    // uid are copied in, so the record need not outlive it.
    QObject::connect(remove, &QAction::triggered, menu.get(), [self, name = record.displayName, uid = *record.uid] {
        if (!self) return;
        // After the menu has closed.
        dispatch::Queue::main()->async([self, name, uid] {
            if (self) self->confirmRemoval(name, uid);
        });
    });
    return menu;
}

// Asks for confirmation, then shows a progress alert while removeFriend runs, and reloads or shows
// an error once the progress alert is dismissed.
void LeaderboardViewController::confirmRemoval(const std::string& displayName, const std::string& uid) {
    // The name is someone else's text: filled into the template in one pass, shown as plain text.
    const QString message = QString::fromStdString(LocalizedStrings::fill(
        LocalizedStrings::lookup("Do you want to remove {} from your friends?"), "{}", displayName));
    auto alert = std::make_unique<ui::AlertController>(QStringLiteral("Remove Friend?"), message);
    alert->addAction(QStringLiteral("Cancel"), ui::AlertController::ActionStyle::cancel);
    QPointer<LeaderboardViewController> self(this);
    alert->addAction(QStringLiteral("Remove"), ui::AlertController::ActionStyle::destructive, [self, uid] {
        if (!self) return;
        // Deferred to the main queue so the progress alert is presented after the confirmation
        // alert has closed.
        dispatch::Queue::main()->async([self, uid] {
            if (!self) return;
            auto progress = std::make_unique<ui::AlertController>(QString(), QStringLiteral("Removing..."));
            auto* spinner = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium);
            spinner->setHidesWhenStopped(true);
            spinner->startAnimating();
            progress->addSubview(spinner);
            self->present(std::move(progress), true);
            // Without a removal service the progress alert is dismissed at once and the count is
            // never touched.
            if (!self->services_.removeFriend) {
                self->dismiss(true);
                return;
            }
            // Counted with the board's requests until the board reloads or the failure shows.
            auto pending = self->pending_;
            ++*pending;
            self->services_.removeFriend(uid, [self, pending](const core::Result<void>& result) {
                // If the controller is gone the count is taken back at once, so the increment
                // above is always matched.
                if (!self) {
                    --*pending;
                    return;
                }
                self->dismiss(true,
                              [self, pending, ok = result.ok(), error = result.ok() ? core::Error{} : result.error()] {
                                  --*pending;
                                  if (!self) return;
                                  if (ok) {
                                      // A successful removal reloads with an empty callback, so
                                      // the refresh indicator and layout are left as they are.
                                      self->dataSource().reload({});
                                      return;
                                  }
                                  BackendHelper::logError(error);
                                  auto failed = std::make_unique<ui::AlertController>(
                                      QString::fromStdString(LocalizedStrings::error_alert_title()),
                                      QString::fromStdString(LocalizedStrings::error_alert_message()));
                                  failed->addAction(QString::fromStdString(LocalizedStrings::ok()),
                                                    ui::AlertController::ActionStyle::cancel);
                                  self->present(std::move(failed), true);
                              });
            });
        });
    });
    present(std::move(alert), true);
}

void LeaderboardViewController::updateTimeScope() {
    auto sheet = std::make_unique<ui::AlertController>(QString(), QString(), ui::AlertController::Style::actionSheet);
    QPointer<LeaderboardViewController> self(this);
    // The sheet lists the scopes in this order, followed by Cancel.
    for (LeaderboardTimeScope scope :
         {LeaderboardTimeScope::allTime, LeaderboardTimeScope::monthly, LeaderboardTimeScope::weekly,
          LeaderboardTimeScope::yearly, LeaderboardTimeScope::today}) {
        sheet->addAction(scopeTitle(scope), ui::AlertController::ActionStyle::defaultStyle, [self, scope] {
            if (!self) return;
            // The data source, the stored preference and the button title are updated together, so
            // the button and the next launch both show the chosen scope.
            self->dataSource().setTimeScope(scope);
            if (self->services_.preferences)
                self->services_.preferences->setString(rawValue(scope),
                                                       Preferences::PreferenceType::friendLeaderboardTimeScope);
            self->scopeButton_->setText(scopeTitle(scope));
        });
    }
    sheet->addAction(QString::fromStdString(LocalizedStrings::cancel()), ui::AlertController::ActionStyle::cancel);
    present(std::move(sheet), true);
}

LeaderboardRetryCell::State LeaderboardViewController::retryState() const {
    if (!services_.hasServer) return LeaderboardRetryCell::State::noServer;
    // A missing isSignedIn callback counts as signed out.
    const bool signedIn = services_.isSignedIn && services_.isSignedIn();
    return signedIn ? LeaderboardRetryCell::State::retry : LeaderboardRetryCell::State::notAuthenticated;
}

void LeaderboardViewController::addFriends() {
    // Disabling the button until the invite callback returns keeps a second tap from starting a
    // second invite.
    if (!addButton_ || !addButton_->isEnabled()) return;
    addButton_->setEnabled(false);
    QPointer<LeaderboardViewController> self(this);
    // An invite link is requested only when signed in and a link service exists; otherwise the add
    // path falls through to sign-in.
    if (services_.isSignedIn && services_.isSignedIn() && services_.createInviteLink) {
        services_.createInviteLink([self](std::optional<std::string> link) {
            if (!self) return;
            self->addButton_->setEnabled(true);
            if (!link) {
                self->showAlert(QString::fromUtf8(inviteFailedTitle), QString::fromUtf8(inviteFailedMessage));
                return;
            }
            // The shared text is the localized invite sentence, a space, then the link.
            const QString shared = QString::fromStdString(LocalizedStrings::leaderboard_add_friend_text()) +
                                   QLatin1Char(' ') + QString::fromStdString(*link);
            self->present(std::make_unique<ui::ShareSheet>(shared), true);
        });
        return;
    }
    // The sign-in (or the alert) takes over: the button is free again at once.
    signIn(true);
    addButton_->setEnabled(true);
}

// With no server or no sign-in service, and likewise when the identity holds an earlier error, an
// explanatory alert is shown instead of signing in.
void LeaderboardViewController::signIn(bool fromAddFriend) {
    if (!services_.hasServer || !services_.signIn) {
        showSignInAlert();
        return;
    }
    // The board signs in only while the player's identity holds no earlier error.
    if (services_.identityError && services_.identityError()) {
        showIdentityAlert();
        return;
    }
    QPointer<LeaderboardViewController> self(this);
    services_.signIn([self, fromAddFriend](const std::optional<core::Error>& error) {
        if (!self) return;
        // A successful sign-in reloads the board; an unsuccessful one leaves it as it was.
        if (!error) {
            self->reload();
            return;
        }
        // The board keeps its retry cell; the add-friend button says why nothing can be shared.
        if (fromAddFriend) {
            self->showAlert(QString::fromUtf8(signInFailedTitle),
                            QString::fromUtf8(signInFailedMessage) + QStringLiteral("\n\n") +
                                QString::fromStdString(error->localizedDescription));
        }
    });
}

void LeaderboardViewController::showAlert(const QString& title, const QString& message) {
    auto alert = std::make_unique<ui::AlertController>(title, message);
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    present(std::move(alert), true);
}

// Fills the message's placeholder with the path of backend.json inside the data folder.
QString LeaderboardViewController::noServerMessage() const {
    return QString::fromUtf8(noServerText)
        .arg(QString::fromStdString((services_.dataFolder / "backend.json").string()));
}

void LeaderboardViewController::showSignInAlert() {
    // Leaderboards need a server of the person's own: the alert says how to name one and opens the folder
    // where its address may be kept.
    auto alert = std::make_unique<ui::AlertController>(
        QString::fromStdString(LocalizedStrings::leaderboard_gamecenter_alert_title()), noServerMessage());
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    QPointer<LeaderboardViewController> self(this);
    alert->addAction(QString::fromUtf8(openDataFolderTitle), ui::AlertController::ActionStyle::defaultStyle, [self] {
        if (self) self->openDataFolder();
    });
    present(std::move(alert), true);
}

void LeaderboardViewController::showIdentityAlert() {
    // The player and the server's address live in the data folder, which the second action opens.
    auto alert = std::make_unique<ui::AlertController>(
        QString::fromStdString(LocalizedStrings::leaderboard_gamecenter_alert_title()),
        QString::fromStdString(LocalizedStrings::leaderboard_gamecenter_alert_message()));
    alert->addAction(QString::fromStdString(LocalizedStrings::ok()), ui::AlertController::ActionStyle::cancel);
    QPointer<LeaderboardViewController> self(this);
    alert->addAction(QString::fromUtf8(openDataFolderTitle), ui::AlertController::ActionStyle::defaultStyle, [self] {
        if (self) self->openDataFolder();
    });
    present(std::move(alert), true);
}

// Does nothing without a link opener or with an empty data folder; otherwise it passes a title for
// the failure case and the folder as a local file URL.
void LeaderboardViewController::openDataFolder() {
    if (!services_.openLink || services_.dataFolder.empty()) return;
    services_.openLink(*this, QString::fromUtf8(openDataFolderFailedTitle),
                       QUrl::fromLocalFile(QString::fromStdString(services_.dataFolder.string())).toString());
}

}  // namespace social
