#pragma once
// In-app purchase under test: a manual clock and a fresh main run loop, a key window whose
// root controller's view stands for the game view, a fresh script engine with the bridge, the
// IOSPayUtil class registered, and a local store behind a recorder of what the host asked of it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "IOSPayUtil.h"
#include "platform/ui/Application.h"
#include "platform/base/Clock.h"
#include "platform/services/LocalStore.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ActivityIndicatorView.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace qtest {

// The local store, with every request, payment and finish the host made recorded.
class RecordingStore : public plat::Store {
public:
    explicit RecordingStore(plat::LocalStoreConfig config, std::string stateFile = {})
        : inner(std::move(config), std::move(stateFile)) {}

    bool canMakePayments() const override { return inner.canMakePayments(); }
    void startProductsRequest(const std::shared_ptr<plat::ProductsRequest>& request) override
    {
        requests.push_back(request->productIdentifiers());
        inner.startProductsRequest(request);
    }
    void addTransactionObserver(plat::PaymentTransactionObserver* o) override { inner.addTransactionObserver(o); }
    void removeTransactionObserver(plat::PaymentTransactionObserver* o) override { inner.removeTransactionObserver(o); }
    void addPayment(const plat::Payment& payment) override
    {
        payments.push_back(payment.productIdentifier);
        inner.addPayment(payment);
    }
    void finishTransaction(const plat::TransactionRef& t) override
    {
        finished.push_back(t);
        inner.finishTransaction(t);
    }
    std::vector<plat::TransactionRef> transactions() const override { return inner.transactions(); }

    plat::LocalStore inner;
    std::vector<std::set<std::string>> requests;
    std::vector<std::string> payments;
    std::vector<plat::TransactionRef> finished;
};

// One product of the store, bought successfully unless said otherwise.
inline plat::LocalStoreProduct storeProduct(const std::string& id, bool succeeds = true)
{
    plat::LocalStoreProduct p;
    p.product.productIdentifier = id;
    p.product.localizedTitle = "Gems";
    p.product.price = "6.00";
    p.purchaseSucceeds = succeeds;
    return p;
}

inline plat::TransactionRef transactionIn(plat::TransactionState state, const std::string& product,
                                          const std::string& id = {}, const std::string& receipt = {})
{
    return std::make_shared<plat::PaymentTransaction>(plat::Payment{product, 1}, state, id,
                                                      plat::Data(receipt.begin(), receipt.end()));
}

// A script IOSIapManager that keeps every checkTransaction call in the global `checked`, one
// text per call: "<self is IOSIapManager>|<product>|<transaction>|<receipt>".
inline const char* const kRecordingIapManager = R"(
checked = {}
IOSIapManager = {}
function IOSIapManager:checkTransaction(productId, transactionId, receipt)
    checked[#checked + 1] = table.concat({tostring(self == IOSIapManager), tostring(productId),
                                          tostring(transactionId), tostring(receipt)}, "|")
end
)";

class IapTest : public ::testing::Test {
protected:
    static constexpr const char* kGems = "com.quellan.gems.g100";

    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        plat::Application::resetForTesting();
        plat::mainScreen() = plat::Screen{{0, 0, 480, 320}, 1.0};
        window = std::make_unique<plat::Window>(plat::mainScreen().bounds);
        controller = std::make_shared<plat::ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        IOSPayUtil::registerClass();
        L = app.engine()->getLuaStack()->getLuaState();
        plat::LocalStoreConfig config;
        config.products.push_back(storeProduct(kGems));
        useStore(config);
    }

    void TearDown() override
    {
        IOSPayUtil::resetForTesting();
        plat::setStore(nullptr);
        store.reset();
        window.reset();
        controller.reset();
        plat::Application::resetForTesting();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }

    void useStore(plat::LocalStoreConfig config, const std::string& stateFile = {})
    {
        plat::setStore(nullptr);
        store = std::make_unique<RecordingStore>(std::move(config), stateFile);
        plat::setStore(store.get());
    }

    // Runs a script chunk; a script error fails the test.
    void script(const std::string& chunk)
    {
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            ADD_FAILURE() << "script error: " << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }

    // What the scripts do to buy: the bridge call, whose answer lands in `ok` and `answer`.
    void buyFromScript(const std::string& productId)
    {
        script("ok, answer = CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticBuyProduct', {'" + productId + "'})");
    }

    void settle() { plat::RunLoop::main().runUntilIdle(); }

    std::vector<std::string> checkedCalls()
    {
        std::vector<std::string> out;
        lua_getglobal(L, "checked");
        if (lua_istable(L, -1)) {
            for (int i = 1;; ++i) {
                lua_rawgeti(L, -1, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                out.push_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        return out;
    }

    plat::View& gameView() { return *controller->view(); }
    plat::ActivityIndicatorView* indicator() { return IOSPayUtil::busyIndicatorForTesting(); }
    // Whether a touch in the middle of the game view reaches it.
    bool gameTakesTouches() { return window->hitTest({240, 160}) == &gameView(); }

    plat::ManualClock clock;
    AppFixture app;
    std::unique_ptr<plat::Window> window;
    std::shared_ptr<plat::ViewController> controller;
    std::unique_ptr<RecordingStore> store;
    lua_State* L = nullptr;
    plat::LogCapture log;
};

}  // namespace qtest
