/*
 * Moves each payment through its states. `add` gives it a new identifier and records it as
 * purchasing, asks the installed confirmation on the main queue, and `answered` turns the reply
 * into purchased, deferred or failed. Every change goes through `update`, which stores the
 * transaction among the open ones under the mutex and queues `deliver` on the serial callback
 * queue with a snapshot of the observers. Transactions stay in `open_` until `finishTransaction`
 * removes them. Finished purchases are kept as shared originals, which
 * `restoreCompletedTransactions` replays as new restored transactions.
 */
#include "PaymentQueue.h"

#include <algorithm>

namespace purchases {

PaymentQueue& PaymentQueue::defaultQueue() {
    static const std::shared_ptr<PaymentQueue> queue = make();
    return *queue;
}

// The constructor is private, so `make_shared` cannot reach it. Every queue is owned by a shared
// pointer before `add` or `update` call `shared_from_this`.
std::shared_ptr<PaymentQueue> PaymentQueue::make() { return std::shared_ptr<PaymentQueue>(new PaymentQueue()); }

PaymentQueue::PaymentQueue() : callbacks_(dispatch::Queue::serial("plimset.purchases")) {}

void PaymentQueue::setConfirmation(Confirmation confirmation) {
    std::lock_guard lock(mutex_);
    confirmation_ = std::move(confirmation);
}

void PaymentQueue::addObserver(std::weak_ptr<TransactionObserver> observer) {
    const auto live = observer.lock();
    if (!live) return;
    std::lock_guard lock(mutex_);
    // The raw address is taken while the observer is known to be alive, so `removeObserver` can
    // still match it after the weak pointer has expired.
    const Held held{live.get(), observer};
    observers_.push_back(held);
    // What is still open (a purchase whose observer went away) goes to the newcomer.
    std::vector<Transaction> pending;
    // A transaction still purchasing is left out: its answer reaches every registered observer,
    // this one included, through `update`.
    for (const Transaction& t : open_)
        if (t.state != TransactionState::purchasing) pending.push_back(t);
    if (pending.empty()) return;
    // Only the newcomer is told, because the other observers already saw these transactions.
    callbacks_->async([self = shared_from_this(), pending, held] { self->deliver(pending, {held}); });
}

void PaymentQueue::removeObserver(const TransactionObserver* observer) {
    std::lock_guard lock(mutex_);
    // Expired entries are dropped on the same pass, so removing one observer also prunes any that
    // died without being removed.
    std::erase_if(observers_,
                  [observer](const Held& held) { return held.address == observer || held.observer.expired(); });
}

void PaymentQueue::add(const Product& product) {
    Transaction transaction;
    Confirmation confirmation;
    {
        std::lock_guard lock(mutex_);
        // Identifiers count up from 1 under the mutex, so two concurrent adds never share one: the
        // first payment is "1", the next "2".
        transaction.transactionIdentifier = std::to_string(nextIdentifier_++);
        transaction.payment.productIdentifier = product.productIdentifier;
        confirmation = confirmation_;
    }
    update(transaction);
    const std::string identifier = transaction.transactionIdentifier;
    if (!confirmation) {
        // Without an installed dialog, the payment fails at once as cancelled.
        answered(identifier, Answer::cancel);
        return;
    }
    dispatch::Queue::main()->async([self = shared_from_this(), confirmation, product, identifier] {
        auto once = std::make_shared<std::once_flag>();
        confirmation(product, [self, identifier, once](Answer answer) {
            // The once flag makes any later call of `answer` do nothing, so a dialog that answers
            // twice cannot change a settled transaction.
            std::call_once(*once, [&] { self->answered(identifier, answer); });
        });
    });
}

void PaymentQueue::answered(const std::string& transactionIdentifier, Answer answer) {
    Transaction transaction;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(open_.begin(), open_.end(), [&](const Transaction& t) {
            return t.transactionIdentifier == transactionIdentifier;
        });
        // The transaction is gone when it was already finished, and the answer is then dropped.
        if (found == open_.end()) return;
        transaction = *found;
    }
    switch (answer) {
        case Answer::buy:
            transaction.state = TransactionState::purchased;
            break;
        case Answer::askLater:
            transaction.state = TransactionState::deferred;
            break;
        case Answer::cancel:
            transaction.state = TransactionState::failed;
            transaction.error = core::Error::make(errorDomain, static_cast<long long>(ErrorCode::paymentCancelled),
                                                  "The payment was cancelled.");
            break;
    }
    // `update` replaces the open entry with this copy and tells all current observers.
    update(std::move(transaction));
}

void PaymentQueue::update(Transaction transaction) {
    std::vector<Held> observers;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(open_.begin(), open_.end(), [&](const Transaction& t) {
            return t.transactionIdentifier == transaction.transactionIdentifier;
        });
        if (found != open_.end()) {
            *found = transaction;
        } else {
            open_.push_back(transaction);
        }
        // The observers are copied under the lock so that `deliver` runs without it. An observer
        // may then call back into the queue, for example `finishTransaction`, without deadlock.
        observers = observers_;
    }
    callbacks_->async([self = shared_from_this(), transaction, observers] { self->deliver({transaction}, observers); });
}

void PaymentQueue::deliver(const std::vector<Transaction>& transactions, const std::vector<Held>& observers) {
    for (const Held& held : observers) {
        {
            // Skips an observer removed since the delivery was queued.
            std::lock_guard lock(mutex_);
            if (std::none_of(observers_.begin(), observers_.end(),
                             [&](const Held& current) { return current.address == held.address; }))
                continue;
        }
        // Fails once the observer's last owner let go, even while its destructor runs.
        if (const auto observer = held.observer.lock()) observer->paymentQueueUpdatedTransactions(*this, transactions);
    }
}

bool PaymentQueue::finishTransaction(const Transaction& transaction) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(open_.begin(), open_.end(), [&](const Transaction& t) {
        return t.transactionIdentifier == transaction.transactionIdentifier;
    });
    // A purchasing transaction cannot be finished, because its answer has not come.
    if (found == open_.end() || found->state == TransactionState::purchasing) return false;
    // Only purchases are kept for restoring. Failed and deferred transactions are simply dropped.
    if (found->state == TransactionState::purchased) completed_.push_back(std::make_shared<const Transaction>(*found));
    open_.erase(found);
    return true;
}

void PaymentQueue::restoreCompletedTransactions() {
    std::vector<std::shared_ptr<const Transaction>> completed;
    {
        std::lock_guard lock(mutex_);
        completed = completed_;
    }
    for (const auto& original : completed) {
        Transaction restored;
        {
            std::lock_guard lock(mutex_);
            // Each restored copy gets a fresh identifier, so finishing it never touches the
            // original. The original stays in `completed_` and is restored again by a later call.
            restored.transactionIdentifier = std::to_string(nextIdentifier_++);
        }
        restored.payment = original->payment;
        restored.state = TransactionState::restored;
        restored.originalTransaction = original;
        update(std::move(restored));
    }
}

std::vector<Transaction> PaymentQueue::transactions() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace purchases
