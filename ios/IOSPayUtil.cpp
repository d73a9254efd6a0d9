/*
 * Carries a purchase from a script's call to the payment queue and its outcome back to the
 * scripts. buyProduct blocks the game view and requests the product; the answer queues a payment,
 * and the queue later reports the transaction to this same object as its observer. The busy
 * indicator and the view's touches are shared by these steps and switched together, so a path that
 * ends without a script being told has to call stopBusyIndicator itself. A purchased transaction
 * is finished only after the script call succeeds.
 */
#include "IOSPayUtil.h"

#include <optional>
#include <string_view>

#include "CCLuaEngine.h"
#include "CCLuaStack.h"
#include "platform/ui/Application.h"
#include "platform/base/Log.h"
#include "platform/ui/ActivityIndicatorView.h"

namespace {

IOSPayUtil* s_instance = nullptr;  // made by the first getInstance, kept for the process

// The last part of a product identifier split at "." (all of it when it has no point).
std::string_view lastIdentifierPart(std::string_view id)
{
    // "shop.pack.item6" gives "item6" and "item6" gives itself; an identifier ending in a point
    // gives an empty view, which the caller has to expect.
    const std::size_t dot = id.find_last_of('.');
    return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

const char* const kCheckTransactionError = "completeTransaction error == ";
const cocos2d::ScriptTableCall kCheckTransaction{
    "IOSIapManager", "checkTransaction", kCheckTransactionError,
    /*tableAsSelf=*/true,
    /*skipNonFunction=*/false,  // a missing checkTransaction is an error the log shows
};

}  // namespace

void IOSPayUtil::registerClass()
{
    plat::rt::Class& c = plat::rt::registerClass("IOSPayUtil");
    c.addClassMethod("staticBuyProduct:", {'v', "@"}, [](plat::rt::Object*, plat::rt::Invocation& inv) {
        const std::string* id = inv.args.at(0).value.asText();
        if (!id) {
            // nil (the bridge lets no other kind through): refused like an empty identifier.
            plat::platformLog("productIdentifier == (null)");
            // Even a refused purchase goes through getInstance, so it creates the instance and
            // registers the payment observer.
            getInstance()->buyProduct({});
            return;
        }
        staticBuyProduct(*id);
    });
    c.addClassMethod("staticStartAnimating", {'v', ""}, [](plat::rt::Object*, plat::rt::Invocation&) {
        staticStartAnimating();
    });
    c.addClassMethod("staticStopAnimating", {'v', ""}, [](plat::rt::Object*, plat::rt::Invocation&) {
        staticStopAnimating();
    });
}

void IOSPayUtil::staticBuyProduct(const std::string& productIdentifier)
{
    plat::platformLog("productIdentifier == " + productIdentifier);
    getInstance()->buyProduct(productIdentifier);
}

void IOSPayUtil::staticStartAnimating()
{
    // Reads s_instance directly, because getInstance would create the object and register a
    // payment observer just for an animation call.
    if (!s_instance || !s_instance->m_busyIndicator) return;
    s_instance->m_busyIndicator->startAnimating();
    if (auto vc = s_instance->m_viewController.lock()) vc->view()->setUserInteractionEnabled(false);
}

void IOSPayUtil::staticStopAnimating()
{
    if (s_instance) s_instance->stopBusyIndicator();
}

void IOSPayUtil::stopBusyIndicator()
{
    // The indicator can be missing here: the constructor already observes the queue, so a
    // transaction left from an earlier run may be reported before buyProduct has built one.
    if (!m_busyIndicator) return;
    m_busyIndicator->stopAnimating();
    if (auto vc = m_viewController.lock()) vc->view()->setUserInteractionEnabled(true);
}

IOSPayUtil* IOSPayUtil::getInstance()
{
    if (!s_instance) s_instance = new IOSPayUtil();
    return s_instance;
}

void IOSPayUtil::resetForTesting()
{
    delete s_instance;
    s_instance = nullptr;
}

plat::ActivityIndicatorView* IOSPayUtil::busyIndicatorForTesting()
{
    return s_instance ? s_instance->m_busyIndicator.get() : nullptr;
}

IOSPayUtil::IOSPayUtil()
{
    // From here on the queue can report transactions, including unfinished ones from an earlier
    // run, without any buyProduct call for them.
    plat::defaultPaymentQueue().addTransactionObserver(this);
    // Taken once and held weakly, so the instance does not keep the controller alive; each use has
    // to lock it and cope with an empty result.
    if (plat::Window* key = plat::Application::shared().keyWindow()) m_viewController = key->rootViewController();
}

IOSPayUtil::~IOSPayUtil()
{
    // The queue was given this object's address, so it must be taken back before the object goes
    // away.
    plat::defaultPaymentQueue().removeTransactionObserver(this);
    if (m_busyIndicator) m_busyIndicator->removeFromSuperview();
}

void IOSPayUtil::buyProduct(const std::string& productIdentifier)
{
    if (productIdentifier.empty()) {
        plat::platformLog("buyProduct: no product identifier, nothing bought");
        return;
    }
    // Stands before the indicator and touch changes, so a device that may not pay never ends up
    // with a blocked view.
    if (!plat::canMakePayments()) return;

    std::shared_ptr<plat::ViewController> vc = m_viewController.lock();
    // Built on the first purchase that gets this far and reused afterwards. It is centred once,
    // from the bounds of that moment: a view of 1024 by 768 at the origin puts it at (512, 384).
    if (!m_busyIndicator) {
        m_busyIndicator = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorView::Style::WhiteLarge);
        m_busyIndicator->setFrame({0, 0, 30, 30});
        m_busyIndicator->setHidesWhenStopped(true);
        if (vc) {
            const plat::Rect b = vc->view()->bounds();
            m_busyIndicator->setCenter({b.midX(), b.midY()});
            vc->view()->addSubview(m_busyIndicator);
        }
    }
    // Touches go off before the request starts, so the player cannot tap a second purchase while
    // the store is answering.
    if (vc) vc->view()->setUserInteractionEnabled(false);
    m_busyIndicator->startAnimating();
    requestProductData(productIdentifier);
}

void IOSPayUtil::requestProductData(const std::string& productIdentifier)
{
    auto request = std::make_shared<plat::ProductsRequest>(std::set<std::string>{productIdentifier});
    request->setDelegate(this);
    request->start();
}

void IOSPayUtil::productsRequestDidReceiveResponse(plat::ProductsRequest&, const plat::ProductsResponse& response)
{
    // One identifier was asked for, so one product is the only usable answer. The indicator keeps
    // running on this path, since the payment's result is still to come through
    // paymentQueueUpdatedTransactions.
    if (response.products.size() == 1) {
        plat::defaultPaymentQueue().addPayment({response.products.front().productIdentifier, 1});
        return;
    }
    // Nothing to pay for: the game gets its touches back.
    plat::platformLog("productsRequest: " + std::to_string(response.products.size()) +
                      " products in the answer, nothing bought");
    stopBusyIndicator();
}

void IOSPayUtil::requestDidFail(plat::ProductsRequest&, const plat::ErrorRef&)
{
    plat::platformLog("-------弹出错误信息----------");
    stopBusyIndicator();
}

void IOSPayUtil::requestDidFinish(plat::ProductsRequest&)
{
    plat::platformLog("SKRequestDelegate protocol requestDidFinish");
}

void IOSPayUtil::paymentQueueUpdatedTransactions(plat::PaymentQueue&, const std::vector<plat::TransactionRef>& transactions)
{
    plat::platformLog("-----paymentQueue--------");
    for (const plat::TransactionRef& t : transactions) {
        // One report can hold several transactions in different states, so each is handled by
        // itself.
        switch (t->transactionState()) {
            case plat::TransactionState::Purchased:
                completeTransaction(t);
                break;
            case plat::TransactionState::Failed:
                // Scripts hear nothing of a failure, so nobody else would give the touches back.
                stopBusyIndicator();
                failedTransaction(t);
                break;
            case plat::TransactionState::Restored:
                plat::platformLog("-----已经购买过该商品 --------");
                break;
            case plat::TransactionState::Purchasing:
                plat::platformLog("-----开始进行交易 --------");
                break;
        }
    }
}

void IOSPayUtil::completeTransaction(const plat::TransactionRef& transaction)
{
    plat::platformLog("-----completeTransaction--------");
    const std::string& productId = transaction->payment().productIdentifier;
    // The last part serves the log line only; the scripts receive the whole product identifier.
    if (!productId.empty()) {
        const std::string_view bookid = lastIdentifierPart(productId);
        if (!bookid.empty()) plat::platformLog("bookid == " + std::string(bookid));
    }

    // The receipt goes to the scripts as text; one that is not UTF-8 goes as nil, and the
    // scripts decide from the product and transaction identifiers.
    const plat::Data& receipt = transaction->transactionReceipt();
    // A view over the receipt's own bytes, not a copy, so receipt has to stay in scope until the
    // script call below has returned.
    const std::string_view receiptBytes(reinterpret_cast<const char*>(receipt.data()), receipt.size());
    const std::optional<std::string_view> receiptText =
        plat::isValidUtf8(receiptBytes) ? std::optional(receiptBytes) : std::nullopt;

    cocos2d::CCLuaEngine* engine = cocos2d::CCLuaEngine::defaultEngine();
    // With no engine the outcome is treated like a missing table: the transaction is kept and the
    // view is released.
    const cocos2d::ScriptCallOutcome outcome =
        engine ? engine->getLuaStack()->callTableFunction(
                     kCheckTransaction, {productId, transaction->transactionIdentifier(), receiptText})
               : cocos2d::ScriptCallOutcome::NoTable;
    switch (outcome) {
        case cocos2d::ScriptCallOutcome::Done:
            // Finishing removes the transaction from the queue for good, so it must follow the
            // script's success; done earlier, a script error would lose a paid purchase. The price
            // is that checkTransaction can see the same transaction identifier again in a later
            // run.
            plat::defaultPaymentQueue().finishTransaction(transaction);
            break;
        case cocos2d::ScriptCallOutcome::NoTable:
            plat::platformLog("completeTransaction: IOSIapManager is not a table; the transaction stays unfinished");
            stopBusyIndicator();  // no script was told, so none will stop it
            break;
        case cocos2d::ScriptCallOutcome::NoFunction:
            stopBusyIndicator();  // the call's error is logged; no script ran to stop it
            break;
        case cocos2d::ScriptCallOutcome::Failed:
            break;  // logged by the call; the transaction stays in the queue
    }
}

void IOSPayUtil::failedTransaction(const plat::TransactionRef& transaction)
{
    plat::platformLog("失败");
    // A failed transaction has to be finished too, or the queue would keep it and report it again.
    plat::defaultPaymentQueue().finishTransaction(transaction);
}
