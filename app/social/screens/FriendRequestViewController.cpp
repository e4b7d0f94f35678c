#include "social/screens/FriendRequestViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace social {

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

    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    auto* container = new QWidget(view);
    container->setObjectName(QStringLiteral("friendRequestContainer"));
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    outer->addWidget(container);
    // The container keeps to the top; whatever room is left stays below it.
    outer->addStretch(1);

    const auto label = [&](const char* name, const std::string& text, const QFont& font, const QColor& colour) {
        auto* shown = new QLabel(QString::fromStdString(text), container);
        shown->setObjectName(QString::fromLatin1(name));
        // The name comes from the backend: plain text only.
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignCenter);
        shown->setFont(font);
        QPalette colours = shown->palette();
        colours.setColor(QPalette::WindowText, colour);
        shown->setPalette(colours);
        // Never squeezed below its text.
        shown->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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
