/*
 * Builds the calendar day cell: a content widget with the day-number label above a square
 * PushUpButtonView, laid out by hand on every resize or compact change. configure turns a date,
 * its in-month flag and a count into a DayCellAppearance and applies its text, accessibility name,
 * colour, visibility and alpha. showLoading blanks the count while already naming the label for
 * the new day, and prepareForReuse clears only the date. Dimming uses an opacity effect on the
 * content widget that exists only while alpha is below 1.
 */
#include "history/screens/PushCalendarCell.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>

#include "controls/PushUpButtonView.h"
#include "controls/ThemeColor.h"
#include "controls/ViewTransformEffect.h"
#include "history/CalendarModel.h"
#include "support/DateHelpers.h"
#include "ui/Device.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace history {
namespace {

// Built once on first use as a static local; phones get this 15 px font, other idioms the 20 px
// one below.
const QFont& dayFont() {
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(15);
        return f;
    }();
    return font;
}

const QFont& largeDayFont() {
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(20);
        return f;
    }();
    return font;
}

// Uses appFormatter's "yyyy-MM-dd" pattern, so the label's object name changes with every day the
// cell shows; showLoading and configure both set it, so the name tracks the day even before the
// count arrives.
QString countName(core::Date day) {
    return QStringLiteral("dayCount-") + QString::fromStdString(appFormatter().string(day, "yyyy-MM-dd"));
}

}  // namespace

PushCalendarCell::PushCalendarCell(QWidget* parent) : calendargrid::GridCell(parent) {
    setObjectName(identifier());
    content_ = new QWidget(this);
    dayLabel = new QLabel(content_);
    dayLabel->setObjectName(QStringLiteral("dayLabel"));
    dayLabel->setAlignment(Qt::AlignCenter);
    // The idiom is read only here, so a cell keeps the font it was built with.
    dayLabel->setFont(ui::Device::idiom() == ui::Idiom::phone ? dayFont() : largeDayFont());
    pushUpButtonView = new shell::PushUpButtonView(content_);
    pushUpButtonView->setThemedBorderWidth(3);
    pushUpButtonView->setup();
    // A day's counter shows no picture.
    if (pushUpButtonView->backgroundImageView) pushUpButtonView->backgroundImageView->setImage(QImage());
    // Dimmed until it is configured.
    setContentAlpha(kDimmedAlpha);
    layoutContent();
}

void PushCalendarCell::setCompact(bool compact) {
    compact_ = compact;
    layoutContent();
}

void PushCalendarCell::resizeEvent(QResizeEvent* event) {
    calendargrid::GridCell::resizeEvent(event);
    layoutContent();
}

void PushCalendarCell::layoutContent() {
    content_->setGeometry(rect());
    // Worked example: a 40×60 cell, not compact, puts the label at y 2, 22 high, so
    // geometry().bottom() is 23, top is 27 and side is min(36, 31) = 31, centred at x 4; compact
    // gives bottom 15, top 16 and side min(36, 42) = 36 at x 2.
    const int labelHeight = compact_ ? 16 : 22;
    dayLabel->setGeometry(0, compact_ ? 0 : 2, width(), labelHeight);
    const int top = dayLabel->geometry().bottom() + (compact_ ? 1 : 4);
    // The max with 0 keeps the side non-negative when the cell is smaller than the label and
    // margins, such as at construction.
    const int side = std::max(0, std::min(width() - 4, height() - top - 2));
    pushUpButtonView->setGeometry((width() - side) / 2, top, side, side);
}

void PushCalendarCell::setContentAlpha(double alpha) {
    alpha_ = alpha;
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
    // At full opacity the effect is removed rather than set to 1; Qt deletes the replaced effect,
    // so an opaque cell paints with no effect at all.
    if (alpha >= 1.0) {
        if (effect) content_->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        // Created lazily and parented to content_, which then owns it.
        effect = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void PushCalendarCell::showLoading(core::Date day) {
    date = day;
    // Empties the accessibility name and count text so no stale number from a reused cell is shown
    // or announced while loading.
    pushUpButtonView->setAccessibleName(QString());
    pushUpButtonView->repLabel->setText(QString());
    pushUpButtonView->repLabel->setObjectName(countName(day));
}

// Only the date is reset; texts, visibility and alpha stay until the next showLoading or
// configure.
void PushCalendarCell::prepareForReuse() { date.reset(); }

void PushCalendarCell::configure(const calendargrid::CellState& state, int count, bool monthStyle) {
    date = state.date;
    pushUpButtonView->setRepLabelFont(13, monthStyle ? 45 : 20);
    const DayCellAppearance appearance =
        dayCellAppearance(state.date, state.isInMonth(), count, core::Date::now(), appCalendar());
    pushUpButtonView->setAccessibleName(QString::fromStdString(appearance.accessibilityLabel));
    pushUpButtonView->repLabel->setText(QString::fromStdString(appearance.countText));
    pushUpButtonView->repLabel->setObjectName(countName(state.date));
    pushUpButtonView->layoutIfNeeded();
    // Only week-strip cells get the oval shadow, and only when the view has a transform effect;
    // nothing here removes a shadow once set.
    if (!monthStyle && pushUpButtonView->transformEffect()) {
        pushUpButtonView->transformEffect()->setOvalShadow(
            shell::ViewTransformEffect::OvalShadow{QColor(0, 0, 0, 51), 3, QPointF(0, -3)});
    }
    dayLabel->setText(QString::fromStdString(appearance.dayNumber));
    QPalette palette = dayLabel->palette();
    // Today's number takes the theme colour, every other day white, as the appearance decides.
    palette.setColor(QPalette::WindowText, appearance.highlightsToday ? shell::themeColor() : QColor(Qt::white));
    dayLabel->setPalette(palette);
    // A hidden day's cell is made invisible, but its alpha is still stored and applied.
    setVisible(!appearance.hidden);
    setContentAlpha(appearance.alpha);
}

}  // namespace history
