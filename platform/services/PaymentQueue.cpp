#include "platform/services/PaymentQueue.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

namespace plat {

namespace {
Store* s_installed = nullptr;

// The store when none is installed: it sells nothing and allows no payments. It answers on a
// later turn of the main run loop like any store: every product asked for is unknown, and a
// payment goes from purchasing to failed and waits in the queue until it is finished.
class NoStore final : public QueuedStore {
public:
    bool canMakePayments() const override { return false; }

    void startProductsRequest(const std::shared_ptr<ProductsRequest>& request) override
    {
        later([request] {
            ProductsResponse response;
            response.invalidProductIdentifiers.assign(request->productIdentifiers().begin(),
                                                      request->productIdentifiers().end());
            if (ProductsRequestDelegate* d = request->delegate()) d->productsRequestDidReceiveResponse(*request, response);
            // The delegate may have let go of the request in the meantime: ask again.
            if (ProductsRequestDelegate* d = request->delegate()) d->requestDidFinish(*request);
        });
    }

    void addPayment(const Payment& payment) override
    {
        auto transaction = std::make_shared<PaymentTransaction>(payment, TransactionState::Purchasing);
        later([this, transaction] {
            queue_.push_back(transaction);
            notify({transaction});
            later([this, transaction] {
                transaction->settle(TransactionState::Failed, {}, {},
                                    makeError(kStoreErrorDomain, kStoreErrorPaymentNotAllowed,
                                              {{kLocalizedDescriptionKey, "Payments are not allowed"}}));
                notify({transaction});
            });
        });
    }

private:
    void later(std::function<void()> task) override { RunLoop::main().post(std::move(task)); }
};
}  // namespace

Store& currentStore()
{
    if (s_installed) return *s_installed;
    // Never destroyed: posted answers may still run while the process exits.
    static NoStore* none = new NoStore;
    return *none;
}

void QueuedStore::addTransactionObserver(PaymentTransactionObserver* observer)
{
    if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
    observers_.push_back(observer);
    if (queue_.empty()) return;
    later([this, observer, waiting = queue_] {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) return;
        observer->paymentQueueUpdatedTransactions(*this, waiting);
    });
}

void QueuedStore::removeTransactionObserver(PaymentTransactionObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void QueuedStore::notify(const std::vector<TransactionRef>& transactions)
{
    const std::vector<PaymentTransactionObserver*> observers = observers_;
    for (PaymentTransactionObserver* o : observers) {
        // One that an earlier observer removed hears nothing more.
        if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) continue;
        o->paymentQueueUpdatedTransactions(*this, transactions);
    }
}

void QueuedStore::finishTransaction(const TransactionRef& transaction)
{
    auto it = std::find(queue_.begin(), queue_.end(), transaction);
    if (it == queue_.end()) {
        platformLog("payment queue: finishing a transaction that is not in the queue; nothing done");
        return;
    }
    if (transaction->transactionState() == TransactionState::Purchasing) {
        platformLog("payment queue: a purchasing transaction cannot be finished; nothing done");
        return;
    }
    queue_.erase(it);
    queueChanged();
}

void setStore(Store* store)
{
    s_installed = store;
}

void ProductsRequest::start()
{
    currentStore().startProductsRequest(shared_from_this());
}

}  // namespace plat
