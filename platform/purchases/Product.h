#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Decimal.h"
#include "core/Error.h"

namespace purchases {

// One product of the catalogue: what a person can buy, at what price in which currency.
struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    Decimal price;
    std::string currencyCode;  // ISO 4217, such as "EUR"
    std::string priceLocale;   // the locale the price is shown in, such as "de_DE"

    // The price in the currency, formatted for the price locale ("0,99 €" in "de_DE").
    std::string localizedPrice() const;
};

struct Payment {
    std::string productIdentifier;
    int quantity = 1;
};

enum class TransactionState { purchasing, purchased, failed, restored, deferred };

// The errors of this layer (domain `errorDomain`).
enum class ErrorCode { unknown = 0, paymentCancelled = 2, catalogueUnreadable = 100, catalogueInvalid = 101 };
inline constexpr const char* errorDomain = "purchases";

// One payment on its way through the queue. A restored transaction carries the purchase it restores.
struct Transaction {
    std::string transactionIdentifier;
    Payment payment;
    TransactionState state = TransactionState::purchasing;
    std::optional<core::Error> error;  // set when failed; a cancel has code `ErrorCode::paymentCancelled`
    std::shared_ptr<const Transaction> originalTransaction;
};

}  // namespace purchases
