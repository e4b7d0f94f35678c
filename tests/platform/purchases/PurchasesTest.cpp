// The purchases layer without a window: prices, the catalogue, the products request and each way a payment
// goes through the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TestEnvironment.h"
#include "dispatch/Clock.h"
#include "purchases/PaymentQueue.h"
#include "purchases/ProductsRequest.h"

using namespace purchases;

namespace {

// Builds a EUR product from decimal text; the parsed value is dereferenced directly, so callers
// pass only text that Decimal::parse accepts, such as "1.99".
Product product(const std::string& identifier, const std::string& price) {
    Product p;
    p.productIdentifier = identifier;
    p.price = *Decimal::parse(price);
    p.currencyCode = "EUR";
    return p;
}

// Records every transaction it is told of, and finishes the ones a helper would.
class RecordingObserver final : public TransactionObserver {
public:
    // Every update is recorded in arrival order. When finishes is set, each transaction that is
    // neither purchasing nor deferred is finished at once, so purchased, failed and restored ones
    // leave the queue's open list. A deferred one stays open, which is why the askLater case
    // expects one transaction still open.
    void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<Transaction>& transactions) override {
        for (const Transaction& t : transactions) {
            seen.push_back(t);
            if (finishes && t.state != TransactionState::purchasing && t.state != TransactionState::deferred)
                queue.finishTransaction(t);
        }
    }
    // Reduces the recorded transactions to their states in order, so a test can compare a whole
    // sequence such as {purchasing, purchased} in one check.
    std::vector<TransactionState> states() const {
        std::vector<TransactionState> out;
        for (const Transaction& t : seen) out.push_back(t.state);
        return out;
    }
    // Cleared by a test that finishes transactions itself and checks what finishTransaction
    // returns.
    bool finishes = true;
    std::vector<Transaction> seen;
};

class PaymentQueueTest : public ::testing::Test {
protected:
    // The confirmation is set before the observer is added. Each test gets a fresh queue whose
    // dialog records the asked product and answers with whatever nextAnswer holds at that moment.
    void SetUp() override {
        // The dialog answers synchronously, so setting nextAnswer before add chooses buy, cancel
        // or askLater for that payment.
        queue->setConfirmation([this](const Product& asked, std::function<void(PaymentQueue::Answer)> answer) {
            confirmed.push_back(asked.productIdentifier);
            answer(nextAnswer);
        });
        queue->addObserver(observer);
    }
    // Updates reach the observer through dispatch, so tests drain it before checking what was
    // seen.
    void settle() { dispatch::drain(); }

    std::shared_ptr<PaymentQueue> queue = PaymentQueue::make();
    // The fixture holds the only shared_ptr; the released-observer test resets it and asserts the
    // weak_ptr expired, which shows the queue's registration does not keep the observer alive.
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    PaymentQueue::Answer nextAnswer = PaymentQueue::Answer::buy;
    std::vector<std::string> confirmed;
};

}  // namespace

// Accepted: digits with an optional fraction of up to six digits, keeping the written scale
// ("4.50" stays "4.50"). Refused: empty text, a bare leading or trailing dot, a sign, a comma, an
// exponent, a space, seven fractional digits, or thirteen integer digits.
TEST(Decimal, ReadsDecimalTextAndComparesByValue) {
    struct Case {
        const char* text;
        const char* read;  // null: refused
    };
    const Case cases[] = {{"0.99", "0.99"}, {"12", "12"},       {"4.50", "4.50"},       {"0.000001", "0.000001"},
                          {"", nullptr},    {".5", nullptr},    {"5.", nullptr},        {"-1", nullptr},
                          {"1,5", nullptr}, {"1.2.3", nullptr}, {"0.0000001", nullptr}, {"1234567890123", nullptr},
                          {"1e3", nullptr}, {" 1", nullptr}};
    for (const Case& c : cases) {
        const auto value = Decimal::parse(c.text);
        ASSERT_EQ(value.has_value(), c.read != nullptr) << c.text;
        if (value) {
            EXPECT_EQ(value->toString(), c.read) << c.text;
        }
    }
    // Equal by value even though their text differs.
    EXPECT_EQ(*Decimal::parse("4.5"), *Decimal::parse("4.50"));
    EXPECT_LT(*Decimal::parse("0.99"), *Decimal::parse("1.99"));
    EXPECT_LT(*Decimal::parse("9.99"), *Decimal::parse("10"));
    // The widest values parse accepts, six fractional digits and twelve integer digits, still
    // order by value across different scales.
    EXPECT_LT(*Decimal::parse("999999.999999"), *Decimal::parse("999999999999"));
}

// The result depends on both priceLocale and currencyCode: de_DE puts the symbol after the number
// with a decimal comma and a no-break space (U+00A0) before it.
TEST(ProductPrice, IsFormattedInItsCurrencyForItsLocale) {
    Product tip = product("t", "4.99");
    tip.priceLocale = "en_IE";
    EXPECT_EQ(tip.localizedPrice(), "€4.99");
    tip.priceLocale = "de_DE";
    EXPECT_EQ(tip.localizedPrice(), "4,99\u00a0€");
    tip.currencyCode = "USD";
    tip.priceLocale = "en_US";
    EXPECT_EQ(tip.localizedPrice(), "$4.99");
}

TEST(Catalogue, AcceptsWellFormedFilesAndRefusesOthersWhole) {
    const plimset::test::TemporaryFolder folder("plimset-catalogue");
    // Every call overwrites the same products.json, so each case reads only its own content.
    const auto write = [&](const std::string& content) {
        const auto file = folder.path() / "products.json";
        std::ofstream(file) << content;
        return file;
    };
    // The second entry has no title and no locale and is still accepted, so those two fields are
    // optional.
    const auto good = Catalogue::read(write(
        R"({"products": [{"identifier": "a", "title": "A", "price": "1.50", "currency": "EUR", "locale": "de_DE"},
                         {"identifier": "b", "price": "3", "currency": "USD"}]})"));
    ASSERT_TRUE(good) << good.error().localizedDescription;
    ASSERT_EQ(good->size(), 2u);
    EXPECT_EQ((*good)[0].productIdentifier, "a");
    EXPECT_EQ((*good)[0].price.toString(), "1.50");
    EXPECT_EQ((*good)[0].priceLocale, "de_DE");
    EXPECT_EQ((*good)[1].currencyCode, "USD");

    struct Case {
        const char* name;
        std::string content;
        const char* message;
    };
    // Any bad entry refuses the whole file with catalogueInvalid. Entries are numbered from 1 in
    // messages, and text that is not JSON gets the same message as a file without a list.
    const Case cases[] = {
        {"not JSON", "{products", "The product catalogue is not a list of products."},
        {"no list", R"({"products": {}})", "The product catalogue is not a list of products."},
        {"a number for an entry", R"({"products": [1]})", "Product 1 of the catalogue is not an object."},
        {"no identifier", R"({"products": [{"price": "1", "currency": "EUR"}]})",
         "Product 1 of the catalogue has no identifier."},
        {"a number for a price", R"({"products": [{"identifier": "a", "price": 1.5, "currency": "EUR"}]})",
         "Product 1 of the catalogue has no price as decimal text."},
        {"a negative price", R"({"products": [{"identifier": "a", "price": "-1", "currency": "EUR"}]})",
         "Product 1 of the catalogue has no price as decimal text."},
        {"a currency name", R"({"products": [{"identifier": "a", "price": "1", "currency": "Euro"}]})",
         "Product 1 of the catalogue has no three-letter currency code."},
    };
    for (const Case& c : cases) {
        const auto read = Catalogue::read(write(c.content));
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().domain, errorDomain);
        EXPECT_EQ(read.error().code, static_cast<long long>(ErrorCode::catalogueInvalid)) << c.name;
        EXPECT_EQ(read.error().localizedDescription, c.message) << c.name;
    }
    // A file that cannot be opened gives a different code, catalogueUnreadable.
    const auto missing = Catalogue::read(folder.path() / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, static_cast<long long>(ErrorCode::catalogueUnreadable));
}

// The completion runs on a thread other than the caller's. Products found come back in the
// catalogue's order rather than the order asked, and unknown identifiers are listed apart.
TEST(ProductsRequest, AnswersOnAnotherThreadWithTheProductsFoundAndTheOthersNamed) {
    const auto caller = std::this_thread::get_id();
    std::optional<core::Result<ProductsResponse>> answer;
    std::thread::id answeredOn;
    ProductsRequest::make({"plimSetPatronT1", "plimSetPatronT2", "plimSetPatronT3", "unknownTip"})
        ->start([&](const core::Result<ProductsResponse>& result) {
            answer = result;
            answeredOn = std::this_thread::get_id();
        });
    // The answer is produced in the background, so the dispatch work must be drained before it is
    // checked.
    dispatch::drain();
    ASSERT_TRUE(answer && *answer);
    EXPECT_NE(answeredOn, caller);
    std::vector<std::string> found;
    for (const Product& p : (*answer)->products) found.push_back(p.productIdentifier);
    EXPECT_EQ(found, (std::vector<std::string>{"plimSetPatronT3", "plimSetPatronT1", "plimSetPatronT2"}))
        << "the shipped catalogue, in its order";
    EXPECT_EQ((*answer)->invalidProductIdentifiers, std::vector<std::string>{"unknownTip"});

    // The answer may come before `cancel` (it runs on another thread), never once `cancel` has returned.
    std::atomic<bool> cancelReturned = false;
    std::atomic<bool> called = false;
    const auto cancelled = ProductsRequest::make({"plimSetPatronT1"});
    // Records whether cancel had already returned when the callback ran; called ends up true only
    // if the answer came after cancel returned.
    cancelled->start([&](const auto&) { called = cancelReturned.load(); });
    cancelled->cancel();
    cancelReturned = true;
    // The second argument is the catalogue path; an unreadable one is reported through the
    // callback as a failed result.
    const auto broken = ProductsRequest::make({"plimSetPatronT1"}, "/nonexistent/products.json");
    std::optional<core::Error> error;
    broken->start([&](const core::Result<ProductsResponse>& result) { error = result.failure(); });
    dispatch::drain();
    EXPECT_FALSE(called) << "a request answered after it was cancelled";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<long long>(ErrorCode::catalogueUnreadable));
}

// buy ends in purchased, cancel in failed with paymentCancelled, askLater in deferred, each after
// an initial purchasing update for the same transaction.
TEST_F(PaymentQueueTest, EachAnswerOfTheDialogEndsThePaymentInItsState) {
    using S = TransactionState;
    struct Case {
        PaymentQueue::Answer answer;
        std::vector<S> states;
        std::size_t stillOpen;
    };
    const Case cases[] = {
        {PaymentQueue::Answer::buy, {S::purchasing, S::purchased}, 0},
        {PaymentQueue::Answer::cancel, {S::purchasing, S::failed}, 0},
        {PaymentQueue::Answer::askLater, {S::purchasing, S::deferred}, 1},
    };
    for (const Case& c : cases) {
        observer->seen.clear();
        // Finishes whatever an earlier case left open, so stillOpen counts only this case's
        // payment.
        for (const Transaction& t : queue->transactions()) queue->finishTransaction(t);
        nextAnswer = c.answer;
        queue->add(product("plimSetPatronT2", "1.99"));
        settle();
        EXPECT_EQ(observer->states(), c.states);
        EXPECT_EQ(observer->seen.back().payment.productIdentifier, "plimSetPatronT2");
        // Both updates carry the same identifier, so they describe one transaction.
        EXPECT_EQ(observer->seen.front().transactionIdentifier, observer->seen.back().transactionIdentifier);
        EXPECT_EQ(queue->transactions().size(), c.stillOpen);
        if (c.answer == PaymentQueue::Answer::cancel) {
            ASSERT_TRUE(observer->seen.back().error);
            EXPECT_EQ(observer->seen.back().error->code, static_cast<long long>(ErrorCode::paymentCancelled));
        }
    }
    // One confirmation per add, across all three cases.
    EXPECT_EQ(confirmed.size(), 3u) << "every payment is confirmed in the dialog";
}

TEST_F(PaymentQueueTest, WithoutADialogAPaymentFails) {
    // An empty confirmation function means there is no dialog to ask, and the payment fails.
    queue->setConfirmation({});
    queue->add(product("plimSetPatronT1", "0.99"));
    settle();
    EXPECT_EQ(observer->states(),
              (std::vector<TransactionState>{TransactionState::purchasing, TransactionState::failed}));
}

TEST_F(PaymentQueueTest, AReleasedObserverIsNeverCalledAndItsPurchaseWaitsForTheNextOne) {
    std::weak_ptr<RecordingObserver> released = observer;
    observer.reset();
    ASSERT_TRUE(released.expired());
    queue->add(product("plimSetPatronT1", "0.99"));
    settle();
    // With no live observer the purchased transaction is never finished and stays open.
    ASSERT_EQ(queue->transactions().size(), 1u) << "no one finished the purchase";

    auto next = std::make_shared<RecordingObserver>();
    // A newly added observer is told of the waiting transaction in its current state only,
    // purchased, and finishes it.
    queue->addObserver(next);
    settle();
    EXPECT_EQ(next->states(), std::vector<TransactionState>{TransactionState::purchased});
    EXPECT_TRUE(queue->transactions().empty());

    auto removed = std::make_shared<RecordingObserver>();
    queue->addObserver(removed);
    // Removed before the next payment, so only next sees it: its purchasing and purchased updates
    // bring next to three.
    queue->removeObserver(removed.get());
    queue->add(product("plimSetPatronT1", "0.99"));
    settle();
    EXPECT_TRUE(removed->seen.empty());
    EXPECT_EQ(next->seen.size(), 3u);
}

TEST_F(PaymentQueueTest, ATransactionIsFinishedOnceAndRestoresCarryTheirOriginal) {
    observer->finishes = false;
    queue->add(product("plimSetPatronT3", "4.99"));
    settle();
    ASSERT_EQ(observer->seen.size(), 2u);
    const Transaction bought = observer->seen.back();
    // true when an open transaction was finished; the second call returns false because nothing is
    // left open.
    EXPECT_TRUE(queue->finishTransaction(bought));
    EXPECT_FALSE(queue->finishTransaction(bought)) << "a second finish finds nothing open";

    observer->seen.clear();
    // A restore reports one restored transaction with a new identifier whose originalTransaction
    // is the finished purchase.
    queue->restoreCompletedTransactions();
    settle();
    ASSERT_EQ(observer->seen.size(), 1u);
    const Transaction& restored = observer->seen.front();
    EXPECT_EQ(restored.state, TransactionState::restored);
    EXPECT_NE(restored.transactionIdentifier, bought.transactionIdentifier);
    ASSERT_TRUE(restored.originalTransaction);
    EXPECT_EQ(restored.originalTransaction->transactionIdentifier, bought.transactionIdentifier);
    EXPECT_EQ(restored.originalTransaction->payment.productIdentifier, "plimSetPatronT3");
}
