/*
 * Shows the sections of a snapshot as one column of cell widgets on a content widget inside a
 * scroll area. `applySnapshot` matches the cells in `cells_` to the new snapshot by identity.
 * `relayout` then computes `frames_` and places every cell, and `updateVisible` compares the
 * identities now in view with `displayed_` to call the display handler. The keyboard's position is
 * kept as an identity and a part index in `keyboardAt_`, so it follows its item across snapshots.
 * Refreshing starts from a wheel pull, from a drag seen by the viewport's event filter, or from a
 * direct call, and reserves `kSpinnerHeight` at the top while it lasts.
 */
#include "SectionedCollectionView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <unordered_set>

#include "ActivityIndicator.h"
#include "PagedCollectionView.h"

namespace ui {
namespace {

// How far past the top a pull must go before it refreshes, and the height the spinner takes meanwhile.
constexpr double kPullDistance = 80;
// The spinner is a square of this side; `relayout` starts the items this far down while
// refreshing.
constexpr int kSpinnerHeight = 44;

}  // namespace

SectionedCollectionView::SectionedCollectionView(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), spinner_(new ActivityIndicator(ActivityIndicator::Size::medium)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable: `relayout` sets the content's size itself from the frames it computes.
    setWidgetResizable(false);
    content_->setObjectName(QStringLiteral("collectionContent"));
    content_->setAutoFillBackground(false);
    setWidget(content_);
    viewport()->setAutoFillBackground(false);
    spinner_->setParent(content_);
    spinner_->setObjectName(QStringLiteral("refreshControl"));
    spinner_->setHidesWhenStopped(true);
    spinner_->setColor(Qt::white);
    spinner_->hide();
    // A default layout (fixed height 44, no insets), so `relayout` can run before a provider is
    // set.
    layoutProvider_ = [](int) { return SectionLayout{}; };
    // The viewport receives the mouse and context-menu events, so the filter watches it for right
    // clicks and pull-down drags.
    viewport()->installEventFilter(this);
}

SectionedCollectionView::~SectionedCollectionView() = default;

void SectionedCollectionView::setLayoutProvider(LayoutProvider provider) {
    layoutProvider_ = std::move(provider);
    relayout();
}

int SectionedCollectionView::numberOfItems(int section) const {
    // A negative or out-of-range section counts as empty, which also makes `cellAt` and
    // `itemFrame` return nothing for such paths.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(snapshot_.sections[static_cast<std::size_t>(section)].items.size());
}

CollectionCell* SectionedCollectionView::cellAt(const IndexPath& path) const {
    if (path.item < 0 || path.item >= numberOfItems(path.section)) return nullptr;
    const auto& item =
        snapshot_.sections[static_cast<std::size_t>(path.section)].items[static_cast<std::size_t>(path.item)];
    auto found = cells_.find(item.identity);
    return found == cells_.end() ? nullptr : found->second;
}

std::optional<IndexPath> SectionedCollectionView::indexPathOf(const QString& identity) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& items = snapshot_.sections[static_cast<std::size_t>(s)].items;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            if (items[static_cast<std::size_t>(i)].identity == identity) return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> SectionedCollectionView::indexPathOf(const CollectionCell* cell) const {
    for (const auto& [identity, made] : cells_) {
        // Scans the cells for the pointer, then scans the snapshot again for that identity's
        // current position.
        if (made == cell) return indexPathOf(identity);
    }
    return std::nullopt;
}

QRect SectionedCollectionView::itemFrame(const IndexPath& path) const {
    if (path.item < 0 || path.item >= numberOfItems(path.section)) return {};
    const auto& item =
        snapshot_.sections[static_cast<std::size_t>(path.section)].items[static_cast<std::size_t>(path.item)];
    auto found = frames_.find(item.identity);
    return found == frames_.end() ? QRect() : found->second;
}

// `animated` isn't used. The old contents are collected before `snapshot_` is replaced, because
// they are compared with the new contents below.
void SectionedCollectionView::applySnapshot(const CollectionSnapshot& snapshot, bool /*animated*/) {
    std::unordered_set<QString> wanted;
    std::map<QString, QString> oldContent;
    for (const auto& section : snapshot_.sections) {
        for (const auto& item : section.items) oldContent[item.identity] = item.content;
    }
    for (const auto& section : snapshot.sections) {
        for (const auto& item : section.items) wanted.insert(item.identity);
    }
    // The cells of items that went.
    for (auto it = cells_.begin(); it != cells_.end();) {
        // A cell is hidden and detached from the content at once, so it stops showing and being
        // laid out, while its deletion waits for the event loop. Its identity also leaves
        // `displayed_`, so if the item comes back, its new cell is reported to the display handler
        // again.
        if (!wanted.contains(it->first)) {
            it->second->hide();
            it->second->deleteLater();
            it->second->setParent(nullptr);
            displayed_.erase(it->first);
            frames_.erase(it->first);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    snapshot_ = snapshot;
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& items = snapshot_.sections[static_cast<std::size_t>(s)].items;
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            const auto& item = items[static_cast<std::size_t>(i)];
            auto kept = cells_.find(item.identity);
            if (kept == cells_.end()) {
                // When there is no provider or it returns null, a plain `CollectionCell` is used;
                // `created_` counts both cases.
                CollectionCell* cell = cellProvider_ ? cellProvider_(IndexPath{s, i}, item.identity, nullptr) : nullptr;
                if (!cell) cell = new CollectionCell;
                ++created_;
                cell->setParent(content_);
                cells_[item.identity] = cell;
            } else if (oldContent[item.identity] != item.content && cellProvider_) {
                cellProvider_(IndexPath{s, i}, item.identity, kept->second);
            }
        }
    }
    relayout();
}

void SectionedCollectionView::relayout() {
    const int width = viewport()->width();
    // Example: width 400 with insets top 8, left 16 and right 16, fixed height 44, no item spacing
    // and not refreshing. The first item's frame is (16, 8, 368, 44) and the second's is (16, 52,
    // 368, 44).
    int y = refreshing_ ? kSpinnerHeight : 0;
    frames_.clear();
    for (int s = 0; s < numberOfSections(); ++s) {
        const SectionLayout layout = layoutProvider_(s);
        const auto& items = snapshot_.sections[static_cast<std::size_t>(s)].items;
        // Insets are added only for sections that have items, so an empty section takes no height.
        if (!items.empty()) y += layout.insets.top();
        const int x = layout.insets.left();
        const int itemWidth = std::max(0, width - layout.insets.left() - layout.insets.right());
        for (const auto& item : items) {
            CollectionCell* cell = cells_[item.identity];
            y += static_cast<int>(layout.itemTop);
            int height = static_cast<int>(layout.height);
            // An estimated height asks the cell in turn for its height for this width, its
            // layout's total height, then its size hint. The estimate stays only when none of them
            // answers, and the result is raised to the cell's minimum height.
            if (layout.estimatedHeight && cell) {
                if (cell->hasHeightForWidth()) {
                    height = cell->heightForWidth(itemWidth);
                } else if (cell->layout()) {
                    height = cell->layout()->totalHeightForWidth(itemWidth);
                } else if (cell->sizeHint().isValid()) {
                    height = cell->sizeHint().height();
                }
                height = std::max(height, cell->minimumSizeHint().height());
            }
            const QRect frame(x, y, itemWidth, std::max(0, height));
            frames_[item.identity] = frame;
            if (cell) {
                cell->setGeometry(frame);
                cell->show();
            }
            y += frame.height() + static_cast<int>(layout.itemBottom);
        }
        if (!items.empty()) y += layout.insets.bottom();
    }
    // The content is at least 1 pixel high, even with no items.
    content_->resize(width, std::max(y, 1));
    // The spinner is centred at the top of the content, inside the room reserved above.
    spinner_->setGeometry((width - kSpinnerHeight) / 2, 0, kSpinnerHeight, kSpinnerHeight);
    updateVisible();
}

std::vector<IndexPath> SectionedCollectionView::visibleIndexPaths() const {
    // The visible area in content coordinates: the vertical scroll value is its top, and x is 0
    // because horizontal scrolling is off.
    const QRect visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    std::vector<IndexPath> paths;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            if (itemFrame({s, i}).intersects(visible)) paths.push_back({s, i});
        }
    }
    return paths;
}

void SectionedCollectionView::updateVisible() {
    // Nothing is reported while hidden; `showEvent` calls `relayout`, which calls this again.
    if (!isVisible()) return;
    std::set<QString> now;
    std::vector<std::pair<IndexPath, QString>> appearing;
    for (const IndexPath& path : visibleIndexPaths()) {
        const QString& identity = snapshot_.sections[static_cast<std::size_t>(path.section)]
                                      .items[static_cast<std::size_t>(path.item)]
                                      .identity;
        now.insert(identity);
        if (!displayed_.contains(identity)) appearing.emplace_back(path, identity);
    }
    // `displayed_` is replaced before any handler runs, so an item is reported once each time it
    // comes into view, not on every scroll.
    displayed_ = now;
    for (const auto& [path, identity] : appearing) {
        auto found = cells_.find(identity);
        // The handler may apply a new snapshot; the cells of this pass are looked up again each time.
        if (found != cells_.end() && displayHandler_) displayHandler_(*found->second, path);
        // A handler's new snapshot may have fewer sections; the loop then stops instead of
        // reporting paths that no longer exist.
        if (snapshot_.sections.size() <= static_cast<std::size_t>(path.section)) break;
    }
}

void SectionedCollectionView::scrollToItem(const IndexPath& path) {
    const QRect frame = itemFrame(path);
    if (frame.isNull()) return;
    // With a vertical margin of half the height plus one, the whole frame comes into view when the
    // viewport is tall enough.
    ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2 + 1);
    updateVisible();
}

std::unique_ptr<QMenu> SectionedCollectionView::menuForItem(const IndexPath& path) {
    CollectionCell* cell = cellAt(path);
    if (!cell || !menuProvider_) return nullptr;
    // The point is the cell's centre in its own coordinates, as a right click there would give.
    return menuProvider_(*cell, path, cell->rect().center());
}

QRect SectionedCollectionView::partRect(const KeyboardSpot& spot) const {
    const CollectionCell* cell = cellAt(spot.path);
    if (!cell) return {};
    const std::vector<QRect> parts = cell->keyboardParts();
    if (spot.part < 0 || spot.part >= static_cast<int>(parts.size())) return {};
    return parts[static_cast<std::size_t>(spot.part)];
}

std::unique_ptr<QMenu> SectionedCollectionView::menuForSpot(const KeyboardSpot& spot) {
    CollectionCell* cell = cellAt(spot.path);
    const QRect part = partRect(spot);
    if (!cell || part.isEmpty() || !menuProvider_) return nullptr;
    return menuProvider_(*cell, spot.path, part.center());
}

std::vector<SectionedCollectionView::KeyboardSpot> SectionedCollectionView::keyboardSpots() const {
    std::vector<KeyboardSpot> spots;
    // Spots go in order by section, item and part, and only non-empty parts whose centre the menu
    // check accepts count.
    if (!hasMenu_) return spots;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            CollectionCell* cell = cellAt({s, i});
            if (!cell) continue;
            const std::vector<QRect> parts = cell->keyboardParts();
            for (int part = 0; part < static_cast<int>(parts.size()); ++part) {
                const QRect rect = parts[static_cast<std::size_t>(part)];
                if (!rect.isEmpty() && hasMenu_(*cell, {s, i}, rect.center())) spots.push_back({{s, i}, part});
            }
        }
    }
    return spots;
}

bool SectionedCollectionView::hasKeyboardSpots() const {
    // The same test as `keyboardSpots`, stopping at the first match.
    if (!hasMenu_) return false;
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            CollectionCell* cell = cellAt({s, i});
            if (!cell) continue;
            for (const QRect& rect : cell->keyboardParts()) {
                if (!rect.isEmpty() && hasMenu_(*cell, {s, i}, rect.center())) return true;
            }
        }
    }
    return false;
}

std::optional<SectionedCollectionView::KeyboardSpot> SectionedCollectionView::keyboardSpot() const {
    if (!keyboardAt_) return std::nullopt;
    // The stored identity is resolved to its current path, so the spot follows an item that moved.
    // It is gone when the item is gone or its part index is now out of range.
    const auto path = indexPathOf(keyboardAt_->first);
    if (!path) return std::nullopt;
    const KeyboardSpot spot{*path, keyboardAt_->second};
    if (partRect(spot).isEmpty()) return std::nullopt;
    return spot;
}

QRect SectionedCollectionView::keyboardSpotRect(const KeyboardSpot& spot) const {
    const CollectionCell* cell = cellAt(spot.path);
    const QRect part = partRect(spot);
    if (!cell || part.isEmpty()) return {};
    // The part's rectangle, mapped from the cell's coordinates to the viewport's.
    return QRect(cell->mapTo(viewport(), part.topLeft()), part.size());
}

void SectionedCollectionView::setKeyboardSpot(const KeyboardSpot& spot) {
    if (spot.path.section < 0 || spot.path.section >= numberOfSections() || spot.path.item < 0 ||
        spot.path.item >= numberOfItems(spot.path.section)) {
        return;
    }
    const auto& item =
        snapshot_.sections[static_cast<std::size_t>(spot.path.section)].items[static_cast<std::size_t>(spot.path.item)];
    // Stored by identity, not path, so a later snapshot that moves the item keeps the keyboard on
    // it.
    keyboardAt_ = std::make_pair(item.identity, spot.part);
    // In view, with room round it for the ring that marks it.
    if (const CollectionCell* cell = cellAt(spot.path)) {
        const QRect part = partRect(spot);
        // `ensureVisible` takes content coordinates: the cell's top-left in the content plus the
        // part's centre in the cell.
        const QPoint centre = cell->geometry().topLeft() + part.center();
        constexpr int room = 6;
        ensureVisible(centre.x(), centre.y(), part.width() / 2 + room, part.height() / 2 + room);
    }
    viewport()->update();
}

bool SectionedCollectionView::openKeyboardMenu() {
    const auto spot = keyboardSpot();
    if (!spot) return false;
    auto menu = menuForSpot(*spot);
    if (!menu) return false;
    // Anchored at the part: below its left edge's middle, as a right click there would open it.
    const QRect at = keyboardSpotRect(*spot);
    // For a part whose left edge is at 100 and whose width is 40, the menu opens at x 110, level
    // with the part's middle.
    menu->exec(viewport()->mapToGlobal(QPoint(at.left() + at.width() / 4, at.center().y())));
    return true;
}

void SectionedCollectionView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out, so keypad arrows count as plain arrows.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        // When no menu opens, the key falls through to the checks below; it isn't a move key, so
        // the scroll area handles it.
        if (openKeyboardMenu()) {
            event->accept();
            return;
        }
    }
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
                       key == Qt::Key_Left || key == Qt::Key_Right;
    std::vector<KeyboardSpot> spots;
    // Spots are gathered only for unmodified move keys; any other key leaves `spots` empty and
    // goes to the scroll area.
    if (moves && modifiers == Qt::NoModifier) spots = keyboardSpots();
    if (spots.empty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    const auto current = keyboardSpot();
    const auto at = current ? std::find(spots.begin(), spots.end(), *current) : spots.end();
    auto next = at;
    // With no current spot, Up and End go to the last spot and Down, Left and Right to the first;
    // Home always goes to the first. For spots A0, A1 and B0 with A1 current: Down gives B0, Up
    // gives A0, Left gives A0, and Right stays on A1. At either end, Up or Down stays where it is.
    if (at == spots.end() || key == Qt::Key_Home) {
        next = key == Qt::Key_End || key == Qt::Key_Up ? std::prev(spots.end()) : spots.begin();
    } else if (key == Qt::Key_End) {
        next = std::prev(spots.end());
    } else if (key == Qt::Key_Down || key == Qt::Key_Right) {
        if (std::next(at) != spots.end()) next = std::next(at);
    } else if (at != spots.begin()) {
        next = std::prev(at);
    }
    // Left and Right stay within the cell's parts.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && at != spots.end() && next->path != at->path) next = at;
    setKeyboardSpot(*next);
}

void SectionedCollectionView::contextMenuEvent(QContextMenuEvent* event) {
    // The keyboard's context menu (a right click comes through the viewport): the part the keyboard is on.
    if (event->reason() == QContextMenuEvent::Keyboard && openKeyboardMenu()) {
        event->accept();
        return;
    }
    // Ignored, so the event goes on to the parent.
    event->ignore();
}

void SectionedCollectionView::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // A mouse click that gives focus leaves the keyboard's spot as it was.
    if (event->reason() == Qt::MouseFocusReason) return;
    // Reached by the keyboard: onto the part it was on while that has a menu, else the first that has one.
    const std::vector<KeyboardSpot> spots = keyboardSpots();
    if (spots.empty()) return;
    const auto current = keyboardSpot();
    setKeyboardSpot(current && std::find(spots.begin(), spots.end(), *current) != spots.end() ? *current
                                                                                              : spots.front());
}

void SectionedCollectionView::beginRefreshing() {
    // Repeated starts are ignored. The layout makes room for the spinner before the handler runs,
    // so a handler that ends refreshing at once still finds a consistent state.
    if (refreshing_) return;
    refreshing_ = true;
    spinner_->show();
    spinner_->raise();
    spinner_->startAnimating();
    relayout();
    if (refreshHandler_) refreshHandler_();
}

void SectionedCollectionView::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    // Laying out again without `refreshing_` moves the items back up into the spinner's room.
    relayout();
}

void SectionedCollectionView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void SectionedCollectionView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    relayout();
}

void SectionedCollectionView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // Scrolling can bring items into view, and they are reported here.
    updateVisible();
}

void SectionedCollectionView::wheelEvent(QWheelEvent* event) {
    // Turning on upwards at the top pulls: far enough, and the board refreshes.
    if (verticalScrollBar()->value() == verticalScrollBar()->minimum() && event->angleDelta().y() > 0) {
        // Only a quarter of the wheel delta counts: a standard notch of 120 adds 30, so the third
        // notch (90) passes 80 and starts refreshing. Any other wheel event resets the pull.
        pull_ += event->angleDelta().y() / 4.0;
        if (pull_ >= kPullDistance) {
            pull_ = 0;
            beginRefreshing();
        }
        event->accept();
        return;
    }
    pull_ = 0;
    QScrollArea::wheelEvent(event);
}

bool SectionedCollectionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        switch (event->type()) {
            case QEvent::ContextMenu: {
                auto* menuEvent = static_cast<QContextMenuEvent*>(event);
                // The first cell containing the point gets the click, and the event is consumed
                // even when the provider returns no menu. With no provider, or no path for the
                // cell, the event goes on to the base filter.
                const QPoint contentPoint = content_->mapFrom(viewport(), menuEvent->pos());
                for (const auto& [identity, cell] : cells_) {
                    if (!cell->geometry().contains(contentPoint)) continue;
                    auto path = indexPathOf(identity);
                    if (!path || !menuProvider_) break;
                    if (auto menu = menuProvider_(*cell, *path, cell->mapFrom(content_, contentPoint))) {
                        menu->exec(menuEvent->globalPos());
                    }
                    return true;
                }
                break;
            }
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                    verticalScrollBar()->value() == verticalScrollBar()->minimum()) {
                    // A drag counts only when it starts with the left button at the top of the
                    // scroll range; a release at least 80 pixels lower starts refreshing, and
                    // every release clears the start.
                    dragStartY_ = static_cast<QMouseEvent*>(event)->position().toPoint().y();
                }
                break;
            case QEvent::MouseButtonRelease:
                if (dragStartY_ &&
                    static_cast<QMouseEvent*>(event)->position().toPoint().y() - *dragStartY_ >= kPullDistance) {
                    beginRefreshing();
                }
                dragStartY_.reset();
                break;
            default:
                break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace ui
