#include "SectionedCollectionView.h"

#include <QContextMenuEvent>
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
constexpr int kSpinnerHeight = 44;

}  // namespace

SectionedCollectionView::SectionedCollectionView(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), spinner_(new ActivityIndicator(ActivityIndicator::Size::medium)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    layoutProvider_ = [](int) { return SectionLayout{}; };
    viewport()->installEventFilter(this);
}

SectionedCollectionView::~SectionedCollectionView() = default;

void SectionedCollectionView::setLayoutProvider(LayoutProvider provider) {
    layoutProvider_ = std::move(provider);
    relayout();
}

int SectionedCollectionView::numberOfItems(int section) const {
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
    int y = refreshing_ ? kSpinnerHeight : 0;
    frames_.clear();
    for (int s = 0; s < numberOfSections(); ++s) {
        const SectionLayout layout = layoutProvider_(s);
        const auto& items = snapshot_.sections[static_cast<std::size_t>(s)].items;
        if (!items.empty()) y += layout.insets.top();
        const int x = layout.insets.left();
        const int itemWidth = std::max(0, width - layout.insets.left() - layout.insets.right());
        for (const auto& item : items) {
            CollectionCell* cell = cells_[item.identity];
            y += static_cast<int>(layout.itemTop);
            int height = static_cast<int>(layout.height);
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
    content_->resize(width, std::max(y, 1));
    spinner_->setGeometry((width - kSpinnerHeight) / 2, 0, kSpinnerHeight, kSpinnerHeight);
    updateVisible();
}

std::vector<IndexPath> SectionedCollectionView::visibleIndexPaths() const {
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
    displayed_ = now;
    for (const auto& [path, identity] : appearing) {
        auto found = cells_.find(identity);
        // The handler may apply a new snapshot; the cells of this pass are looked up again each time.
        if (found != cells_.end() && displayHandler_) displayHandler_(*found->second, path);
        if (snapshot_.sections.size() <= static_cast<std::size_t>(path.section)) break;
    }
}

void SectionedCollectionView::scrollToItem(const IndexPath& path) {
    const QRect frame = itemFrame(path);
    if (frame.isNull()) return;
    ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2 + 1);
    updateVisible();
}

std::unique_ptr<QMenu> SectionedCollectionView::menuForItem(const IndexPath& path) {
    CollectionCell* cell = cellAt(path);
    if (!cell || !menuProvider_) return nullptr;
    return menuProvider_(*cell, path, cell->rect().center());
}

void SectionedCollectionView::beginRefreshing() {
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
    updateVisible();
}

void SectionedCollectionView::wheelEvent(QWheelEvent* event) {
    // Turning on upwards at the top pulls: far enough, and the board refreshes.
    if (verticalScrollBar()->value() == verticalScrollBar()->minimum() && event->angleDelta().y() > 0) {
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
