#pragma once
// In-app purchase for the game's scripts. The class methods "staticBuyProduct:",
// "staticStartAnimating" and "staticStopAnimating" are registered with the class runtime under
// "IOSPayUtil", so scripts reach them through CCLuaObjcBridge.callStaticMethod.
//
// A purchase asks the store for the one product, pays for it and shows a busy indicator over
// the game view, whose touches stay off until the scripts call staticStopAnimating (or the
// purchase cannot go on). Every purchased transaction goes to the scripts'
// IOSIapManager:checkTransaction(productId, transactionId, receipt), the receipt as text (nil
// when it is not UTF-8), and is finished only once that call has run without a script error;
// otherwise it stays in the payment queue and comes back when the observer next registers (the
// first purchase of a later run). When no script could be called (IOSIapManager is no table or
// has no callable checkTransaction) the busy indicator stops as well.
//
// The one instance is made by the first purchase and kept for the life of the process. Main
// thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/ClassRuntime.h"
#include "platform/services/PaymentQueue.h"
#include "platform/ui/View.h"

namespace plat {
class ActivityIndicatorView;
}

class IOSPayUtil : public plat::rt::Object,
                   public plat::ProductsRequestDelegate,
                   public plat::PaymentTransactionObserver {
public:
    // Registers the class and its script-facing class methods with the class runtime.
    static void registerClass();

    // Scripts: logs "productIdentifier == <id>" and starts the purchase on the instance.
    static void staticBuyProduct(const std::string& productIdentifier);
    // Scripts: once a purchase made the busy indicator, starts it (stops it) and turns the
    // game view's touches off (on). Before that, nothing.
    static void staticStartAnimating();
    static void staticStopAnimating();

    // The one instance, made on the first call: it registers with the default payment queue
    // and keeps the key window's root view controller of that moment (none: no indicator is
    // shown and touches are left alone).
    static IOSPayUtil* getInstance();
    // Only for tests: the instance leaves the payment queue, its indicator leaves the view, and
    // the next getInstance makes a new one.
    static void resetForTesting();
    // Only for tests: the busy indicator, or nullptr before the first purchase.
    static plat::ActivityIndicatorView* busyIndicatorForTesting();

    ~IOSPayUtil() override;

    // Refuses an empty identifier with a log line; returns without anything visible when
    // payments are not allowed; otherwise shows the indicator, turns touches off and requests
    // the product.
    void buyProduct(const std::string& productIdentifier);
    // Asks the store about the one product, with this instance as delegate.
    void requestProductData(const std::string& productIdentifier);

    // Products request: exactly one product is paid for; any other answer, like a failed
    // request, stops the indicator and gives touches back.
    void productsRequestDidReceiveResponse(plat::ProductsRequest& request, const plat::ProductsResponse& response) override;
    void requestDidFail(plat::ProductsRequest& request, const plat::ErrorRef& error) override;
    void requestDidFinish(plat::ProductsRequest& request) override;

    // Payment queue.
    void paymentQueueUpdatedTransactions(plat::PaymentQueue& queue, const std::vector<plat::TransactionRef>& transactions) override;

    // Hands a purchased transaction to the scripts and finishes it once they took it.
    void completeTransaction(const plat::TransactionRef& transaction);
    // Logs and finishes a failed transaction; the scripts are not told.
    void failedTransaction(const plat::TransactionRef& transaction);

private:
    IOSPayUtil();
    void stopBusyIndicator();

    std::weak_ptr<plat::ViewController> m_viewController;
    std::shared_ptr<plat::ActivityIndicatorView> m_busyIndicator;
};
