#pragma once
// The runner's store: a small local store that sells the products of a product file and keeps
// unfinished transactions in a state file, so that they come back in the next run.
//
// Product file (XML or binary property list), a dictionary:
//   paymentsAllowed  boolean, default true: whether the user may make payments (false: each
//                    payment fails)
//   requestsFail     boolean, default false; true makes every products request fail
//   products         array of dictionaries, one per product (default: none):
//     identifier     text, not empty: the product identifier
//     title, price   texts shown by the store (optional, default "")
//     purchase       "succeeds" (default) or "fails": how each payment for it ends
//     receipt        data (optional): the receipt's exact bytes; by default an XML property
//                    list naming the product, the transaction, the quantity and the date
// A product listed twice is answered twice. A products request answers no product for an
// identifier not in the file (in-app purchase then adds no payment); a payment added for one
// anyway fails.
//
// Main thread only; every answer comes on a later turn of the main run loop. Receipts are
// never logged.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/PaymentQueue.h"
#include "platform/base/Result.h"

namespace plat {

struct LocalStoreProduct {
    Product product;
    bool purchaseSucceeds = true;
    std::optional<Data> receipt;
};

struct LocalStoreConfig {
    bool paymentsAllowed = true;
    bool requestsFail = false;
    std::vector<LocalStoreProduct> products;
};

// Reads a product file; an error line names what is wrong (and where).
Result<LocalStoreConfig> parseLocalStoreConfig(std::string_view bytes);
Result<LocalStoreConfig> readLocalStoreConfig(const std::string& path);

class LocalStore final : public QueuedStore {
public:
    // `stateFile` (empty: none) holds the unfinished transactions between runs; they are
    // read now and written back whenever the queue changes.
    explicit LocalStore(LocalStoreConfig config, std::string stateFile = {});
    ~LocalStore() override;
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    bool canMakePayments() const override { return config_.paymentsAllowed; }
    void startProductsRequest(const std::shared_ptr<ProductsRequest>& request) override;

    void addPayment(const Payment& payment) override;

    // Only for tests: hands `transactions` to the observers as one update on a later turn, as
    // purchases made or restored elsewhere arrive; those not purchasing join the queue.
    void deliverForTesting(std::vector<TransactionRef> transactions);

private:
    void settle(const TransactionRef& transaction);
    const LocalStoreProduct* product(const std::string& identifier) const;
    void loadState();
    void saveState() const;
    // Runs `task` on a later main-loop turn unless the store has gone by then.
    void later(std::function<void()> task) override;
    void queueChanged() override { saveState(); }

    LocalStoreConfig config_;
    std::string stateFile_;
    long long nextTransaction_ = 1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace plat
