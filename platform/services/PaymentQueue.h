#pragma once
// The store's in-app purchase interfaces: whether payments may be made, products requests
// answered to a delegate, and the default payment queue, whose observers hear every change of
// a transaction's state until the application finishes it. Unfinished transactions stay in the
// queue (across runs too) and are handed to each observer when it registers.
//
// The process's store is a Store installed by the runner or a test (the runner's is a LocalStore);
// without one there is no store: payments are not allowed and every products request answers
// no product. Main thread only: the store answers on a later turn of the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace plat {

// Domain of the store's errors (codes below).
inline constexpr const char* kStoreErrorDomain = "SKErrorDomain";
enum StoreErrorCode : std::int64_t {
    kStoreErrorUnknown = 0,
    kStoreErrorClientInvalid = 1,
    kStoreErrorPaymentCancelled = 2,
    kStoreErrorPaymentInvalid = 3,
    kStoreErrorPaymentNotAllowed = 4,
};

enum class TransactionState : long { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3 };

struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string price;  // as the store shows it, e.g. "6.00"
};

struct Payment {
    std::string productIdentifier;
    long quantity = 1;
};

// One purchase in the payment queue. The store changes its state (and sets its identifier and
// receipt once purchased); everyone else reads it.
class PaymentTransaction {
public:
    PaymentTransaction(Payment payment, TransactionState state, std::string identifier = {},
                       Data receipt = {}, ErrorRef error = nullptr)
        : payment_(std::move(payment)), state_(state), identifier_(std::move(identifier)),
          receipt_(std::move(receipt)), error_(std::move(error)) {}

    const Payment& payment() const { return payment_; }
    TransactionState transactionState() const { return state_; }
    // Empty while purchasing.
    const std::string& transactionIdentifier() const { return identifier_; }
    // The receipt's bytes (purchased and restored transactions); empty otherwise.
    const Data& transactionReceipt() const { return receipt_; }
    // Why a failed transaction failed; null otherwise.
    const ErrorRef& error() const { return error_; }

    // The store's side.
    void settle(TransactionState state, std::string identifier, Data receipt, ErrorRef error)
    {
        state_ = state;
        identifier_ = std::move(identifier);
        receipt_ = std::move(receipt);
        error_ = std::move(error);
    }

private:
    Payment payment_;
    TransactionState state_;
    std::string identifier_;
    Data receipt_;
    ErrorRef error_;
};
using TransactionRef = std::shared_ptr<PaymentTransaction>;

class PaymentQueue;

// Hears the payment queue. Callbacks arrive on the main thread.
class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    // Transactions whose state changed (or that were waiting when the observer registered),
    // in order.
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<TransactionRef>& transactions) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& queue) { (void)queue; }
    virtual void paymentQueueRestoreCompletedTransactionsFailed(PaymentQueue& queue, const ErrorRef& error)
    {
        (void)queue;
        (void)error;
    }
};

class PaymentQueue {
public:
    virtual ~PaymentQueue() = default;
    // Registers an observer (not owned; remove it before it goes). Transactions waiting in the
    // queue reach it on a later turn of the main run loop. Adding one twice changes nothing.
    virtual void addTransactionObserver(PaymentTransactionObserver* observer) = 0;
    virtual void removeTransactionObserver(PaymentTransactionObserver* observer) = 0;
    // Starts a purchase: a new transaction, purchasing, then purchased or failed.
    virtual void addPayment(const Payment& payment) = 0;
    // Takes a purchased, failed or restored transaction out of the queue; a purchasing one (or
    // one not in the queue) stays as it is, with a log line.
    virtual void finishTransaction(const TransactionRef& transaction) = 0;
    // The transactions in the queue, oldest first.
    virtual std::vector<TransactionRef> transactions() const = 0;
};

struct ProductsResponse {
    std::vector<Product> products;                    // in the order they were asked for
    std::vector<std::string> invalidProductIdentifiers;  // asked for, unknown to the store
};

class ProductsRequest;

// Hears a products request. Callbacks arrive on the main thread: the response and then
// requestDidFinish, or requestDidFail alone.
class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
    virtual void requestDidFail(ProductsRequest& request, const ErrorRef& error) { (void)request; (void)error; }
    virtual void requestDidFinish(ProductsRequest& request) { (void)request; }
};

// Asks the store about products. The store keeps the request alive until it has answered.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    explicit ProductsRequest(std::set<std::string> productIdentifiers) : ids_(std::move(productIdentifiers)) {}
    const std::set<std::string>& productIdentifiers() const { return ids_; }
    // Not owned; must outlive the request's answer (or be cleared with setDelegate(nullptr)).
    void setDelegate(ProductsRequestDelegate* delegate) { delegate_ = delegate; }
    ProductsRequestDelegate* delegate() const { return delegate_; }
    // Sends the request to the process's store.
    void start();

private:
    std::set<std::string> ids_;
    ProductsRequestDelegate* delegate_ = nullptr;
};

// The store as the platform sees it: the payment queue, the payments switch and the answers
// to products requests.
class Store : public PaymentQueue {
public:
    virtual bool canMakePayments() const = 0;
    // Answers the request on a later turn of the main run loop, through its delegate.
    virtual void startProductsRequest(const std::shared_ptr<ProductsRequest>& request) = 0;
};

// What every store shares: the queue of transactions and its observers. A store provides
// later(), how it answers on a later turn of the main run loop.
class QueuedStore : public Store {
public:
    void addTransactionObserver(PaymentTransactionObserver* observer) override;
    void removeTransactionObserver(PaymentTransactionObserver* observer) override;
    void finishTransaction(const TransactionRef& transaction) override;
    std::vector<TransactionRef> transactions() const override { return queue_; }

protected:
    // Hands `transactions` to every observer still registered, in order.
    void notify(const std::vector<TransactionRef>& transactions);
    // Runs `task` on a later main-loop turn (unless the store has gone by then).
    virtual void later(std::function<void()> task) = 0;
    // A transaction left the queue through finishTransaction.
    virtual void queueChanged() {}

    std::vector<PaymentTransactionObserver*> observers_;
    std::vector<TransactionRef> queue_;
};

// The process's store; a store without products that allows no payments unless one is
// installed.
Store& currentStore();
// Installs `store` (not owned); nullptr goes back to the store without products.
void setStore(Store* store);

// The default payment queue: the process's store.
inline PaymentQueue& defaultPaymentQueue() { return currentStore(); }
// Whether the user may make payments.
inline bool canMakePayments() { return currentStore().canMakePayments(); }

}  // namespace plat
