#include "platform/services/LocalStore.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "platform/runtime/RunLoop.h"

namespace plat {

namespace {

// Store transaction identifiers: 16 digits, as the phone's store gives them.
constexpr long long kFirstTransactionNumber = 1000000000000000LL;
// The largest counter that still gives a 16-digit identifier.
constexpr long long kLastTransactionCounter = 9999999999999999LL - kFirstTransactionNumber;

// The counter after the saved identifier `id`, or 0 when it is none of ours.
long long counterAfter(const std::string& id)
{
    if (id.size() != 16 || id.find_first_not_of("0123456789") != std::string::npos) return 0;
    const long long counter = std::stoll(id) - kFirstTransactionNumber;
    return counter >= 0 && counter < kLastTransactionCounter ? counter + 1 : 0;
}

using ConfigResult = Result<LocalStoreConfig>;

std::optional<bool> booleanAt(const Value& dict, const char* key, bool fallback, std::string* error)
{
    const Value* v = dict.find(key);
    if (!v) return fallback;
    if (auto b = v->asBool()) return *b;
    *error = std::string("\"") + key + "\" is not a boolean";
    return std::nullopt;
}

// One entry of "products"; an error line when it is not usable.
Result<LocalStoreProduct> parseProduct(const Value& entry, std::size_t index)
{
    using R = Result<LocalStoreProduct>;
    const std::string where = "products[" + std::to_string(index) + "]";
    if (!entry.asDictionary()) return R::failure(where + " is not a dictionary");
    LocalStoreProduct p;
    const std::string* id = entry.textAt("identifier");
    if (!id || id->empty()) return R::failure(where + " has no \"identifier\" text");
    p.product.productIdentifier = *id;
    for (const char* key : {"title", "price"}) {
        const Value* v = entry.find(key);
        if (!v) continue;
        if (!v->asText()) return R::failure(where + " \"" + key + "\" is not a text");
        (std::string_view(key) == "title" ? p.product.localizedTitle : p.product.price) = *v->asText();
    }
    if (const Value* purchase = entry.find("purchase")) {
        const std::string* how = purchase->asText();
        if (!how || (*how != "succeeds" && *how != "fails")) {
            return R::failure(where + " \"purchase\" is neither \"succeeds\" nor \"fails\"");
        }
        p.purchaseSucceeds = *how == "succeeds";
    }
    if (const Value* receipt = entry.find("receipt")) {
        if (!receipt->asData()) return R::failure(where + " \"receipt\" is not data");
        p.receipt = *receipt->asData();
    }
    return p;
}

ErrorRef storeError(std::int64_t code, const char* description)
{
    return makeError(kStoreErrorDomain, code, {{kLocalizedDescriptionKey, description}});
}

}  // namespace

Result<LocalStoreConfig> parseLocalStoreConfig(std::string_view bytes)
{
    auto parsed = parsePropertyList(bytes);
    if (!parsed) return ConfigResult::failure(parsed.error());
    const Value& root = *parsed;
    if (!root.asDictionary()) return ConfigResult::failure("the product file is not a dictionary");
    LocalStoreConfig config;
    std::string error;
    auto allowed = booleanAt(root, "paymentsAllowed", true, &error);
    auto fail = booleanAt(root, "requestsFail", false, &error);
    if (!allowed || !fail) return ConfigResult::failure(error);
    config.paymentsAllowed = *allowed;
    config.requestsFail = *fail;
    if (const Value* products = root.find("products")) {
        const Array* list = products->asArray();
        if (!list) return ConfigResult::failure("\"products\" is not an array");
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto product = parseProduct((*list)[i], i);
            if (!product) return ConfigResult::failure(product.error());
            config.products.push_back(std::move(*product));
        }
    }
    return config;
}

Result<LocalStoreConfig> readLocalStoreConfig(const std::string& path)
{
    auto bytes = fs::readFile(path);
    if (!bytes) return ConfigResult::failure(bytes.error());
    auto config = parseLocalStoreConfig(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!config) return ConfigResult::failure(path + ": " + config.error());
    return config;
}

LocalStore::LocalStore(LocalStoreConfig config, std::string stateFile)
    : config_(std::move(config)), stateFile_(std::move(stateFile))
{
    loadState();
}

LocalStore::~LocalStore() = default;

void LocalStore::later(std::function<void()> task)
{
    std::weak_ptr<int> alive = alive_;
    RunLoop::main().post([alive, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

const LocalStoreProduct* LocalStore::product(const std::string& identifier) const
{
    for (const LocalStoreProduct& p : config_.products) {
        if (p.product.productIdentifier == identifier) return &p;
    }
    return nullptr;
}

void LocalStore::startProductsRequest(const std::shared_ptr<ProductsRequest>& request)
{
    later([this, request] {
        ProductsRequestDelegate* delegate = request->delegate();
        if (config_.requestsFail) {
            if (delegate) delegate->requestDidFail(*request, storeError(kStoreErrorUnknown, "Cannot connect to the store"));
            return;
        }
        ProductsResponse response;
        for (const std::string& id : request->productIdentifiers()) {
            bool known = false;
            for (const LocalStoreProduct& p : config_.products) {
                if (p.product.productIdentifier != id) continue;
                response.products.push_back(p.product);
                known = true;
            }
            if (!known) response.invalidProductIdentifiers.push_back(id);
        }
        if (delegate) delegate->productsRequestDidReceiveResponse(*request, response);
        // The delegate may have let go of the request in the meantime: ask again.
        if (ProductsRequestDelegate* d = request->delegate()) d->requestDidFinish(*request);
    });
}

void LocalStore::addPayment(const Payment& payment)
{
    auto transaction = std::make_shared<PaymentTransaction>(payment, TransactionState::Purchasing);
    later([this, transaction] {
        queue_.push_back(transaction);
        notify({transaction});
        later([this, transaction] { settle(transaction); });
    });
}

void LocalStore::settle(const TransactionRef& transaction)
{
    const Payment& payment = transaction->payment();
    const LocalStoreProduct* p = product(payment.productIdentifier);
    if (!config_.paymentsAllowed) {
        transaction->settle(TransactionState::Failed, {}, {},
                            storeError(kStoreErrorPaymentNotAllowed, "Payments are not allowed"));
    } else if (!p) {
        transaction->settle(TransactionState::Failed, {}, {},
                            storeError(kStoreErrorPaymentInvalid, "The product is not sold here"));
    } else if (!p->purchaseSucceeds) {
        transaction->settle(TransactionState::Failed, {}, {},
                            storeError(kStoreErrorPaymentCancelled, "The payment did not go through"));
    } else {
        const std::string id = std::to_string(kFirstTransactionNumber + nextTransaction_++);
        Data receipt;
        if (p->receipt) {
            receipt = *p->receipt;
        } else {
            const Dictionary fields{
                {"product-id", payment.productIdentifier},
                {"transaction-id", id},
                {"quantity", static_cast<std::int64_t>(payment.quantity)},
                {"purchase-date", static_cast<std::int64_t>(std::floor(clock().wallSeconds()))},
            };
            auto text = toXmlPropertyList(Value(fields));
            if (text) receipt.assign(text->begin(), text->end());
        }
        transaction->settle(TransactionState::Purchased, id, std::move(receipt), nullptr);
    }
    saveState();
    notify({transaction});
}

void LocalStore::deliverForTesting(std::vector<TransactionRef> transactions)
{
    later([this, transactions = std::move(transactions)] {
        for (const TransactionRef& t : transactions) {
            if (t->transactionState() != TransactionState::Purchasing) queue_.push_back(t);
        }
        notify(transactions);
    });
}

void LocalStore::loadState()
{
    if (stateFile_.empty() || !fs::exists(stateFile_)) return;
    auto state = readPropertyList(stateFile_);
    if (!state || !state->asDictionary()) {
        platformLog("payment queue: the saved transactions cannot be read (" +
                    (state ? std::string("not a dictionary") : state.error()) + "); starting empty");
        return;
    }
    if (auto next = state->integerAt("nextTransaction"); next && *next > 0 && *next <= kLastTransactionCounter) {
        nextTransaction_ = *next;
    }
    const Value* list = state->find("transactions");
    if (!list || !list->asArray()) return;
    for (const Value& entry : *list->asArray()) {
        const std::string* product = entry.textAt("productIdentifier");
        const std::string* id = entry.textAt("transactionIdentifier");
        auto state = entry.integerAt("state");
        if (!product || !id || !state || *state < 1 || *state > 3) continue;  // never a purchasing one
        // A new identifier never repeats a saved one, whatever the saved counter said.
        nextTransaction_ = std::max(nextTransaction_, counterAfter(*id));
        const Value* receipt = entry.find("receipt");
        Payment payment{*product, static_cast<long>(entry.integerAt("quantity").value_or(1))};
        ErrorRef error;
        if (auto code = entry.integerAt("errorCode")) error = storeError(*code, "The payment did not go through");
        queue_.push_back(std::make_shared<PaymentTransaction>(
            std::move(payment), static_cast<TransactionState>(*state), *id,
            receipt && receipt->asData() ? *receipt->asData() : Data{}, std::move(error)));
    }
}

void LocalStore::saveState() const
{
    if (stateFile_.empty()) return;
    Array list;
    for (const TransactionRef& t : queue_) {
        if (t->transactionState() == TransactionState::Purchasing) continue;
        Dictionary entry;
        entry["productIdentifier"] = t->payment().productIdentifier;
        entry["quantity"] = static_cast<std::int64_t>(t->payment().quantity);
        entry["transactionIdentifier"] = t->transactionIdentifier();
        entry["state"] = static_cast<std::int64_t>(t->transactionState());
        entry["receipt"] = t->transactionReceipt();
        if (t->error()) entry["errorCode"] = t->error()->code;
        list.emplace_back(std::move(entry));
    }
    Dictionary state;
    state["nextTransaction"] = static_cast<std::int64_t>(nextTransaction_);
    state["transactions"] = Value(std::move(list));
    fs::createDirectories(parentFolderOf(stateFile_));
    if (Status written = writePropertyList(stateFile_, Value(state)); !written) {
        platformLog("payment queue: the unfinished transactions cannot be saved: " + written.error);
    }
}

}  // namespace plat
