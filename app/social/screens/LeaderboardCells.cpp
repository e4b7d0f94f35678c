/*
 * Builds the leaderboard's cells: a three-column podium, a ranked row, a two-segment filter, and
 * empty, invite and retry cells, along with `AvatarView`, which draws a round picture or a dark
 * disc with an optional ring. The podium and row cells fill from `LeaderboardUserRecord`s and
 * fetch avatars asynchronously from `LeaderboardImages`. Each fetch's callback is checked against
 * the ids the cell shows at that moment, so a reconfigured cell drops a late image, and a
 * generated image gets the name's letter drawn over it. Loading states fill labels with spaces and
 * lay shimmer layers over them; `prepareForReuse` stops those layers. The filter, invite and retry
 * cells report presses through their callbacks and do nothing while a callback is empty.
 */
#include "social/screens/LeaderboardCells.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/BorderButton.h"
#include "controls/ShimmerAnimationLayer.h"
#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "model/Preferences.h"
#include "social/screens/LeaderboardImages.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

namespace social {
namespace {

const QString kBold = QStringLiteral("MONTSERRAT-BOLD");
const QString kRegular = QStringLiteral("MONTSERRAT");

QFont boldFont(double size) { return ui::fontOrBoldSystem(kBold, size); }
// Falls back to the system font of the same size when the named font is not available.
QFont regularFont(double size) { return ui::font(kRegular, size).value_or(ui::systemFont(size)); }

QString lookup(std::string_view key) { return QString::fromStdString(LocalizedStrings::lookup(key)); }

// A label that shows its text as it stands (names are other people's text), shrinking and eliding it to fit.
ui::Label* plainLabel(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new ui::Label(parent);
    // Plain text, so a name containing markup shows literally; the font may shrink down to half
    // its size before the text is cut.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextColor(colour);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

QLabel* wrappedLabel(const QString& value, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    // Wrapped and centred plain text, coloured through the palette rather than a style sheet.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Keeps a shimmer layer over the whole of its view when the view is laid out again.
class ShimmerFollower : public QObject {
public:
    // The follower's parent is the layer, so it is deleted along with the layer; it watches the
    // view, not the layer.
    ShimmerFollower(QWidget* view, QWidget* layer) : QObject(layer), layer_(layer) { view->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) layer_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // False lets the view handle its own resize as usual.
        return false;
    }

private:
    QWidget* layer_;
};

void addShimmer(QWidget* view) {
    // Any shimmer already on the view is stopped before the new layer is made.
    shell::stopShimmer(view);
    // The layer copies the view's current rect, so the view must already be laid out; the follower
    // keeps the layer matched to later resizes.
    auto* layer = new shell::ShimmerAnimationLayer(view->rect(), view);
    new ShimmerFollower(view, layer);
    layer->startAnimation();
}

shell::BorderButton* whiteButton(const QString& title, QWidget* parent) {
    auto* button = new shell::BorderButton(Qt::white, Qt::white, parent);
    button->setText(title);
    button->setFont(boldFont(20));
    button->setFontSize(20);
    button->setFixedHeight(58);
    button->setBackgroundColor(QColor(Qt::white));
    button->setBorderWidth(1);
    return button;
}

}  // namespace

// Puts `decimalString(count)` in place of "{}" in the localized push-up template.
QString pushUpsText(long long count) {
    return QString::fromStdString(LocalizedStrings::fill(
        LocalizedStrings::lookup(LocalizedStrings::kPushUpCountTemplate), "{}", decimalString(count)));
}

// The name, the ordinal of `place` and the push-up text joined by single spaces; used as the
// cell's or column's accessible name.
QString accessibleText(const LeaderboardUserRecord& record, int place) {
    return QString::fromStdString(record.displayName) + QLatin1Char(' ') +
           QString::fromStdString(ordinalString(place)) + QLatin1Char(' ') + pushUpsText(record.pushUps);
}

// ---- Avatar

AvatarView::AvatarView(int diameter, QColor ring, double ringWidth, bool shadow, QWidget* parent)
    : QWidget(parent), ring_(ring), ringWidth_(ringWidth) {
    setFixedSize(diameter, diameter);
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(this);
        QColor colour = ring;
        // The shadow takes the ring's colour at half opacity, 5 points down with a 16-point blur.
        colour.setAlphaF(0.5);
        effect->setColor(colour);
        effect->setOffset(0, 5);
        effect->setBlurRadius(16);
        setGraphicsEffect(effect);
    }
}

void AvatarView::setImage(std::optional<QImage> image) {
    image_ = std::move(image);
    update();
}

void AvatarView::addLetter(const QString& letter) {
    // A second call keeps the first letter, even when it is given a different one.
    if (letter_) return;
    letter_ = new QLabel(letter, this);
    letter_->setObjectName(QStringLiteral("letterLabel"));
    letter_->setTextFormat(Qt::PlainText);
    letter_->setAlignment(Qt::AlignCenter);
    letter_->setFont(boldFont(16));
    QPalette palette = letter_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    letter_->setPalette(palette);
    letter_->setGeometry(rect());
    letter_->show();
}

void AvatarView::removeLetter() {
    // Deleting a null pointer does nothing, so this can be called when there is no letter.
    delete letter_;
    letter_ = nullptr;
}

void AvatarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (letter_) letter_->setGeometry(rect());
}

void AvatarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inset by half a pixel so the antialiased edge of the circle stays inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath circle;
    circle.addEllipse(bounds);
    // No image or a null image gives the dark grey disc instead.
    if (image_ && !image_->isNull()) {
        painter.save();
        painter.setClipPath(circle);
        painter.drawImage(bounds, *image_);
        painter.restore();
    } else {
        painter.fillPath(circle, QColor(44, 44, 46));
    }
    if (ringWidth_ > 0) {
        QPen pen(ring_, ringWidth_);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so insetting by half its width keeps the whole ring inside
        // `bounds`: a 3.7-point ring on a 90-point avatar is drawn 1.85 points further in.
        const double inset = ringWidth_ / 2;
        painter.drawEllipse(bounds.adjusted(inset, inset, -inset, -inset));
    }
}

// ---- Podium

namespace {

// A place badge: a white disc in a 3.7-point ring of the board's background.
class PlaceBadge : public QWidget {
public:
    explicit PlaceBadge(QWidget* parent) : QWidget(parent) { setFixedSize(25, 25); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double border = 3.7;
        // The same half-border inset: in the 25-point square, the 3.7 border's disc spans 1.85 to
        // 23.15.
        const QRectF disc = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        painter.setPen(QPen(QColor(23, 23, 23), border));
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);
    }
};

// A podium column: the badge sits on the avatar's bottom edge, over the next row.
class PodiumColumn : public QWidget {
public:
    using QWidget::QWidget;
    AvatarView* avatar = nullptr;
    QWidget* badge = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        place();
    }

public:
    void place() {
        if (!avatar || !badge) return;
        const QRect frame = avatar->geometry();
        // Centres the badge on the avatar and puts its middle on the avatar's bottom edge; the +1
        // makes up for `QRect`'s inclusive right and bottom. Example: an avatar from x 20, 60
        // wide, has centre x 49 ((20 + 79) / 2), so a 25-point badge goes to 38 and is centred at
        // 50.5.
        badge->move(frame.center().x() - badge->width() / 2 + 1, frame.bottom() - badge->height() / 2 + 1);
        // Raised so it draws over the avatar and the name below it.
        badge->raise();
    }
};

// The smallest a podium or row name is drawn at before it is cut short: still readable.
constexpr double kNameMinimumScale = 0.75;

// A name takes the width its column or row gives it, however long: it shrinks to a readable size, then elides.
void fitNameToItsColumn(ui::Label* name) {
    name->setMinimumScaleFactor(kNameMinimumScale);
    // The Ignored width policy means a long name never widens its column, so the three columns
    // stay equal.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(1);
}

}  // namespace

LeaderboardTop3Cell::LeaderboardTop3Cell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    std::array<PodiumColumn*, 3> made{};
    for (int place = 0; place < 3; ++place) {
        const bool first = place == 0;
        // The first place gets the larger avatar and the gold ring; second and third are 60 points
        // with a white ring.
        const int diameter = first ? 90 : 60;
        auto* column = new PodiumColumn(this);
        column->setObjectName(QStringLiteral("podiumColumn%1").arg(place + 1));
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* avatar = new AvatarView(diameter, first ? QColor(255, 204, 0) : QColor(Qt::white), 3.7, true, column);
        stack->addWidget(avatar, 0, Qt::AlignHCenter);
        auto* badge = new PlaceBadge(column);
        badge->setObjectName(QStringLiteral("placeBadge"));
        // The number is a child of the badge, filling its 25-point square.
        auto* placeLabel = new QLabel(QString::number(place + 1), badge);
        placeLabel->setObjectName(QStringLiteral("placeLabel"));
        placeLabel->setGeometry(0, 0, 25, 25);
        placeLabel->setAlignment(Qt::AlignCenter);
        placeLabel->setFont(boldFont(18));
        placeLabel->setStyleSheet(QStringLiteral("color: rgb(0,18,41); border: none; background: transparent;"));
        column->avatar = avatar;
        column->badge = badge;
        // The name and the push-ups stand closer together than the ring and the name.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = plainLabel(boldFont(18), Qt::white, column);
        name->setAlignment(Qt::AlignCenter);
        name->setObjectName(QStringLiteral("nameLabel"));
        fitNameToItsColumn(name);
        texts->addWidget(name);
        auto* pushUps = plainLabel(boldFont(15), QColor(255, 255, 255, 178), column);
        pushUps->setAlignment(Qt::AlignCenter);
        pushUps->setObjectName(QStringLiteral("pushUpsLabel"));
        pushUps->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        pushUps->setMinimumWidth(1);
        texts->addWidget(pushUps);
        stack->addLayout(texts);
        // No accessible name until `configure` gives the column a record.
        column->setAccessibleName({});
        avatars_[static_cast<std::size_t>(place)] = avatar;
        placeLabels_[static_cast<std::size_t>(place)] = placeLabel;
        nameLabels_[static_cast<std::size_t>(place)] = name;
        pushUpsLabels_[static_cast<std::size_t>(place)] = pushUps;
        columns_[static_cast<std::size_t>(place)] = column;
        made[static_cast<std::size_t>(place)] = column;
    }
    // Second, first, third from the left: the winner in the middle, the others centred on it from top to
    // bottom; three equal columns, however long the names.
    row->addWidget(made[1], 1, Qt::AlignVCenter);
    // Equal stretch for each column; `made` holds them by place, and the row adds them as second,
    // first, third.
    row->addWidget(made[0], 1, Qt::AlignVCenter);
    row->addWidget(made[2], 1, Qt::AlignVCenter);
}

void LeaderboardTop3Cell::configure(const std::vector<LeaderboardUserRecord>& records,
                                    const std::shared_ptr<LeaderboardImages>& images) {
    isLoading_ = false;
    // Only the records that have an id go into `ids`: three records without ids (the loading
    // state) give an empty list.
    std::vector<std::string> ids;
    for (const auto& record : records) {
        if (record.id) ids.push_back(*record.id);
    }
    // This snapshot is what `setAvatar` compares a late callback's ids against.
    top3Ids_ = ids;
    top3_ = records;
    // At most three records are used; with fewer, the remaining columns keep whatever they showed
    // before.
    for (std::size_t i = 0; i < records.size() && i < 3; ++i) {
        const LeaderboardUserRecord& record = records[i];
        const int column = static_cast<int>(i);
        placeLabels_[i]->setText(QString::number(column + 1));
        nameLabels_[i]->setText(QString::fromStdString(record.displayName));
        pushUpsLabels_[i]->setText(pushUpsText(record.pushUps));
        columns_[i]->setAccessibleName(accessibleText(record, column + 1));
        if (record.id && images) {
            QPointer<LeaderboardTop3Cell> self(this);
            // The column and the id list are captured by value, so the answer is checked against
            // what was asked for, not against what is shown now.
            images->avatar(*record.id, [self, column, ids, images](std::optional<QImage> image) {
                if (self) self->setAvatar(std::move(image), column, ids, images);
            });
        } else {
            // Without an id or an image source, the avatar is cleared at once and drawn as the
            // dark disc.
            setAvatar(std::nullopt, column, ids, images);
        }
    }
}

void LeaderboardTop3Cell::setAvatar(std::optional<QImage> image, int column, const std::vector<std::string>& ids,
                                    const std::shared_ptr<LeaderboardImages>& images) {
    // Drops the image when the cell has been configured with different ids since the request, or
    // when the column has no record.
    if (!top3Ids_ || *top3Ids_ != ids || !top3_ || static_cast<std::size_t>(column) >= top3_->size()) return;
    AvatarView* view = avatars_[static_cast<std::size_t>(column)];
    // A generated image gets the first letter of the name drawn over it; a real picture removes
    // any letter.
    if (image && images && images->isGenerated(*image)) {
        view->addLetter(
            LeaderboardImages::letter(QString::fromStdString((*top3_)[static_cast<std::size_t>(column)].displayName)));
    } else {
        view->removeLetter();
    }
    view->setImage(std::move(image));
}

void LeaderboardTop3Cell::configureLoading() {
    // Three empty records with no image source: the names take the records' default text and the
    // avatars fall back to dark discs.
    configure({LeaderboardUserRecord{}, LeaderboardUserRecord{}, LeaderboardUserRecord{}}, nullptr);
    // Ten spaces give each push-up label a width for its shimmer bar.
    for (ui::Label* label : pushUpsLabels_) label->setText(QString(10, QLatin1Char(' ')));
    for (QWidget* column : columns_) column->setAccessibleName({});
    // Set after `configure`, which clears the flag.
    isLoading_ = true;
}

void LeaderboardTop3Cell::startShimmer() {
    // Only a podium in the loading state shimmers.
    if (!isLoading_) return;
    ensurePolished();
    // Polishing and activating the layouts first gives the labels their final sizes before each
    // shimmer layer copies its view's rect.
    if (layout()) layout()->activate();
    for (std::size_t i = 0; i < 3; ++i) {
        if (columns_[i]->layout()) columns_[i]->layout()->activate();
        addShimmer(nameLabels_[i]);
        addShimmer(pushUpsLabels_[i]);
        addShimmer(avatars_[i]);
    }
}

void LeaderboardTop3Cell::prepareForReuse() {
    isLoading_ = false;
    for (std::size_t i = 0; i < 3; ++i) {
        shell::stopShimmer(nameLabels_[i]);
        shell::stopShimmer(pushUpsLabels_[i]);
        shell::stopShimmer(avatars_[i]);
        avatars_[i]->setImage(std::nullopt);
        avatars_[i]->removeLetter();
        nameLabels_[i]->setText({});
        pushUpsLabels_[i]->setText({});
    }
}

std::optional<LeaderboardUserRecord> LeaderboardTop3Cell::recordAt(const QPoint& point) const {
    if (!top3_) return std::nullopt;
    for (std::size_t i = 0; i < 3 && i < top3_->size(); ++i) {
        // The column's frame in the cell's coordinates, compared with `point`, which must be given
        // in the same coordinates.
        const QRect frame(columns_[i]->mapTo(this, QPoint(0, 0)), columns_[i]->size());
        if (frame.contains(point)) return (*top3_)[i];
    }
    return std::nullopt;
}

std::vector<QRect> LeaderboardTop3Cell::keyboardParts() const {
    std::vector<QRect> parts;
    for (std::size_t i = 0; top3_ && i < 3 && i < top3_->size(); ++i) {
        parts.emplace_back(columns_[i]->mapTo(this, QPoint(0, 0)), columns_[i]->size());
    }
    // Sorted by x so that keyboard order follows the screen (second, first, third), not the place
    // order kept in `columns_`.
    std::sort(parts.begin(), parts.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return parts;
}

// ---- Row

LeaderboardRowCell::LeaderboardRowCell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    placeLabel_ = plainLabel(regularFont(16), Qt::white, this);
    placeLabel_->setObjectName(QStringLiteral("placeLabel"));
    placeLabel_->setFixedWidth(20);
    // No ring and no shadow on a row's avatar.
    avatar_ = new AvatarView(50, Qt::transparent, 0, false, this);
    nameLabel_ = plainLabel(regularFont(16), Qt::white, this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    fitNameToItsColumn(nameLabel_);
    pushUpsLabel_ = new QLabel(this);
    pushUpsLabel_->setObjectName(QStringLiteral("pushUpsLabel"));
    pushUpsLabel_->setTextFormat(Qt::PlainText);
    pushUpsLabel_->setFont(regularFont(16));
    pushUpsLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pushUpsLabel_->setMinimumWidth(30);
    // A minimum of 30 points and the Minimum policy: the count grows as wide as its text needs,
    // and never gets narrower than 30.
    pushUpsLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    QPalette palette = pushUpsLabel_->palette();
    palette.setColor(QPalette::WindowText, shell::darkGray);
    pushUpsLabel_->setPalette(palette);
    row->addWidget(placeLabel_);
    row->addWidget(avatar_);
    // The texts keep their own height, so a loading row shows bars rather than blocks.
    row->addWidget(nameLabel_, 1, Qt::AlignVCenter);
    row->addSpacing(4);
    row->addWidget(pushUpsLabel_, 0, Qt::AlignVCenter);
}

void LeaderboardRowCell::configure(int place, const LeaderboardUserRecord& record,
                                   const std::shared_ptr<LeaderboardImages>& images) {
    // The id and the record are stored before the fetch starts, so `setAvatar` can tell a late
    // answer from a current one.
    id_ = record.id;
    record_ = record;
    placeLabel_->setText(QString::number(place));
    nameLabel_->setText(QString::fromStdString(record.displayName));
    pushUpsLabel_->setText(pushUpsText(record.pushUps));
    setAccessibleName(accessibleText(record, place));
    if (record.id && images) {
        QPointer<LeaderboardRowCell> self(this);
        const auto id = record.id;
        images->avatar(*record.id, [self, id, images](std::optional<QImage> image) {
            if (self) self->setAvatar(std::move(image), id, images);
        });
    } else {
        setAvatar(std::nullopt, record.id, images);
    }
}

void LeaderboardRowCell::setAvatar(std::optional<QImage> image, const std::optional<std::string>& id,
                                   const std::shared_ptr<LeaderboardImages>& images) {
    // Two records without an id both compare equal here, since both ids are empty.
    if (id_ != id || !record_) return;
    if (image && images && images->isGenerated(*image)) {
        avatar_->addLetter(LeaderboardImages::letter(QString::fromStdString(record_->displayName)));
        avatar_->setImage(std::move(image));
        return;
    }
    avatar_->removeLetter();
    // Without an image the previous picture stays; only `prepareForReuse` clears it.
    if (image) avatar_->setImage(std::move(image));
}

void LeaderboardRowCell::configureLoading(int place) {
    placeLabel_->setText(QString::number(place));
    nameLabel_->setText(QString(12, QLatin1Char(' ')));
    pushUpsLabel_->setText(QString(12, QLatin1Char(' ')));
    // A 70-point minimum gives the loading bar its width; `prepareForReuse` puts it back to 30.
    pushUpsLabel_->setMinimumWidth(70);
    // The layout is activated first so that each shimmer layer copies the label's final size.
    if (layout()) layout()->activate();
    addShimmer(nameLabel_);
    addShimmer(pushUpsLabel_);
    addShimmer(avatar_);
}

void LeaderboardRowCell::prepareForReuse() {
    shell::stopShimmer(nameLabel_);
    shell::stopShimmer(pushUpsLabel_);
    shell::stopShimmer(avatar_);
    avatar_->removeLetter();
    avatar_->setImage(std::nullopt);
    pushUpsLabel_->setMinimumWidth(30);
}

// ---- Filter

LeaderboardFilterCell::LeaderboardFilterCell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    const QString theme = shell::themeColor().name();
    // Index 0 is Friends and index 1 is Global; the same numbers are the button ids in the group.
    const std::array<QString, 2> titles = {lookup("Friends"), lookup("Global")};
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (std::size_t i = 0; i < 2; ++i) {
        auto* button = new QPushButton(titles[i], this);
        button->setObjectName(i == 0 ? QStringLiteral("friendsSegment") : QStringLiteral("globalSegment"));
        button->setCheckable(true);
        button->setFont(boldFont(16));
        button->setMinimumHeight(34);
        // Only the outer corners are rounded: the left button's left corners and the right
        // button's right corners. A checked button takes the theme colour.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: rgb(58,58,60); color: white; border: none; border-%1-radius: 8px;"
                           " border-%2-radius: 8px; }"
                           "QPushButton:checked { background: %3; }")
                .arg(i == 0 ? QStringLiteral("top-left") : QStringLiteral("top-right"),
                     i == 0 ? QStringLiteral("bottom-left") : QStringLiteral("bottom-right"), theme));
        group->addButton(button, static_cast<int>(i));
        row->addWidget(button, 1);
        buttons_[i] = button;
    }
    // `idClicked` is emitted for a click by the user or by `choose`, never for `setChecked`, so
    // `setSelectedSegment` neither calls `onSelect` nor stores the preference.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        // Without `onSelect`, the choice is not stored in the preferences either.
        if (!onSelect) return;
        const LeaderboardSegment segment = id == 1 ? LeaderboardSegment::global : LeaderboardSegment::friends;
        onSelect(segment);
        if (preferences) preferences->setString(rawValue(segment), Preferences::PreferenceType::leaderboardSegment);
    });
}

void LeaderboardFilterCell::setSelectedSegment(std::optional<LeaderboardSegment> segment) {
    // No segment leaves the buttons as they are.
    if (!segment) return;
    buttons_[segment == LeaderboardSegment::global ? 1 : 0]->setChecked(true);
}

std::optional<LeaderboardSegment> LeaderboardFilterCell::selectedSegment() const {
    if (buttons_[0]->isChecked()) return LeaderboardSegment::friends;
    if (buttons_[1]->isChecked()) return LeaderboardSegment::global;
    // Neither button is checked until one is chosen or set.
    return std::nullopt;
}

void LeaderboardFilterCell::choose(LeaderboardSegment segment) { button(segment)->click(); }

QPushButton* LeaderboardFilterCell::button(LeaderboardSegment segment) const {
    return buttons_[segment == LeaderboardSegment::global ? 1 : 0];
}

// ---- Empty, invite, retry

LeaderboardEmptyCell::LeaderboardEmptyCell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 0, 18, 0);
    stack->setSpacing(8);
    // Stretch only above the texts, so they sit at the bottom of the cell.
    stack->addStretch(1);
    auto* title = wrappedLabel(lookup("Invite Your Friends!"), boldFont(25), Qt::white, this);
    title->setObjectName(QStringLiteral("emptyTitleLabel"));
    auto* message =
        wrappedLabel(lookup("Plimset is more fun with friends. Invite them now and let the challenge begin!"),
                     regularFont(18), QColor(142, 142, 147), this);
    message->setObjectName(QStringLiteral("emptyMessageLabel"));
    stack->addWidget(title);
    stack->addWidget(message);
}

LeaderboardInviteFriendCell::LeaderboardInviteFriendCell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 0, 18, 0);
    button_ = whiteButton(lookup("Invite Friends"), this);
    button_->setObjectName(QStringLiteral("inviteFriendsButton"));
    column->addStretch(1);
    column->addWidget(button_);
    column->addStretch(1);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (onInvite) onInvite();
    });
    // 70 points leaves room around the 58-point button.
    setMinimumHeight(70);
}

QPushButton* LeaderboardInviteFriendCell::button() const { return button_; }

LeaderboardRetryCell::LeaderboardRetryCell(QWidget* parent) : ui::CollectionCell(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 0, 18, 0);
    stack->setSpacing(0);
    titleLabel_ = wrappedLabel({}, boldFont(25), Qt::white, this);
    titleLabel_->setObjectName(QStringLiteral("retryTitleLabel"));
    messageLabel_ = wrappedLabel({}, regularFont(17), QColor(199, 199, 204), this);
    messageLabel_->setObjectName(QStringLiteral("retryMessageLabel"));
    button_ = whiteButton({}, this);
    button_->setObjectName(QStringLiteral("retryButton"));
    // 10 points between the title and the message, 25 after the message.
    stack->addStretch(1);
    stack->addWidget(titleLabel_);
    stack->addSpacing(10);
    stack->addWidget(messageLabel_);
    stack->addSpacing(25);
    stack->addWidget(button_);
    stack->addStretch(1);
    connect(button_, &QPushButton::clicked, this, [this] { press(); });
}

void LeaderboardRetryCell::configure(State state) {
    state_ = state;
    if (state == State::noServer) {
        titleLabel_->setText(QString::fromUtf8(noServerTitle));
        messageLabel_->setText(QString::fromUtf8(noServerMessage));
        button_->setText(QString::fromUtf8(noServerButtonTitle));
    } else if (state == State::retry) {
        titleLabel_->setText(QString::fromStdString(LocalizedStrings::error_alert_title()));
        messageLabel_->setText(QString::fromStdString(LocalizedStrings::leaderboard_empty_error_retry_message()));
        button_->setText(QString::fromStdString(LocalizedStrings::leaderboard_empty_error_retry_button_title()));
    } else {
        titleLabel_->setText(QString::fromStdString(LocalizedStrings::leaderboard_not_authenticated_title()));
        messageLabel_->setText(QString::fromStdString(LocalizedStrings::leaderboard_not_authenticated_message()));
        button_->setText(QString::fromStdString(LocalizedStrings::leaderboard_empty_not_authenticated_button_title()));
    }
}

QPushButton* LeaderboardRetryCell::actionButton() const { return button_; }

void LeaderboardRetryCell::press() {
    // The action follows the state that `configure` last set, not the texts the button shows.
    switch (state_) {
        case State::retry:
            if (onRetry) onRetry();
            break;
        case State::notAuthenticated:
            if (onSignIn) onSignIn();
            break;
        case State::noServer:
            if (onOpenDataFolder) onOpenDataFolder();
            break;
    }
}

}  // namespace social
