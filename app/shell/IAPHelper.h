#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "purchases/PaymentQueue.h"
#include "purchases/ProductsRequest.h"

namespace core {
class NotificationCenter;
class SettingsSuite;
}  // namespace core

// The three tips, cheapest first in the catalogue's prices; the raw value is the product identifier.
enum class DonoType { plimSetPatronT1, plimSetPatronT2, plimSetPatronT3 };
inline constexpr DonoType allDonoTypes[] = {DonoType::plimSetPatronT1, DonoType::plimSetPatronT2,
                                            DonoType::plimSetPatronT3};
const char* rawValue(DonoType type);
std::optional<DonoType> donoType(const std::string& productIdentifier);
// The button's emoji: flexed biceps, trophy, red heart.
const char* emoji(DonoType type);
std::set<std::string> donoProductIdentifiers();

struct Dono {
    purchases::Product product;
    DonoType type;
};
// The products that are tips, by ascending decimal price; equal prices keep the store's order.
std::vector<Dono> sortedDonos(const std::vector<purchases::Product>& products);

// Loads the tip products and buys them. A purchased or restored product is remembered as true under its
// identifier in the standard settings and announced by "IAPHelperPurchaseNotification" (user info
// "productId"); a failed or cancelled one by "IAPHelperPurchaseFailedNotification" (object: this helper, user
// info "productId"). The payment queue holds the helper weakly and the helper leaves it when released, so a
// released helper is never called; a transaction is announced only by the helper that finished it, so two
// live helpers announce a purchase once. Made with `make`; requests and completions on the main thread.
class IAPHelper final : public purchases::TransactionObserver, public std::enable_shared_from_this<IAPHelper> {
public:
    static constexpr const char* purchaseNotification = "IAPHelperPurchaseNotification";
    static constexpr const char* purchaseFailedNotification = "IAPHelperPurchaseFailedNotification";

    struct Services {
        purchases::PaymentQueue& queue;
        core::SettingsSuite& standard;
        core::NotificationCenter& center;
        std::filesystem::path catalogue;
        // The app's: the default payment queue, the standard settings, the default centre, the shipped catalogue.
        static Services process();
    };
    using ProductsRequestCompletionHandler =
        std::function<void(bool success, std::optional<std::vector<purchases::Product>> products)>;

    static std::shared_ptr<IAPHelper> make(std::set<std::string> productIdentifiers,
                                           Services services = Services::process());
    ~IAPHelper() override;

    // Cancels a running request; the completion (the last one given) runs on the main thread.
    void requestProducts(ProductsRequestCompletionHandler completion);
    void buyProduct(const purchases::Product& product);
    std::set<std::string> purchasedProductIdentifiers() const;

    void paymentQueueUpdatedTransactions(purchases::PaymentQueue& queue,
                                         const std::vector<purchases::Transaction>& transactions) override;

private:
    IAPHelper(std::set<std::string> productIdentifiers, Services services);
    void completeProductsRequest(const std::shared_ptr<purchases::ProductsRequest>& request,
                                 const core::Result<purchases::ProductsResponse>& result);
    void completeTransaction(purchases::PaymentQueue& queue, const purchases::Transaction& transaction,
                             const std::string& productIdentifier);
    void failTransaction(purchases::PaymentQueue& queue, const purchases::Transaction& transaction);

    const std::set<std::string> productIdentifiers_;
    Services services_;
    mutable std::mutex mutex_;
    std::set<std::string> purchasedProductIdentifiers_;
    std::shared_ptr<purchases::ProductsRequest> productsRequest_;  // main thread
    ProductsRequestCompletionHandler productsRequestCompletionHandler_;
};
