/*
 * Shows one flat button per theme in a three-column scrolling grid, each with an app-icon preview
 * drawn by `previewIcon`. `items_` and `themes_` line up by index, so a button's grid position,
 * its preview and the index passed to `didSelectItem` all come from the same slot.
 * `configureItems` sizes the buttons from the view's width and borders the theme stored in
 * `Preferences`; it runs again on each appearance and when the width changes. A tap hands the
 * theme to `apply_` and pops this screen.
 */
#include "settings/screens/ThemeCollectionViewController.h"

#include <QGridLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ViewHelpers.h"
#include "model/Preferences.h"
#include "shell/AppIconManager.h"
#include "shell/Theme.h"
#include "support/LocalizedStrings.h"
#include "ui/NavigationController.h"

namespace settings {
namespace {

// The grid cell of item `index` is (index / 3, index % 3); the fifth item, index 4, goes to row 1,
// column 1.
constexpr int kColumns = 3;
// For a 390-wide view a side is 117 (390 / 3.31, truncated); three items (351) plus two 5-point
// gaps and two 10-point insets make 381, which fits.
constexpr double kItemDivisor = 3.31;
constexpr int kInset = 10;

// The preview with its rounded corners (width x 10 / 57) and, for the current theme, the white border.
QIcon previewIcon(const std::optional<QImage>& image, int side, bool current) {
    // `side` is the pixel size of the drawn image; `configureItems` passes twice the button's
    // side. The transparent fill keeps the corners outside the rounded path clear.
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a 234-pixel image the corner radius is about 41.
    const double radius = side * 10.0 / 57.0;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    // Without an image the icon stays a transparent square, and the border below is skipped as
    // well.
    if (image) {
        painter.setClipPath(rounded);
        painter.drawImage(QRectF(0, 0, side, side), *image);
        painter.setClipping(false);
    }
    if (current && image) {
        painter.setPen(QPen(Qt::white, 5));
        painter.setBrush(Qt::NoBrush);
        // A 5-wide pen is centred on its path, so insetting the rect by 2.5 keeps the whole stroke
        // inside the image.
        painter.drawRoundedRect(QRectF(2.5, 2.5, side - 5, side - 5), radius - 2, radius - 2);
    }
    return QIcon(QPixmap::fromImage(out));
}

}  // namespace

ThemeCollectionViewController::ThemeCollectionViewController(ApplyTheme apply)
    : apply_(std::move(apply)), themes_{ColorTheme::blue,  ColorTheme::red,    ColorTheme::teal,  ColorTheme::pink,
                                        ColorTheme::green, ColorTheme::orange, ColorTheme::purple} {
    // An empty `apply` falls back to the shared `Theme`.
    if (!apply_) apply_ = [](ColorTheme theme) { Theme::shared().applyColorTheme(theme); };
}

void ThemeCollectionViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("themeView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(view);
    scroll->setObjectName(QStringLiteral("themeCollection"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: black; }"));
    grid_ = new QWidget;
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(kInset, kInset, kInset, kInset);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(10);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (std::size_t i = 0; i < themes_.size(); ++i) {
        const QString name =
            QString::fromLatin1(themes_[i].rawValue().data(), static_cast<qsizetype>(themes_[i].rawValue().size()));
        auto* item = new QPushButton(grid_);
        item->setObjectName(QStringLiteral("theme-") + name);
        item->setAccessibleName(name);
        item->setFlat(true);
        item->setCursor(Qt::PointingHandCursor);
        item->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        const int index = static_cast<int>(i);
        // The lambda captures the index, so a tap looks the theme up in `themes_` when it happens.
        connect(item, &QPushButton::clicked, this, [this, index] { didSelectItem(index); });
        grid->addWidget(item, index / kColumns, index % kColumns);
        items_.emplace_back(item);
    }
    scroll->setWidget(grid_);
    layout->addWidget(scroll);
    setView(view);
}

void ThemeCollectionViewController::viewDidLoad() {
    setTitle(QString::fromStdString(LocalizedStrings::setting_theme_color()));
    configureItems();
}

void ThemeCollectionViewController::viewDidLayoutSubviews() {
    // The items follow the view's width.
    if (view()->width() != configuredWidth_) configureItems();
}

void ThemeCollectionViewController::viewWillAppear(bool) { configureItems(); }

std::vector<QPushButton*> ThemeCollectionViewController::items() const {
    std::vector<QPushButton*> out;
    for (const auto& item : items_) out.push_back(item.data());
    return out;
}

int ThemeCollectionViewController::currentItem() const {
    const auto stored = Preferences::shared().string(Preferences::PreferenceType::themeColor);
    // A missing stored value, or one that names no theme, counts as blue.
    const ColorTheme current =
        stored ? ColorTheme::fromRawValue(*stored).value_or(ColorTheme::blue) : ColorTheme(ColorTheme::blue);
    const auto found = std::find(themes_.begin(), themes_.end(), current);
    // A theme absent from `themes_` yields `themes_.size()` (7), which matches no item, so no
    // button gets the border.
    return static_cast<int>(found - themes_.begin());
}

void ThemeCollectionViewController::configureItems() {
    // Each item is a square of the view's width / 3.31.
    configuredWidth_ = view()->width();
    // Before layout the width can be 0; the previews are then sized for 390. Because
    // `configuredWidth_` records the real 0, the next layout with a real width configures again.
    const int width = view()->width() > 0 ? view()->width() : 390;
    const int side = static_cast<int>(width / kItemDivisor);
    const int current = currentItem();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QPushButton* item = items_[i];
        // The button can be gone while its `QPointer` slot remains.
        if (!item) continue;
        item->setFixedSize(side, side);
        item->setIconSize(QSize(side, side));
        item->setIcon(previewIcon(AppIconManager::iconImage(themes_[i], QSize(side * 2, side * 2)), side * 2,
                                  static_cast<int>(i) == current));
        // The same current flag is also set as a dynamic property on the button.
        item->setProperty("current", static_cast<int>(i) == current);
    }
}

void ThemeCollectionViewController::didSelectItem(int index) {
    // Indexes outside `themes_` are ignored and apply nothing.
    if (index < 0 || index >= static_cast<int>(themes_.size())) return;
    apply_(themes_[static_cast<std::size_t>(index)]);
    // The screen only goes back when it sits in a navigation controller.
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewController(true);
}

}  // namespace settings
