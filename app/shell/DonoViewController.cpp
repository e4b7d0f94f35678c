/*
 * Tip sheet shown as a medium page sheet. `viewDidLoad` asks the purchase helper for products,
 * then builds one button per tip or shows an error alert. Buying locks every tip button and shows
 * a spinner on the tapped one. The buttons are unlocked when the helper posts its purchase or
 * purchase-failed notification. `installPurchaseConfirmation` makes the payment queue ask the
 * person over the top screen before a tip is sent, and answers cancel when nothing can be shown.
 */
#include "DonoViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "RootViewController.h"
#include "Router.h"
#include "controls/ViewHelpers.h"
#include "core/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "support/LocalizedStrings.h"
#include "ui/ActivityIndicator.h"
#include "ui/AlertController.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"

namespace {
QString localized(const char* english) { return QString::fromStdString(LocalizedStrings::lookup(english)); }
}  // namespace

DonoViewController::DonoViewController(std::shared_ptr<IAPHelper> helper)
    : iapHelper_(helper ? std::move(helper) : IAPHelper::make(donoProductIdentifiers())) {
    setModalPresentationStyle(ui::PresentationStyle::pageSheet);
    setSheetDetent(ui::SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

DonoViewController::~DonoViewController() = default;

void DonoViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("donoView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, ui::rgb(16, 20, 29));
    view->setPalette(palette);

    // Title, message and Cancel take layout indices 0, 1 and 2; `showProducts` relies on this
    // order.
    vStack_ = new QVBoxLayout(view);
    // The sheet's grabber lies over the top 10 points of the view: the title starts 8 points below it.
    vStack_->setContentsMargins(16, 10 + 8, 16, 8);
    vStack_->setSpacing(16);

    // One line across the sheet: in a narrow window the title's font gives way rather than its ends.
    auto* title = new ui::Label(localized("Support Plimset 💪"), view);
    title->setObjectName(QStringLiteral("donoTitleLabel"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 30));
    title->setAlignment(Qt::AlignCenter);
    title->setTextColor(Qt::white);
    title->setAdjustsFontSizeToFitWidth(true);
    title->setMinimumScaleFactor(0.5);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    vStack_->addWidget(title);

    auto* message = new QLabel(
        localized("Love Plimset? As an indie app developer, every bit of support means the world to me. You can also "
                  "help me out by sharing the app with your friends or leaving a review."),
        view);
    message->setObjectName(QStringLiteral("donoMessageLabel"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setFont(ui::systemFont(18, QFont::Medium));
    message->setStyleSheet(QStringLiteral("color: #8e8e93;"));
    // Stretch 1 with top alignment lets the message take the spare height, which keeps Cancel at
    // the bottom.
    vStack_->addWidget(message, 1, Qt::AlignTop);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), view);
    cancel->setObjectName(QStringLiteral("donoCancelButton"));
    cancel->setFont(ui::systemFont(20, QFont::DemiBold));
    cancel->setFixedHeight(58);
    cancel->setFlat(true);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #8e8e93; border: none; background: transparent; }"));
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        // The sheet goes, whether it was presented itself or inside a navigation controller.
        ui::ViewController* sheet = this;
        // When the sheet is shown inside a presented navigation controller, that controller is
        // dismissed instead of this screen.
        if (!isBeingPresented() && navigationController() && navigationController()->isBeingPresented())
            sheet = navigationController();
        sheet->dismiss(true);
    });
    vStack_->addWidget(cancel);

    // The indicator is not in the layout. It stays hidden as a child of the view until `buy` moves
    // it onto a button.
    activityIndicator_ = new ui::ActivityIndicator(ui::ActivityIndicator::Size::medium, view);
    activityIndicator_->setObjectName(QStringLiteral("donoActivityIndicator"));
    activityIndicator_->setColor(QColor(60, 60, 67));
    activityIndicator_->hide();
    setView(view);
}

void DonoViewController::viewDidLoad() {
    // The product answer and the notifications can arrive after the sheet is gone, so each
    // callback checks the guarded pointer first.
    QPointer<DonoViewController> weak(this);
    iapHelper_->requestProducts([weak](bool success, std::optional<std::vector<purchases::Product>> products) {
        if (!weak) return;
        if (success && products) {
            weak->showProducts(*products);
        } else {
            weak->showLoadError();
        }
    });
    auto& center = core::NotificationCenter::defaultCenter();
    // Success and failure both end a purchase, so both notifications unlock the buttons.
    for (const char* name : {IAPHelper::purchaseNotification, IAPHelper::purchaseFailedNotification}) {
        observers_.push_back(center.addObserver(name, nullptr, dispatch::Queue::main(), [weak](const auto&) {
            if (weak) weak->resetButtons();
        }));
    }
}

std::vector<QPushButton*> DonoViewController::productButtons() const {
    std::vector<QPushButton*> buttons;
    if (!buttonStack_) return buttons;
    // The cast relies on `showProducts` having given the button stack a `QVBoxLayout`.
    auto* column = static_cast<QVBoxLayout*>(buttonStack_->layout());
    for (int i = 0; i < column->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(column->itemAt(i)->widget())) buttons.push_back(button);
    return buttons;
}

// Purchasing is inferred from the spinner running. `buy` starts it and `resetButtons` stops it, so
// no separate flag can drift from it.
bool DonoViewController::isPurchasing() const { return activityIndicator_ && activityIndicator_->isAnimating(); }

void DonoViewController::showProducts(const std::vector<purchases::Product>& products) {
    // Buttons are built once; any later product answer is ignored.
    if (buttonStack_) return;
    buttonStack_ = new QWidget(view());
    buttonStack_->setObjectName(QStringLiteral("donoButtonStack"));
    auto* column = new QVBoxLayout(buttonStack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const Dono& dono : sortedDonos(products)) {
        const QString title = QString::fromUtf8(emoji(dono.type)) + QLatin1Char(' ') +
                              QString::fromStdString(dono.product.localizedPrice());
        auto* button = new QPushButton(title, buttonStack_);
        button->setObjectName(QStringLiteral("donoButton_") + QString::fromStdString(dono.product.productIdentifier));
        // The title is saved because `buy` clears it, and `resetButtons` restores it from this
        // property.
        button->setProperty("normalTitle", title);
        button->setFont(ui::fontOrBoldSystem(QStringLiteral("MONTSERRAT-BOLD"), 18));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: none; "
                                             "border-radius: 21px; } QPushButton:pressed { background: #d1d1d6; }")
                                  .arg(shell::darkGray.name()));
        QPointer<DonoViewController> weak(this);
        // The product is captured by value, so the button keeps a valid copy whatever happens to
        // the list.
        QObject::connect(button, &QPushButton::clicked, this, [weak, product = dono.product, button] {
            if (weak) weak->buy(product, button);
        });
        column->addWidget(button, 1);
    }
    buttonStack_->setFixedHeight(150);
    // Index 2 places the tip buttons between the message and Cancel.
    vStack_->insertWidget(2, buttonStack_);
}

void DonoViewController::showLoadError() {
    auto alert = std::make_unique<ui::AlertController>(QStringLiteral("An Error Occurred"),
                                                       QStringLiteral("Please try again later."));
    alert->addAction(QStringLiteral("Ok"), ui::AlertController::ActionStyle::cancel);
    present(std::move(alert), true);
}

void DonoViewController::buy(const purchases::Product& product, QPushButton* button) {
    // One purchase at a time, however a button was pressed (a click, a key, an accessibility action).
    if (isPurchasing()) return;
    // The indicator alone shows on the tapped button (a disabled button has no title). No button takes taps, and
    // the keyboard passes them by: the focus leaves the tapped one before it is disabled, for a control that still
    // acts (Cancel) rather than for another tip.
    for (QPushButton* each : productButtons()) {
        each->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        each->setFocusPolicy(Qt::NoFocus);
    }
    // The spinner is reparented into the tapped button and sized to its rect, so it covers exactly
    // that button.
    activityIndicator_->setParent(button);
    activityIndicator_->setGeometry(button->rect());
    activityIndicator_->show();
    activityIndicator_->startAnimating();
    button->setText(QString());
    button->setEnabled(false);
    // The buttons stay locked until one of the helper's purchase notifications calls
    // `resetButtons`.
    iapHelper_->buyProduct(product);
}

void DonoViewController::resetButtons() {
    // The spinner exists only after `loadView`, so a notification arriving before that touches
    // only the buttons.
    if (activityIndicator_) {
        activityIndicator_->stopAnimating();
        activityIndicator_->hide();
        // The spinner is moved back to the view so the next `buy` can move it to another button.
        activityIndicator_->setParent(view());
    }
    for (QPushButton* each : productButtons()) {
        each->setText(each->property("normalTitle").toString());
        each->setEnabled(true);
        each->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // Reverses every lock that `buy` set, including clicks, focus and the cleared title.
        each->setFocusPolicy(Qt::StrongFocus);
    }
}

namespace shell {

void installPurchaseConfirmation(purchases::PaymentQueue& queue) {
    using Answer = purchases::PaymentQueue::Answer;
    // Each path of this callback calls `answer` exactly once: cancel when nothing is on screen or
    // the alert cannot be presented, and otherwise whichever action the person picks.
    queue.setConfirmation([](const purchases::Product& product, std::function<void(Answer)> answer) {
        // The alert goes over whatever is frontmost, so it shows even when the tip sheet is
        // covered.
        ui::ViewController* top = Router::topViewController(Router::rootViewController());
        if (!top) {
            answer(Answer::cancel);
            return;
        }
        const QString message = QString::fromStdString(product.localizedTitle) + QStringLiteral(": ") +
                                QString::fromStdString(product.localizedPrice()) + QLatin1Char('\n') +
                                localized("No money is charged on this computer.");
        auto alert = std::make_unique<ui::AlertController>(localized("Confirm Your Tip"), message);
        alert->addAction(QStringLiteral("Cancel"), ui::AlertController::ActionStyle::cancel,
                         [answer] { answer(Answer::cancel); });
        alert->addAction(localized("Send Tip"), ui::AlertController::ActionStyle::defaultStyle,
                         [answer] { answer(Answer::buy); });
        // If presentation fails, no action of the alert can ever run, so the payment is cancelled
        // here instead of waiting forever.
        if (!top->present(std::move(alert), true)) answer(Answer::cancel);
    });
}

}  // namespace shell
