/*
 * Builds the share card in code: a dark card with the push-up counter button on top and the date,
 * duration and streak labels below it. configure fills the counter and the texts, and may hide the
 * streak line. layoutCard runs from the constructor, from configure and on every resize. It sizes
 * the counter from the room the label lines leave and stacks the labels under it.
 */
#include "stats/screens/ShareView.h"

#include <QPalette>

#include "controls/PushUpButtonView.h"
#include "support/LocalizedStrings.h"
#include "ui/Label.h"
#include "ui/Resources.h"

namespace stats {

namespace {

// Long texts shrink to fit the card's width.
QLabel* makeLabel(const char* name, QWidget* parent) {
    auto* label = new ui::Label(parent);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ui::font(QStringLiteral("Montserrat-SemiBold"), 13).value_or(ui::systemFont(13)));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

}  // namespace

ShareView::ShareView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shareView"));
    resize(kSize, kSize);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 18, 41));
    setPalette(palette);

    pushUpButton = new shell::PushUpButtonView(this);
    pushUpButton->setObjectName(QStringLiteral("pushUpButton"));
    pushUpButton->setThemedBorderWidth(7);
    if (!pushUpButton->isSetup()) pushUpButton->setup();
    pushUpButton->setRepLabelFont(50, 50);
    // Without the background resource, the button keeps whatever background it already has.
    if (const auto picture = ui::image(QStringLiteral("pushUpButtonBackground"))) {
        pushUpButton->backgroundImageView->setImage(*picture);
    }

    dateLabel = makeLabel("dateLabel", this);
    durationLabel = makeLabel("durationLabel", this);
    durationLabel->setStyleSheet(QStringLiteral("color: rgb(236, 183, 0);"));
    streakLabel = makeLabel("streakLabel", this);
    // The streak line replaces makeLabel's font and colour with its own bold font and orange.
    streakLabel->setFont(ui::font(QStringLiteral("Montserrat-Bold"), 12).value_or(ui::boldSystemFont(12)));
    streakLabel->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    layoutCard();
}

QString ShareView::extraText(int pushUps) {
    return QString::fromStdString(pushUps == 1 ? LocalizedStrings::push_up() : LocalizedStrings::push_ups());
}

void ShareView::configure(int pushUps, const QString& date, const QString& duration,
                          const std::optional<QString>& streak) {
    pushUpButton->repLabel->setText(QString::number(pushUps));
    pushUpButton->layoutIfNeeded();
    dateLabel->setText(date);
    durationLabel->setText(duration);
    pushUpButton->setExtraText(extraText(pushUps));
    if (streak) {
        streakLabel->setText(*streak);
    } else {
        // With streakShown_ false, layoutCard counts two lines instead of three, so the counter
        // grows into the freed room.
        streakLabel->hide();
        streakShown_ = false;
    }
    layoutCard();
}

void ShareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCard();
}

// The counter takes the upper part of the card, the three lines the lower; a hidden streak line gives its
// room to the others.
void ShareView::layoutCard() {
    const int w = width();
    const int h = height();
    // At the default 200 x 200 with the streak shown: lineHeight = 16, margin = 10, counter =
    // min(180, 200 - 20 - 48 - 5) = 127 and top = (200 - 127 - 5 - 48) / 2 = 10. The labels then
    // sit at y = 142, 158 and 174. Without the streak the counter becomes 143 and the two labels
    // sit at 158 and 174.
    const int lineHeight = qMax(14, h / 12);
    const int lines = streakShown_ ? 3 : 2;
    const int margin = h / 20;
    // qMax keeps the counter at zero rather than negative on a card too small for the lines and
    // margins.
    const int counter = qMax(0, qMin(w - 2 * margin, h - 2 * margin - lines * lineHeight - margin / 2));
    const int top = (h - counter - margin / 2 - lines * lineHeight) / 2;
    pushUpButton->setGeometry((w - counter) / 2, top, counter, counter);
    pushUpButton->layoutIfNeeded();
    int y = top + counter + margin / 2;
    for (QLabel* label : {dateLabel, durationLabel, streakLabel}) {
        if (label == streakLabel && !streakShown_) continue;
        // Each label runs the full width less 4 points on each side.
        label->setGeometry(4, y, w - 8, lineHeight);
        y += lineHeight;
    }
}

}  // namespace stats
