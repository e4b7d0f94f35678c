#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "IAPHelper.h"
#include "ui/ViewController.h"

class QPushButton;
class QVBoxLayout;
namespace core {
class ObserverToken;
}
namespace ui {
class ActivityIndicator;
}

// The tip sheet: a title, a message, one button per tip product (its emoji and localized price, cheapest
// first) once loaded, and "Cancel". A tap buys through its own `IAPHelper`; while a purchase runs, an indicator
// covers the tapped button and no button takes taps, until any purchase or purchase-failed notification. A
// load failure shows "An Error Occurred". Presented as a medium sheet with a grabber; main thread.
class DonoViewController : public ui::ViewController {
public:
    // With the app's helper for the three tips unless another is given (tests).
    explicit DonoViewController(std::shared_ptr<IAPHelper> helper = {});
    ~DonoViewController() override;

    void viewDidLoad() override;

    // The product buttons, top to bottom (object names "donoButton_<product identifier>").
    std::vector<QPushButton*> productButtons() const;
    bool isPurchasing() const;

protected:
    void loadView() override;

private:
    void showProducts(const std::vector<purchases::Product>& products);
    void showLoadError();
    void buy(const purchases::Product& product, QPushButton* button);
    void resetButtons();

    std::shared_ptr<IAPHelper> iapHelper_;
    QPointer<QVBoxLayout> vStack_;
    QPointer<QWidget> buttonStack_;
    QPointer<ui::ActivityIndicator> activityIndicator_;
    std::vector<std::unique_ptr<core::ObserverToken>> observers_;
};

namespace shell {
// Installs the app's confirmation of a purchase on the payment queue: an alert over the screen in front,
// "Confirm Your Tip" with the product's title and price, "Cancel" and "Send Tip" (no money moves). A payment
// with no screen in front, or while that screen presents another, is cancelled.
void installPurchaseConfirmation(purchases::PaymentQueue& queue);
}  // namespace shell
