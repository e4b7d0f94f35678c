#pragma once

#include <QMargins>
#include <QScrollArea>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMenu;

namespace ui {

class ActivityIndicator;
class CollectionCell;

// The position of an item: its section and its index within the section.
struct IndexPath {
    int section = 0;
    int item = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// How one section is laid out: every item takes the full width between the insets, one item per row, either
// of a fixed height or of the height the cell asks for at that width (at least its estimate when it has no
// preference). `itemTop` and `itemBottom` are spacing around each item.
struct SectionLayout {
    bool estimatedHeight = false;
    double height = 44;
    QMargins insets;  // top, left, bottom, right
    double itemTop = 0;
    double itemBottom = 0;

    static SectionLayout fixed(double height, QMargins insets) { return {false, height, insets, 0, 0}; }
    static SectionLayout estimated(double estimate, double itemTop, double itemBottom) {
        return {true, estimate, {}, itemTop, itemBottom};
    }
};

// What the collection shows: sections in order, each with the identities of its items. An identity appears
// once in a snapshot. `content` tells whether an item that stays needs its cell configured again: a changed
// value reconfigures the kept cell, an equal one leaves it alone.
struct CollectionSnapshot {
    struct Item {
        QString identity;
        QString content;
    };
    struct Section {
        QString identity;
        std::vector<Item> items;
    };
    std::vector<Section> sections;
};

// A vertical collection of sections whose layout a provider chooses per section index. Applying a snapshot
// keeps the cells of the items that stay (by identity), makes cells only for new items and removes the cells of
// the items that went, so a rebuild of a long list costs only what changed. Items coming into view are told to
// the display handler (once per appearance); a right click on a cell asks the menu provider; a pull past the
// top (the wheel or a drag) or `beginRefreshing` starts the refresh handler, with a spinner above the content
// until `endRefreshing`. Main thread.
class SectionedCollectionView : public QScrollArea {
public:
    // Makes (existing null) or configures again (existing: the item's kept cell) the cell of an item.
    using CellProvider =
        std::function<CollectionCell*(const IndexPath& path, const QString& identity, CollectionCell* existing)>;
    using LayoutProvider = std::function<SectionLayout(int section)>;
    using DisplayHandler = std::function<void(CollectionCell& cell, const IndexPath& path)>;
    // The menu of a right click at `point` (in the cell's coordinates); null for none.
    using MenuProvider =
        std::function<std::unique_ptr<QMenu>(CollectionCell& cell, const IndexPath& path, const QPoint& point)>;

    explicit SectionedCollectionView(QWidget* parent = nullptr);
    ~SectionedCollectionView() override;

    void setCellProvider(CellProvider provider) { cellProvider_ = std::move(provider); }
    // A new layout for every section; the cells stay and are placed anew.
    void setLayoutProvider(LayoutProvider provider);
    void setDisplayHandler(DisplayHandler handler) { displayHandler_ = std::move(handler); }
    void setMenuProvider(MenuProvider provider) { menuProvider_ = std::move(provider); }
    void setRefreshHandler(std::function<void()> handler) { refreshHandler_ = std::move(handler); }

    void applySnapshot(const CollectionSnapshot& snapshot, bool animated);
    const CollectionSnapshot& snapshot() const { return snapshot_; }

    int numberOfSections() const { return static_cast<int>(snapshot_.sections.size()); }
    int numberOfItems(int section) const;
    CollectionCell* cellAt(const IndexPath& path) const;
    std::optional<IndexPath> indexPathOf(const CollectionCell* cell) const;
    std::optional<IndexPath> indexPathOf(const QString& identity) const;
    // The frame of the item in the content's coordinates.
    QRect itemFrame(const IndexPath& path) const;
    // The items whose frames meet the visible part, in order.
    std::vector<IndexPath> visibleIndexPaths() const;
    // Scrolls until the item's frame is in view (at once).
    void scrollToItem(const IndexPath& path);
    // The menu a right click in the middle of the item would show (null for none).
    std::unique_ptr<QMenu> menuForItem(const IndexPath& path);

    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return refreshing_; }

    // Cells made since the view was made (for tests and benchmarks).
    int createdCellCount() const { return created_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateVisible();

    QWidget* content_;
    ActivityIndicator* spinner_;
    CellProvider cellProvider_;
    LayoutProvider layoutProvider_;
    DisplayHandler displayHandler_;
    MenuProvider menuProvider_;
    std::function<void()> refreshHandler_;
    CollectionSnapshot snapshot_;
    std::map<QString, CollectionCell*> cells_;
    std::map<QString, QRect> frames_;
    std::set<QString> displayed_;
    bool refreshing_ = false;
    double pull_ = 0;
    std::optional<int> dragStartY_;
    int created_ = 0;
};

}  // namespace ui
