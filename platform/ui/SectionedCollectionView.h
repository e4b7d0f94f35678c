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
//
// The keyboard: the parts of cells that have a menu (each cell's `keyboardParts`, as the menu check answers; no
// menu is made for it) are its rows. With the focus,
// Up and Down (Home, End) move among them, Left and Right among the parts of one cell, each scrolled into view
// with room for a ring round it; the Menu key and Shift+F10 (a keyboard's context menu) open the menu of the one
// the keyboard is on, anchored at it. Without such parts the arrows scroll, as in any scroll area.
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
    // Whether the provider has a menu at `point`, without making it: asked for every part of every cell each time
    // the keyboard moves or comes onto the collection, so it must cost next to nothing.
    using MenuCheck = std::function<bool(const CollectionCell& cell, const IndexPath& path, const QPoint& point)>;

    explicit SectionedCollectionView(QWidget* parent = nullptr);
    ~SectionedCollectionView() override;

    void setCellProvider(CellProvider provider) { cellProvider_ = std::move(provider); }
    // A new layout for every section; the cells stay and are placed anew.
    void setLayoutProvider(LayoutProvider provider);
    void setDisplayHandler(DisplayHandler handler) { displayHandler_ = std::move(handler); }
    // The menus of the cells: `hasMenu` answers where one is (for the keyboard's rows), `provider` makes it when it
    // opens; the two agree.
    void setMenuProvider(MenuCheck hasMenu, MenuProvider provider) {
        hasMenu_ = std::move(hasMenu);
        menuProvider_ = std::move(provider);
    }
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

    // A part of an item's cell the keyboard can be on.
    struct KeyboardSpot {
        IndexPath path;
        int part = 0;
        friend bool operator==(const KeyboardSpot&, const KeyboardSpot&) = default;
    };
    // The parts that have a menu, in order: the rows the keyboard moves among.
    std::vector<KeyboardSpot> keyboardSpots() const;
    // Whether any part has a menu (the keyboard then stops on the collection).
    bool hasKeyboardSpots() const;
    // The part the keyboard is on, while its item and part are there.
    std::optional<KeyboardSpot> keyboardSpot() const;
    // Puts the keyboard on `spot` and scrolls it into view.
    void setKeyboardSpot(const KeyboardSpot& spot);
    // Where the part is, in the viewport's coordinates (empty for none).
    QRect keyboardSpotRect(const KeyboardSpot& spot) const;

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
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void relayout();
    void updateVisible();
    // The part's rectangle in its cell, or empty when the item, its cell or the part is gone.
    QRect partRect(const KeyboardSpot& spot) const;
    std::unique_ptr<QMenu> menuForSpot(const KeyboardSpot& spot);
    // The menu of the part the keyboard is on, opened at it; false when there is none.
    bool openKeyboardMenu();

    QWidget* content_;
    ActivityIndicator* spinner_;
    CellProvider cellProvider_;
    LayoutProvider layoutProvider_;
    DisplayHandler displayHandler_;
    MenuCheck hasMenu_;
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
    // The part the keyboard is on: its item's identity and the part's index.
    std::optional<std::pair<QString, int>> keyboardAt_;
};

}  // namespace ui
