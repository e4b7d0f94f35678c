#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Product.h"
#include "dispatch/Queue.h"

namespace purchases {

class PaymentQueue;

// Told of every change of a transaction, on the payment queue's own serial queue.
class TransactionObserver {
public:
    virtual ~TransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<Transaction>& transactions) = 0;
};

// The payments of the app. A payment becomes a transaction in the state purchasing, is confirmed by the
// person in a dialog the app installs (`setConfirmation`), and ends purchased, failed (a cancel too, with the
// code `ErrorCode::paymentCancelled`) or deferred. Observers are held weakly: one that is gone is never
// called. A transaction stays open until an observer finishes it; an observer added later is told of the open
// ones. Finished purchases can be restored (each as a new transaction in the state restored carrying its
// original). Thread-safe; observers are called on the queue's serial queue, the confirmation on the main queue.
class PaymentQueue : public std::enable_shared_from_this<PaymentQueue> {
public:
    enum class Answer { buy, cancel, askLater };
    // Asks the person about the product and calls `answer` once, on the main queue.
    using Confirmation = std::function<void(const Product& product, std::function<void(Answer)> answer)>;

    static PaymentQueue& defaultQueue();
    static std::shared_ptr<PaymentQueue> make();

    void setConfirmation(Confirmation confirmation);
    void addObserver(std::weak_ptr<TransactionObserver> observer);
    // No call to the observer starts afterwards (one running on the serial queue may still be finishing).
    void removeObserver(const TransactionObserver* observer);

    // A payment of one of the product.
    void add(const Product& product);
    // Closes an open transaction that is no longer purchasing; true when this call closed it.
    bool finishTransaction(const Transaction& transaction);
    void restoreCompletedTransactions();
    // The open transactions, oldest first.
    std::vector<Transaction> transactions() const;

    // The serial queue the observers are called on (tests wait on it).
    const dispatch::QueuePtr& callbackQueue() const { return callbacks_; }

private:
    PaymentQueue();
    void update(Transaction transaction);
    struct Held {
        const TransactionObserver* address;  // compared only, never called through
        std::weak_ptr<TransactionObserver> observer;
    };
    void deliver(const std::vector<Transaction>& transactions, const std::vector<Held>& observers);
    void answered(const std::string& transactionIdentifier, Answer answer);

    mutable std::mutex mutex_;
    dispatch::QueuePtr callbacks_;
    Confirmation confirmation_;
    std::vector<Held> observers_;
    std::vector<Transaction> open_;
    std::vector<std::shared_ptr<const Transaction>> completed_;
    long long nextIdentifier_ = 1;
};

}  // namespace purchases
