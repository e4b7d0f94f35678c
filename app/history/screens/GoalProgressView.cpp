/*
 * Shows up to four goal rows, daily to yearly, each a caption, a right-aligned progress/goal label
 * that can carry a drawn check mark, and a thin bar. Each public update method feeds updateRow,
 * which fills or hides one row and then calls relayout; relayout hides the whole view when no row
 * is shown. The view and every row start hidden, so nothing shows until an update passes a
 * progress and a goal of at least 1. Bars take the theme colour at construction and again on each
 * themeColorChange notification.
 */
#include "history/screens/GoalProgressView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>

#include "controls/ThemeColor.h"
#include "support/LocalizedStrings.h"

namespace {

constexpr int kCheckmarkGap = 4;

// Two pixels less than the font's line height, so the symbol sits inside a line of text.
int checkmarkSide(const QFontMetrics& metrics) { return metrics.height() - 2; }

// A filled circle with the check mark cut out, the way the system's template symbol renders.
QPainterPath checkmarkCircle(const QRectF& box) {
    QPainterPath circle;
    circle.addEllipse(box);
    QPainterPath tick;
    // Tick points are fractions of the box side: for a 16-pixel box the stroke starts 4.32 across
    // and 8.32 down from the box's corner, and its width is max(1.5, 1.92) = 1.92.
    const double s = box.width();
    tick.moveTo(box.left() + 0.27 * s, box.top() + 0.52 * s);
    tick.lineTo(box.left() + 0.44 * s, box.top() + 0.68 * s);
    tick.lineTo(box.left() + 0.74 * s, box.top() + 0.34 * s);
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(1.5, 0.12 * s));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Subtracting the stroked tick leaves it as a hole, so the check mark shows what lies behind
    // the label, not a second colour.
    return circle.subtracted(stroker.createStroke(tick));
}

}  // namespace

GoalProgressBar::GoalProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GoalProgressBar::setProgress(float progress) {
    progress_ = progress;
    update();
}

void GoalProgressBar::setProgressTintColor(const QColor& colour) {
    tint_ = colour;
    update();
}

void GoalProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(track, radius, radius);
    // A stored progress of 1.5 draws a full bar; zero or a negative one draws only the track.
    const double fraction = std::clamp(static_cast<double>(progress_), 0.0, 1.0);
    if (fraction > 0) {
        QRectF fill = track;
        // A small positive fraction still gets a full-height round cap: on a 200-pixel track, 0.01
        // would be 2 pixels wide but is drawn 6 wide.
        fill.setWidth(std::max(track.height(), track.width() * fraction));
        p.setBrush(tint_);
        p.drawRoundedRect(fill, radius, radius);
    }
}

GoalDetailLabel::GoalDetailLabel(QWidget* parent) : QLabel(parent) {}

void GoalDetailLabel::setShowsCheckmark(bool shows) {
    if (checkmark_ == shows) return;
    checkmark_ = shows;
    // sizeHint grows with the check mark, so the layout must be told the geometry changed or it
    // keeps the old width.
    updateGeometry();
    update();
}

QSize GoalDetailLabel::sizeHint() const {
    QSize size = QLabel::sizeHint();
    if (checkmark_) size.rwidth() += kCheckmarkGap + checkmarkSide(fontMetrics());
    return size;
}

void GoalDetailLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::WindowText);
    const QFontMetrics metrics = fontMetrics();
    const int side = checkmark_ ? checkmarkSide(metrics) : 0;
    // QLabel's own painting is replaced: the text is drawn by hand at its measured width so the
    // symbol can follow it directly, with the same total as sizeHint.
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = textWidth + (checkmark_ ? kCheckmarkGap + side : 0);
    // Right-aligned as a whole: the text, then the symbol.
    const int x = (alignment() & Qt::AlignRight) ? width() - total : 0;
    p.setPen(colour);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (checkmark_) {
        const QRectF box(x + textWidth + kCheckmarkGap, (height() - side) / 2.0, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(checkmarkCircle(box));
    }
}

GoalProgressView::GoalProgressView(QWidget* parent) : QWidget(parent) {
    setObjectName("goalsProgressView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // addRow writes the new widgets into the member pointers passed by reference, so each row's
    // members are set once its call returns.
    addRow(layout, "daily", QString::fromStdString(LocalizedStrings::goal_row_today()), dailyGoalStackView,
           dailyDetailLabel, dailyGoalProgressView);
    addRow(layout, "weekly", QString::fromStdString(LocalizedStrings::goal_row_this_week()), weeklyGoalStackView,
           weeklyDetailLabel, weeklyGoalProgressView);
    addRow(layout, "monthly", QString::fromStdString(LocalizedStrings::goal_row_this_month()), monthlyGoalStackView,
           monthlyDetailLabel, monthlyGoalProgressView);
    addRow(layout, "yearly", QString::fromStdString(LocalizedStrings::goal_row_this_year()), yearlyGoalStackView,
           yearlyDetailLabel, yearlyGoalProgressView);
    tintBars();
    // Posted on the main thread, where the view lives: delivered at once.
    themeObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        shell::themeColorChange, nullptr, nullptr, [this](const core::Notification&) { tintBars(); });
    setHidden(true);
}

void GoalProgressView::tintBars() {
    const QColor tint = shell::themeColor();
    for (auto* bar : {dailyGoalProgressView, weeklyGoalProgressView, monthlyGoalProgressView, yearlyGoalProgressView}) {
        bar->setProgressTintColor(tint);
    }
}

void GoalProgressView::addRow(QVBoxLayout* layout, const QString& name, const QString& caption, QWidget*& stack,
                              GoalDetailLabel*& label, GoalProgressBar*& bar) {
    stack = new QWidget(this);
    // With name "weekly" the parts become weeklyGoalStackView, weeklyCaptionLabel,
    // weeklyDetailLabel and weeklyGoalProgressView.
    stack->setObjectName(name + "GoalStackView");
    auto* rows = new QVBoxLayout(stack);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* title = new QLabel(caption, stack);
    title->setObjectName(name + "CaptionLabel");
    QFont captionFont = title->font();
    captionFont.setPixelSize(15);
    captionFont.setBold(true);
    title->setFont(captionFont);
    label = new GoalDetailLabel(stack);
    label->setObjectName(name + "DetailLabel");
    QFont detailFont = label->font();
    detailFont.setPixelSize(15);
    label->setFont(detailFont);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(label);
    rows->addLayout(line);
    bar = new GoalProgressBar(stack);
    bar->setObjectName(name + "GoalProgressView");
    rows->addWidget(bar);
    stack->setHidden(true);  // until its first update
    layout->addWidget(stack);
}

void GoalProgressView::relayout() {
    // With no row shown the view takes no room at all.
    const bool anyRow = !(dailyGoalStackView->isHidden() && weeklyGoalStackView->isHidden() &&
                          monthlyGoalStackView->isHidden() && yearlyGoalStackView->isHidden());
    setHidden(!anyRow);
    // Activating the layout now lets the changed row visibility reach the size hint before
    // updateGeometry tells the parent.
    if (layout()) layout()->activate();
    updateGeometry();
}

void GoalProgressView::updateDaily(std::optional<int> progress, std::optional<int> goal) {
    updateRow(progress, goal, dailyDetailLabel, dailyGoalProgressView, dailyGoalStackView);
}
void GoalProgressView::updateWeekly(std::optional<int> progress, std::optional<int> goal) {
    updateRow(progress, goal, weeklyDetailLabel, weeklyGoalProgressView, weeklyGoalStackView);
}
void GoalProgressView::updateMonthly(std::optional<int> progress, std::optional<int> goal) {
    updateRow(progress, goal, monthlyDetailLabel, monthlyGoalProgressView, monthlyGoalStackView);
}
void GoalProgressView::updateYearly(std::optional<int> progress, std::optional<int> goal) {
    updateRow(progress, goal, yearlyDetailLabel, yearlyGoalProgressView, yearlyGoalStackView);
}

void GoalProgressView::updateRow(std::optional<int> progress, std::optional<int> goal, GoalDetailLabel* label,
                                 GoalProgressBar* bar, QWidget* stack) {
    assert(label && bar && stack);
    // A goal of 0 or less counts as absent, which also keeps the division below from dividing by
    // zero.
    if (!progress || !goal || *goal < 1) {
        stack->setHidden(true);
        relayout();
        return;
    }
    label->setText(QString::number(*progress) + "/" + QString::number(*goal));
    // Example: 20 of 20 shows "20/20" with the check mark and a bar ratio of 1.0; 25 of 20 shows
    // "25/20", the mark, and a stored 1.25 that the bar draws full.
    label->setShowsCheckmark(*progress >= *goal);
    // Pinning the minimum width to the hint keeps the layout from squeezing the label below its
    // text plus symbol.
    label->setMinimumWidth(label->sizeHint().width());
    bar->setProgress(static_cast<float>(*progress) / static_cast<float>(*goal));
    stack->setHidden(false);
    relayout();
}
