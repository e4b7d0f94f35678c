#include "social/screens/FriendRequestViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "support/LocalizedStrings.h"
#include "ui/Resources.h"

namespace social {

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
    if (delegate.expired()) return;
    dismiss(true);
}

void FriendRequestViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("friendRequestView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(28, 28, 30));
    view->setPalette(palette);

    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);

    auto* title = new QLabel(QString::fromUtf8(titleText), view);
    title->setObjectName(QStringLiteral("friendRequestTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 24));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    // The name comes from the backend: plain text only, filled into the template in one pass.
    auto* message = new QLabel(
        QString::fromStdString(LocalizedStrings::fill(messageTemplate, "{}", invite_.inviterDisplayName)), view);
    message->setObjectName(QStringLiteral("friendRequestMessageLabel"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(ui::systemFont(17));
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    column->addStretch(1);

    const QColor tint = shell::themeColor();
    auto* acceptButton = new QPushButton(QString::fromUtf8(acceptTitle), view);
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    acceptButton->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 17));
    acceptButton->setMinimumHeight(50);
    acceptButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                               "border-radius: 12px; }")
                                    .arg(tint.name()));
    column->addWidget(acceptButton);

    auto* declineButton = new QPushButton(QString::fromUtf8(declineTitle), view);
    declineButton->setObjectName(QStringLiteral("declineButton"));
    declineButton->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 17));
    declineButton->setMinimumHeight(50);
    declineButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 2px solid %1; "
                       "border-radius: 12px; }")
            .arg(tint.name()));
    column->addWidget(declineButton);

    QObject::connect(acceptButton, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(declineButton, &QPushButton::clicked, this, [this] { decline(); });
    setView(view);
}

}  // namespace social
