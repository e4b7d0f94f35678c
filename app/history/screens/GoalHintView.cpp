/*
 * Builds the goal hint card: a rich-text title, a wrapped grey message and two flat buttons pushed
 * to opposite edges, over a dark rounded fill drawn in paintEvent. Both buttons store
 * hasInteractedWithGoalHint in the shared preferences first, and only then, if a delegate is set,
 * call it. The title's highlight and the set-goals colour are read from the theme once, at
 * construction.
 */
#include "history/screens/GoalHintView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "model/Preferences.h"
#include "support/LocalizedStrings.h"

GoalHintView::GoalHintView(QWidget* parent) : QWidget(parent) {
    setObjectName("goalHintView");
    const QColor theme = shell::themeColor();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(6);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setTextFormat(Qt::RichText);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    // attributedTitle returns span markup, which needs the rich-text format set above; in
    // plain-text format the tags would show as text.
    titleLabel->setText(attributedTitle(QString::fromStdString(LocalizedStrings::goals_hint_title()), theme));
    layout->addWidget(titleLabel);

    auto* message = new QLabel(QString::fromStdString(LocalizedStrings::goals_hint_message()), this);
    message->setObjectName("messageLabel");
    message->setWordWrap(true);
    QFont messageFont = message->font();
    messageFont.setPixelSize(14);
    message->setFont(messageFont);
    message->setStyleSheet("color: rgb(200, 200, 205);");
    layout->addWidget(message);

    stackView = new QWidget(this);
    stackView->setObjectName("stackView");
    auto* buttons = new QHBoxLayout(stackView);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    cancelButton = new QPushButton(QString::fromStdString(LocalizedStrings::goals_hint_not_now()), stackView);
    cancelButton->setObjectName("cancelButton");
    setGoalsButton = new QPushButton(QString::fromStdString(LocalizedStrings::goals_hint_set_goals()), stackView);
    setGoalsButton->setObjectName("setGoalsButton");
    // Both buttons share the flat, bold, 16-pixel look; their colours are set apart below: grey
    // for not now, the theme colour for set goals.
    for (auto* button : {cancelButton, setGoalsButton}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        QFont f = button->font();
        f.setPixelSize(16);
        f.setBold(true);
        button->setFont(f);
    }
    cancelButton->setStyleSheet("QPushButton { color: rgb(142, 142, 147); border: none; padding: 6px; }");
    setGoalsButton->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 6px; }").arg(theme.name()));
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(setGoalsButton);
    layout->addWidget(stackView);

    connect(setGoalsButton, &QPushButton::clicked, this, [this] { setGoalsNowButtonPressed(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonPressed(); });
}

QString GoalHintView::attributedTitle(const QString& title, const QColor& highlight) {
    // Four characters as a reader counts them: a character made of several UTF-16 units (a surrogate pair, a
    // letter with combining marks, an emoji sequence) is never cut, and a shorter title is coloured whole.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, title);
    // split ends as a UTF-16 offset. For "New!" four boundaries give 4. For a two-character title
    // the loop stops once split reaches the size, 2, and the whole title is coloured. A negative
    // boundary ends the count early.
    qsizetype split = 0;
    for (int counted = 0; counted < 4 && split < title.size(); ++counted) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0) break;
        split = next;
    }
    // Each part is escaped after the split, so the count is taken on the raw title and any markup
    // characters in it show as plain text.
    return QString("<span style=\"color:%1\">%2</span>%3")
        .arg(highlight.name(), title.left(split).toHtmlEscaped(), title.mid(split).toHtmlEscaped());
}

void GoalHintView::setGoalsNowButtonPressed() {
    // Stored before the delegate check, so a tap on a card without a delegate still counts as
    // seen.
    Preferences::shared().setBool(true, Preferences::PreferenceType::hasInteractedWithGoalHint);
    if (!delegate) return;
    delegate->goalHintDidRequestGoals();
}

void GoalHintView::cancelButtonPressed() {
    Preferences::shared().setBool(true, Preferences::PreferenceType::hasInteractedWithGoalHint);
    if (!delegate) return;
    delegate->goalHintDidCancel();
}

void GoalHintView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 20, 29));
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}
