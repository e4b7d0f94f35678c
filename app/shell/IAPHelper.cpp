/*
 * Maps each tip to its product identifier and emoji, and filters loaded products down to tips
 * sorted by price. `IAPHelper` is built by `make`, which registers it on the payment queue once a
 * shared pointer exists. The constructor seeds the purchased set from the settings.
 * `requestProducts` starts a `ProductsRequest` and delivers its result on the main queue, dropping
 * results of requests that were replaced. Queue updates are finished first and only then recorded
 * and announced. The purchased set is guarded by `mutex_`; the request fields belong to the main
 * thread.
 */
#include "IAPHelper.h"

#include <algorithm>

#include "core/NotificationCenter.h"
#include "core/SettingsSuite.h"
#include "dispatch/Queue.h"
#include "support/BackendHelper.h"

const char* rawValue(DonoType type) {
    switch (type) {
        case DonoType::plimSetPatronT1:
            return "plimSetPatronT1";
        case DonoType::plimSetPatronT2:
            return "plimSetPatronT2";
        case DonoType::plimSetPatronT3:
            return "plimSetPatronT3";
    }
    // The switch covers every enumerator, so this empty string is reached only for a value outside
    // the enum.
    return "";
}

std::optional<DonoType> donoType(const std::string& productIdentifier) {
    // An identifier that is not a tip, including the empty string, gives nullopt.
    for (const DonoType type : allDonoTypes)
        if (productIdentifier == rawValue(type)) return type;
    return std::nullopt;
}

const char* emoji(DonoType type) {
    switch (type) {
        case DonoType::plimSetPatronT1:
            return "\U0001F4AA";
        case DonoType::plimSetPatronT2:
            return "\U0001F3C6";
        case DonoType::plimSetPatronT3:
            return "\u2764\uFE0F";
    }
    return "";
}

std::set<std::string> donoProductIdentifiers() {
    std::set<std::string> identifiers;
    for (const DonoType type : allDonoTypes) identifiers.insert(rawValue(type));
    return identifiers;
}

std::vector<Dono> sortedDonos(const std::vector<purchases::Product>& products) {
    std::vector<Dono> donos;
    for (const auto& product : products)
        if (const auto type = donoType(product.productIdentifier)) donos.push_back({product, *type});
    // Non-tips were skipped above; with prices 2.99, 0.99 and 0.99 the result is the two 0.99
    // products in the order given, then 2.99.
    std::stable_sort(donos.begin(), donos.end(),
                     [](const Dono& a, const Dono& b) { return a.product.price < b.product.price; });
    return donos;
}

IAPHelper::Services IAPHelper::Services::process() {
    return {purchases::PaymentQueue::defaultQueue(), core::SettingsSuite::standard(),
            core::NotificationCenter::defaultCenter(), purchases::Catalogue::defaultFile()};
}

std::shared_ptr<IAPHelper> IAPHelper::make(std::set<std::string> productIdentifiers, Services services) {
    // `new` is used because the constructor is private.
    std::shared_ptr<IAPHelper> helper(new IAPHelper(std::move(productIdentifiers), std::move(services)));
    // Registration happens here rather than in the constructor, since the queue is given the
    // shared pointer, which does not exist until construction ends.
    helper->services_.queue.addObserver(helper);
    return helper;
}

IAPHelper::IAPHelper(std::set<std::string> productIdentifiers, Services services)
    : productIdentifiers_(std::move(productIdentifiers)), services_(std::move(services)) {
    // Only this helper's identifiers are read; a stored true counts as already purchased.
    for (const auto& identifier : productIdentifiers_)
        if (services_.standard.boolValue(identifier)) purchasedProductIdentifiers_.insert(identifier);
}

IAPHelper::~IAPHelper() {
    // Leaving the queue before members go away means no later transaction update reaches a
    // destroyed helper.
    services_.queue.removeObserver(this);
    if (productsRequest_) productsRequest_->cancel();
}

void IAPHelper::requestProducts(ProductsRequestCompletionHandler completion) {
    // A second call cancels the first request and replaces its completion, so only the last
    // completion runs.
    if (productsRequest_) productsRequest_->cancel();
    productsRequestCompletionHandler_ = std::move(completion);
    productsRequest_ = purchases::ProductsRequest::make(productIdentifiers_, services_.catalogue);
    std::weak_ptr<IAPHelper> weak = weak_from_this();
    productsRequest_->start(
        [weak, request = productsRequest_](const core::Result<purchases::ProductsResponse>& result) {
            if (!result) BackendHelper::logError(result.error());
            dispatch::Queue::main()->async(weak, [weak, request, result] {
                // A helper released before the main queue runs this block is skipped.
                if (const auto self = weak.lock()) self->completeProductsRequest(request, result);
            });
        });
}

void IAPHelper::completeProductsRequest(const std::shared_ptr<purchases::ProductsRequest>& request,
                                        const core::Result<purchases::ProductsResponse>& result) {
    if (request != productsRequest_) return;  // a later request replaced it
    // The handler and request are cleared before the call, so a completion that calls
    // `requestProducts` again keeps its new request and handler.
    auto completion = std::move(productsRequestCompletionHandler_);
    productsRequestCompletionHandler_ = {};
    productsRequest_.reset();
    // A request started with an empty completion ends silently.
    if (!completion) return;
    if (result) {
        // Success can still carry an empty list; failure always passes nullopt.
        completion(true, result->products);
    } else {
        completion(false, std::nullopt);
    }
}

void IAPHelper::buyProduct(const purchases::Product& product) { services_.queue.add(product); }

std::set<std::string> IAPHelper::purchasedProductIdentifiers() const {
    std::lock_guard lock(mutex_);
    return purchasedProductIdentifiers_;
}

void IAPHelper::paymentQueueUpdatedTransactions(purchases::PaymentQueue& queue,
                                                const std::vector<purchases::Transaction>& transactions) {
    using State = purchases::TransactionState;
    // Purchasing and deferred transactions are left for a later update.
    for (const auto& transaction : transactions) {
        switch (transaction.state) {
            case State::purchased:
                completeTransaction(queue, transaction, transaction.payment.productIdentifier);
                break;
            case State::restored:
                // One without its original is left alone, unfinished.
                if (transaction.originalTransaction)
                    completeTransaction(queue, transaction, transaction.originalTransaction->payment.productIdentifier);
                break;
            case State::failed:
                failTransaction(queue, transaction);
                break;
            case State::purchasing:
            case State::deferred:
                break;
        }
    }
}

void IAPHelper::completeTransaction(purchases::PaymentQueue& queue, const purchases::Transaction& transaction,
                                    const std::string& productIdentifier) {
    // Finished first: only the helper that closes the transaction remembers and announces it.
    if (!queue.finishTransaction(transaction)) return;
    {
        std::lock_guard lock(mutex_);
        purchasedProductIdentifiers_.insert(productIdentifier);
    }
    // The settings are written outside the lock, after the set already holds the identifier.
    services_.standard.setValue(productIdentifier, true);
    // The object is null here, while the failure notification carries this helper as its object.
    services_.center.post(purchaseNotification, nullptr, {{"productId", productIdentifier}});
}

void IAPHelper::failTransaction(purchases::PaymentQueue& queue, const purchases::Transaction& transaction) {
    // Under the same rule as purchases, a failure is announced only by the helper whose finish
    // succeeded.
    if (!queue.finishTransaction(transaction)) return;
    services_.center.post(purchaseFailedNotification, this, {{"productId", transaction.payment.productIdentifier}});
}
