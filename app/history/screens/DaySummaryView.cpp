#include "history/screens/DaySummaryView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "controls/PushUpButtonView.h"
#include "support/LocalizedStrings.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Label.h"

namespace history {
namespace {

constexpr int kSummaryCounterSide = 170;
constexpr double kFadedAlpha = 0.1;

}  // namespace

DaySummaryView::DaySummaryView(QWidget* parent) : QWidget(parent) {
    setObjectName(identifier());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    dateLabel = new QLabel(this);
    dateLabel->setObjectName(QStringLiteral("dayTitleLabel"));
    dateLabel->setAlignment(Qt::AlignHCenter);
    dateLabel->setWordWrap(true);
    QFont font = dateLabel->font();
    font.setPixelSize(22);
    font.setBold(true);
    dateLabel->setFont(font);
    QPalette palette = dateLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    dateLabel->setPalette(palette);
    column->addWidget(dateLabel);

    // The counter sits in a holder that carries the faded look, so the counter keeps its own effect (its
    // shadow and the pop-in's scale).
    counterHolder_ = new QWidget(this);
    counterHolder_->setFixedSize(kSummaryCounterSide, kSummaryCounterSide);
    pushUpButtonView = new shell::PushUpButtonView(counterHolder_);
    pushUpButtonView->setObjectName(QStringLiteral("dayPushUpButtonView"));
    pushUpButtonView->setGeometry(0, 0, kSummaryCounterSide, kSummaryCounterSide);
    pushUpButtonView->setup();
    // The count fits under the caption at this size (the counter's own font is for the start screen's).
    pushUpButtonView->setRepLabelFont(60, 60);
    pushUpButtonView->repLabel->setObjectName(QStringLiteral("dayTotalLabel"));
    column->addWidget(counterHolder_, 0, Qt::AlignHCenter);
}

void DaySummaryView::configure(const std::string& dayTitle, int dayPushUps, bool isFaded) {
    dateLabel->setText(QString::fromStdString(dayTitle));
    pushUpButtonView->repLabel->setText(QString::number(dayPushUps));
    pushUpButtonView->layoutIfNeeded();
    pushUpButtonView->setThemedBorderWidth(13);
    // The caption is the singular for every count, as the counter on the start screen says it.
    pushUpButtonView->setExtraText(QString::fromStdString(LocalizedStrings::push_up()));
    setAutoFillBackground(false);
    ui::setAlpha(counterHolder_, isFaded ? kFadedAlpha : 1.0);
    shouldAnimate = !isFaded;
}

double DaySummaryView::counterAlpha() const { return ui::alpha(counterHolder_); }

void DaySummaryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    animateIn();
}

void DaySummaryView::animateIn() {
    if (!window() || !isVisible() || !shouldAnimate || ui::Device::isReduceMotionEnabled()) return;
    pushUpButtonView->setScale(0.75);
    QPointer<shell::PushUpButtonView> counter(pushUpButtonView);
    ui::Animator::Options options;
    options.spring = ui::Spring{0.5, 5.0};
    ui::Animator::animate(
        pushUpButtonView, QStringLiteral("transform"), 0.75, 1.0, 1.0,
        [counter](const QVariant& value) {
            if (counter) counter->setScale(value.toDouble());
        },
        options,
        [counter](bool /*finished*/) {
            if (counter) counter->setScale(1.0);
        });
}

}  // namespace history
