#include "social/screens/FriendRequestViewController.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "controls/ThemeColor.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace social {
namespace {

// A centred text of many lines that breaks between words and, for a word longer than the line (a long name),
// inside it: it never asks for more width than it gets. Its height is its height for the width the layout gives
// it; the hints do not depend on the width it happened to have before (a child's first width is 100 points, at
// which the message is many lines tall, and a layout keeps such a minimum: the sheet then scrolled for nothing).
class WrappingLabel : public QLabel {
public:
    WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextLayout layout(shown(), font());
        return static_cast<int>(std::ceil(lay(layout, width)));
    }
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.averageCharWidth() * 4, metrics.height()};
    }
    QSize sizeHint() const override { return {kHintWidth, heightForWidth(kHintWidth)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QTextLayout layout(shown(), font());
        lay(layout, width());
        layout.draw(&painter, QPointF(0, 0));
    }

private:
    static constexpr int kHintWidth = 320;
    // Line feeds as line breaks of the layout.
    QString shown() const {
        QString value = text();
        value.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return value;
    }
    // Lays the text out in lines of `width`; the height it takes.
    double lay(QTextLayout& layout, int width) const {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(layoutDirection());
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }
};

// The sheet's scrolling area: it asks for the height its content needs at the width it is given, so the sheet
// grows to show the content whole, "Maybe Later" and the margin below it included (up to the sheet's largest
// height; beyond it, the content scrolls).
class ContentScroll final : public QScrollArea {
public:
    explicit ContentScroll(QWidget* parent) : QScrollArea(parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return widget() && widget()->layout(); }
    int heightForWidth(int width) const override {
        if (!hasHeightForWidth()) return QScrollArea::heightForWidth(width);
        const QMargins frame = contentsMargins();
        QLayout* content = widget()->layout();
        const int inner = width - frame.left() - frame.right();
        const int needed =
            content->hasHeightForWidth() ? content->totalHeightForWidth(inner) : content->totalSizeHint().height();
        return needed + frame.top() + frame.bottom();
    }
    // What it needs comes from the height for its width; its own hints ask for no more than a line.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

std::string FriendRequestViewController::titleText(const std::string& inviterDisplayName) {
    return "Friend Request from " + inviterDisplayName + "! \xF0\x9F\x92\xAA";
}

std::string FriendRequestViewController::messageText(const std::string& inviterDisplayName) {
    return "Team up with " + inviterDisplayName +
           " on the leaderboard! See each other's progress, compete for the top spot, and push each other to crush "
           "more reps.\n\n";
}

FriendRequestViewController::FriendRequestViewController(FriendInviteRequest invite) : invite_(std::move(invite)) {
    setModalPresentationStyle(ui::PresentationStyle::pageSheet);
    setSheetDetent(ui::SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

void FriendRequestViewController::accept() {
    const auto receiver = delegate.lock();
    if (!receiver) return;
    // The delegate is held weakly across the dismissal: a handler gone by then hears nothing.
    std::weak_ptr<FriendRequestViewControllerDelegate> weak = receiver;
    dismiss(true, [weak, invite = invite_] {
        if (const auto target = weak.lock()) target->acceptInvite(invite);
    });
}

void FriendRequestViewController::decline() {
    const auto receiver = delegate.lock();
    if (!receiver) return;
    receiver->friendRequestDidDecline();
    dismiss(true);
}

void FriendRequestViewController::loadView() {
    // The desktop's own label colours: the label and the secondary label of the window's palette.
    const QPalette desktop = ui::Window::darkPalette();
    const QColor labelColor = desktop.color(QPalette::WindowText);
    const QColor secondaryLabelColor = desktop.color(QPalette::PlaceholderText);

    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("friendRequestView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    // The background of a sheet, as the sheet itself is drawn.
    palette.setColor(QPalette::Window, QColor(28, 28, 30));
    view->setPalette(palette);

    // The texts are never squeezed: when the sheet is too low for them (a small window, a long name), its
    // content scrolls.
    auto* whole = new QVBoxLayout(view);
    whole->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ContentScroll(view);
    scroll->setObjectName(QStringLiteral("friendRequestScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    whole->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    // After `setWidget`, which turns the content's filling on: the sheet's own background shows through it (filled,
    // the content was the toolkit's light grey under white title text).
    content->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    auto* container = new QWidget(content);
    container->setObjectName(QStringLiteral("friendRequestContainer"));
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    outer->addWidget(container);
    // The container keeps to the top; whatever room is left stays below it.
    outer->addStretch(1);

    const auto label = [&](const char* name, const std::string& text, const QFont& font, const QColor& colour) {
        // The name comes from the backend: plain text only, never squeezed below its lines.
        auto* shown = new WrappingLabel(QString::fromStdString(text), container);
        shown->setObjectName(QString::fromLatin1(name));
        shown->setAlignment(Qt::AlignCenter);
        shown->setFont(font);
        QPalette colours = shown->palette();
        colours.setColor(QPalette::WindowText, colour);
        shown->setPalette(colours);
        stack->addWidget(shown);
        return shown;
    };
    label("friendRequestTitleLabel", titleText(invite_.inviterDisplayName),
          ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 24), labelColor);
    label("friendRequestMessageLabel", messageText(invite_.inviterDisplayName), ui::systemFont(16),
          secondaryLabelColor);

    auto* acceptButton = new QPushButton(QString::fromUtf8(acceptTitle), container);
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    acceptButton->setCursor(Qt::PointingHandCursor);
    acceptButton->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 18));
    acceptButton->setFixedHeight(56);
    acceptButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                               "border-radius: 12px; }")
                                    .arg(shell::themeColor().name()));
    stack->addWidget(acceptButton);

    auto* declineButton = new QPushButton(QString::fromUtf8(declineTitle), container);
    declineButton->setObjectName(QStringLiteral("declineButton"));
    declineButton->setCursor(Qt::PointingHandCursor);
    declineButton->setFont(ui::systemFont(16));
    declineButton->setFixedHeight(44);
    declineButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; }")
                                     .arg(secondaryLabelColor.name()));
    stack->addWidget(declineButton);

    QObject::connect(acceptButton, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(declineButton, &QPushButton::clicked, this, [this] { decline(); });
    setView(view);
}

}  // namespace social
