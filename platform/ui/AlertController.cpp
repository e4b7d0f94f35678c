#include "AlertController.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Resources.h"

namespace ui {
namespace {

// The translucent backdrop with the card on it.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
};

// A message label that starts a new line at each line break it holds and wraps inside the card whatever it
// holds: at word boundaries, and inside a word too long for a line (a link, a path), so its width never grows
// past the card's. Read like any label (`text()`, breaks included).
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        QTextLayout layout;
        return static_cast<int>(std::ceil(lay(layout, width - m.left() - m.right()))) + m.top() + m.bottom();
    }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const QFontMetricsF metrics(font());
        double natural = 0;
        for (const QString& line : text().split(QLatin1Char('\n')))
            natural = std::max(natural, metrics.horizontalAdvance(line));
        const int width = std::min(static_cast<int>(std::ceil(natural)), kPreferredWidth) + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().height() * 2 + m.left() + m.right();
        return {width, fontMetrics().height() + m.top() + m.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Active, foregroundRole()));
        QTextLayout layout;
        const QRect inside = contentsRect();
        const double height = lay(layout, inside.width());
        layout.draw(&p, QPointF(inside.left(), inside.top() + std::max(0.0, (inside.height() - height) / 2)));
    }

private:
    static constexpr int kPreferredWidth = 270;
    // Lays the text out in lines of `width`; their height.
    double lay(QTextLayout& layout, int width) const {
        // A text layout ends a line only at the line separator; a line feed it would draw as nothing.
        QString lines = text();
        lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(lines);
        layout.setFont(font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const double lineWidth = std::max(1, width);
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }
};

// The card is dark whatever screen presents it, so its texts carry their own light colours rather than taking
// the presenter's (a light screen's palette has dark text).
const QColor kTitleColour(255, 255, 255);
const QColor kMessageColour(235, 235, 245);

QString textStyle(const QColor& colour) {
    return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour.name());
}

// An action's button; `lineAbove` draws the thin line that parts it from what is above it.
QString buttonStyle(AlertController::ActionStyle style, bool lineAbove) {
    const QString colour =
        style == AlertController::ActionStyle::destructive ? QStringLiteral("#FF453A") : QStringLiteral("#0A84FF");
    const QString weight =
        style == AlertController::ActionStyle::cancel ? QStringLiteral("bold") : QStringLiteral("normal");
    // The line or a transparent one as high, so that every action's button is as high as the others.
    const QString line = lineAbove ? QStringLiteral("rgba(84,84,88,0.65)") : QStringLiteral("transparent");
    return QStringLiteral(
               "QPushButton { color: %1; font-weight: %2; font-size: 17px; border: none; "
               "border-top: 1px solid %3; padding: 11px; background: transparent; }"
               "QPushButton:pressed { background: rgba(255,255,255,0.08); }")
        .arg(colour, weight, line);
}

}  // namespace

AlertController::AlertController(QString title, QString message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(PresentationStyle::overFullScreen);
    setModalTransitionStyle(TransitionStyle::crossDissolve);
}

void AlertController::addAction(QString title, ActionStyle style, std::function<void()> handler) {
    actions_.push_back(Action{std::move(title), style, std::move(handler)});
}

void AlertController::setActionImage(const QString& title, QImage image) {
    for (Action& a : actions_) {
        if (a.title == title) a.image = std::move(image);
    }
}

void AlertController::addSubview(QWidget* view) {
    extraViews_.push_back(view);
    if (extraLayout_) extraLayout_->addWidget(view, 0, Qt::AlignHCenter);
}

QStringList AlertController::actionTitles() const {
    QStringList titles;
    for (const Action& a : actions_) titles << a.title;
    return titles;
}

QPushButton* AlertController::actionButton(const QString& title) {
    return view()->findChild<QPushButton*>(QStringLiteral("alertAction:") + title);
}

bool AlertController::tapAction(const QString& title) {
    QPushButton* b = actionButton(title);
    if (!b) return false;
    b->click();
    return true;
}

const AlertController::Action* AlertController::defaultAction() const {
    for (const Action& a : actions_) {
        if (a.style == ActionStyle::defaultStyle) return &a;
    }
    return nullptr;
}

const AlertController::Action* AlertController::cancelAction() const {
    for (const Action& a : actions_) {
        if (a.style == ActionStyle::cancel) return &a;
    }
    if (actions_.size() == 1 && actions_.front().style != ActionStyle::destructive) return &actions_.front();
    return nullptr;
}

bool AlertController::performKeyAction(bool cancel) {
    const Action* action = cancel ? cancelAction() : defaultAction();
    return action && tapAction(action->title);
}

QPushButton* AlertController::preferredButton() {
    for (const Action* action : {defaultAction(), cancelAction()}) {
        if (action) return actionButton(action->title);
    }
    return actions_.empty() ? nullptr : actionButton(actions_.front().title);
}

void AlertController::loadView() {
    auto* backdrop = new Backdrop;
    backdrop->setObjectName(QStringLiteral("alert"));
    auto* outer = new QVBoxLayout(backdrop);
    outer->setContentsMargins(style_ == Style::alert ? 52 : 8, 40, style_ == Style::alert ? 52 : 8, 34);
    auto* card = new QWidget(backdrop);
    card->setObjectName(QStringLiteral("alertCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#alertCard { background: rgb(44,44,46); border-radius: 14px; }"));
    // With neither a title nor a message (nor a view of its own: a choice among actions alone) the first action
    // starts at the card's top, with no band above it and no line over it.
    const bool header = !title_.isEmpty() || !message_.isEmpty() || !extraViews_.empty();
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, header ? 18 : 0, 0, 0);
    column->setSpacing(4);
    if (!title_.isEmpty()) {
        auto* t = new QLabel(title_, card);
        t->setObjectName(QStringLiteral("alertTitle"));
        // Titles and messages may carry names from outside: shown as they are, never as markup.
        t->setTextFormat(Qt::PlainText);
        t->setFont(boldSystemFont(17));
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        t->setContentsMargins(16, 0, 16, 0);
        t->setStyleSheet(textStyle(kTitleColour));
        column->addWidget(t);
    }
    if (!message_.isEmpty()) {
        auto* m = new MessageLabel(message_, card);
        m->setObjectName(QStringLiteral("alertMessage"));
        m->setTextFormat(Qt::PlainText);
        m->setFont(systemFont(13));
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        m->setContentsMargins(16, 0, 16, 0);
        m->setStyleSheet(textStyle(kMessageColour));
        column->addWidget(m);
    }
    extraLayout_ = new QVBoxLayout;
    for (QWidget* w : extraViews_) extraLayout_->addWidget(w, 0, Qt::AlignHCenter);
    column->addLayout(extraLayout_);
    if (header) column->addSpacing(14);
    // Two actions of an alert sit side by side; otherwise one per row, the cancel action last.
    std::vector<size_t> order;
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].style != ActionStyle::cancel) order.push_back(i);
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i].style == ActionStyle::cancel) order.push_back(i);
    QBoxLayout* buttons = nullptr;
    const bool sideBySide = style_ == Style::alert && actions_.size() == 2;
    if (sideBySide) {
        std::swap(order[0], order[1]);  // the cancel action on the left
        if (actions_[order[0]].style != ActionStyle::cancel) std::swap(order[0], order[1]);
        buttons = new QHBoxLayout;
    } else {
        buttons = new QVBoxLayout;
    }
    buttons->setSpacing(0);
    for (size_t i : order) {
        auto* b = new QPushButton(actions_[i].title, card);
        b->setObjectName(QStringLiteral("alertAction:") + actions_[i].title);
        b->setStyleSheet(buttonStyle(actions_[i].style, header || (!sideBySide && i != order.front())));
        b->setCursor(Qt::PointingHandCursor);
        if (!actions_[i].image.isNull()) {
            // The icon keeps its own colours: a pixmap icon is drawn as it is, whatever the button's palette.
            b->setIcon(QIcon(QPixmap::fromImage(actions_[i].image)));
            b->setIconSize(QSize(26, 26));
        }
        QObject::connect(b, &QPushButton::clicked, b, [this, i] { triggered(i); });
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    outer->addStretch(1);
    outer->addWidget(card);
    if (style_ == Style::alert) outer->addStretch(1);
    setView(backdrop);
}

void AlertController::triggered(size_t index) {
    if (handled_) return;  // one action per alert
    handled_ = true;
    std::function<void()> handler = actions_[index].handler;
    dismiss(true, [handler] {
        if (handler) handler();
    });
}

}  // namespace ui
