// Buying through the bridge as the game's scripts do: the busy indicator and the game view's
// touches, the products request, the payment, IOSIapManager:checkTransaction and when a
// transaction is finished (only once a script has taken it without an error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IapFixture.h"

using namespace qtest;
using plat::TransactionState;
using Lines = std::vector<std::string>;

namespace {

// The lines of the whole log that start with `prefix`, each cut at its first newline (a
// script error's traceback follows on the next lines).
Lines linesStartingWith(const plat::LogCapture& log, const std::string& prefix)
{
    // Returns the matches in log order. A text shorter than the prefix fails the compare instead
    // of throwing, and a text without a newline is kept whole because find gives npos. A script
    // error is cut before its traceback, so the cases below can compare it with one exact line.
    Lines out;
    for (const std::string& text : log.texts()) {
        if (text.compare(0, prefix.size(), prefix) == 0) out.push_back(text.substr(0, text.find('\n')));
    }
    return out;
}

// Copies the receipt's bytes one for one, with no decoding, so the result can be compared with
// what a script was handed.
std::string receiptText(const plat::TransactionRef& t)
{
    return std::string(t->transactionReceipt().begin(), t->transactionReceipt().end());
}

}  // namespace

// The test has two halves split by settle(). What is checked before it happens inside the script's
// call; the products answer, the payment and the transaction updates arrive while settle() runs,
// which is why payments is still empty in the first half.
TEST_F(IapTest, ABoughtProductReachesTheScriptsAndIsFinishedOnceTheyTookIt)
{
    script(kRecordingIapManager);
    // Touches have to be on at the start, or finding them off later would prove nothing.
    ASSERT_TRUE(gameTakesTouches());

    buyFromScript(kGems);
    EXPECT_EQ(globalText(L, "ok"), "true");
    // At once: the log line, the spinning indicator in the middle of the game view, no
    // touches for the game, and a request for the one product.
    EXPECT_EQ(log.texts(), Lines{"productIdentifier == com.quellan.gems.g100"});
    // The pointer is kept to the end of the test: the stop and start calls further down must act
    // on this same view, not on a new one.
    plat::ActivityIndicatorView* spinner = indicator();
    ASSERT_NE(spinner, nullptr);
    // The centre is 225 + 15 = 240 across and 145 + 15 = 160 down, the middle of a 480 by 320
    // view.
    EXPECT_EQ(spinner->frame(), (plat::Rect{225, 145, 30, 30}));
    EXPECT_EQ(spinner->style(), plat::ActivityIndicatorView::Style::WhiteLarge);
    EXPECT_TRUE(spinner->hidesWhenStopped());
    EXPECT_EQ(spinner->superview(), &gameView());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->hidden());
    EXPECT_FALSE(gameView().userInteractionEnabled());
    EXPECT_FALSE(gameTakesTouches());
    // The outer list holds the requests and the inner set the identifiers of one request, so this
    // also rules out a second request.
    EXPECT_EQ(store->requests, (std::vector<std::set<std::string>>{{kGems}}));
    EXPECT_TRUE(store->payments.empty());

    settle();
    EXPECT_EQ(store->payments, Lines{kGems});
    ASSERT_EQ(store->finished.size(), 1u);
    const plat::TransactionRef bought = store->finished[0];
    EXPECT_EQ(bought->transactionState(), TransactionState::Purchased);
    ASSERT_FALSE(bought->transactionIdentifier().empty());
    const std::string receipt = receiptText(bought);
    // Ties the receipt to this transaction, so the comparison below cannot pass with a receipt
    // that belongs to another one.
    ASSERT_NE(receipt.find(bought->transactionIdentifier()), std::string::npos);
    // After the leading true come the product, the transaction identifier and the receipt. One
    // comparison thus checks the values, their order and that checkTransaction ran a single time.
    EXPECT_EQ(checkedCalls(), Lines{"true|" + std::string(kGems) + "|" + bought->transactionIdentifier() + "|" + receipt});
    EXPECT_TRUE(store->transactions().empty());
    // The queue reports twice, first with the payment under way and then with it bought, and each
    // update begins with its own paymentQueue line. The first of them follows requestDidFinish, so
    // the products request is over before the payment shows up.
    EXPECT_EQ(log.texts(), (Lines{
                               "productIdentifier == com.quellan.gems.g100",
                               "SKRequestDelegate protocol requestDidFinish",
                               "-----paymentQueue--------",
                               "-----开始进行交易 --------",
                               "-----paymentQueue--------",
                               "-----completeTransaction--------",
                               "bookid == g100",
                           }));

    // The scripts give the game its touches back when they are done with the purchase.
    EXPECT_TRUE(spinner->isAnimating());
    // Success alone does not stop the indicator, unlike a failed payment. The scripts must call
    // staticStopAnimating, or the player could no longer touch the game.
    EXPECT_FALSE(gameTakesTouches());
    script("ok = CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticStopAnimating', nil)");
    EXPECT_EQ(globalText(L, "ok"), "true");
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->hidden());
    EXPECT_TRUE(gameTakesTouches());
    script("CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticStartAnimating', nil)");
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->hidden());
    EXPECT_FALSE(gameTakesTouches());
}

// Each case delivers the same bought transaction to a different IOSIapManager. The transaction may
// be finished only if checkTransaction ran and returned without an error; otherwise it has to stay
// in the store's queue, from where it can be delivered again.
TEST_F(IapTest, WhatIOSIapManagerIsDecidesWhetherThePurchaseIsFinished)
{
    const std::string notTable = "completeTransaction: IOSIapManager is not a table; the transaction stays unfinished";
    struct Case {
        const char* what;
        const char* script;
        bool finished;
        std::string logLine;  // the one line starting with "completeTransaction" ("" for none)
        Lines checked;        // what the script recorded in `checked`
    };
    // The error level 0 in "raises a text" keeps Lua from putting the script's position before the
    // message, so the log line can be compared exactly. The callable table is no function, yet Lua
    // can call it: its __call handler gets the table first, then IOSIapManager, then the product,
    // which is why p holds the product identifier.
    const Case cases[] = {
        {"undefined", "IOSIapManager = nil", false, notTable, {}},
        {"a number", "IOSIapManager = 7", false, notTable, {}},
        {"no checkTransaction", "IOSIapManager = {}", false,
         "completeTransaction error == attempt to call method 'checkTransaction' of IOSIapManager (a nil value)", {}},
        {"checkTransaction is no function", "IOSIapManager = { checkTransaction = 5 }", false,
         "completeTransaction error == attempt to call method 'checkTransaction' of IOSIapManager (a number value)", {}},
        {"a callable table",
         "IOSIapManager = { checkTransaction = setmetatable({}, { __call = function(f, self, p) checked = { p } end }) }",
         true, "", {"com.quellan.gems.g100"}},
        {"raises a text", "IOSIapManager = { checkTransaction = function() error('receipt refused', 0) end }", false,
         "completeTransaction error == receipt refused", {}},
        {"raises a table", "IOSIapManager = { checkTransaction = function() error({ code = 3 }) end }", false,
         "completeTransaction error == (error object is not a string)", {}},
        {"a checking table", kRecordingIapManager, true, "",
         {"true|com.quellan.gems.g100|1000000000000042|signed receipt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters. The old IOSPayUtil goes before the store is replaced, and
        // getInstance() comes after useStore() so that the new one listens to the new store
        // without any purchase being started. The log is cleared last, which keeps start-up lines
        // out of the comparisons.
        IOSPayUtil::resetForTesting();
        useStore({});
        // The Lua state lives on from case to case. Without this, a case that records nothing
        // would read the list left by the one before.
        script("checked = nil");
        script(c.script);
        IOSPayUtil::getInstance();
        settle();
        log.clear();

        const plat::TransactionRef bought = transactionIn(TransactionState::Purchased, kGems, "1000000000000042", "signed receipt");
        store->inner.deliverForTesting({bought});
        // Values of the caller's own on the stack stay where they are.
        lua_pushinteger(L, 11);
        lua_pushstring(L, "caller's");
        // The update runs the script on this same Lua state, so whatever it pushes, an error
        // object included, must be gone afterwards. The height must match and the two values must
        // still be the topmost; then they are popped so that the next case starts level.
        const int top = lua_gettop(L);
        settle();
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_STREQ(lua_tostring(L, -1), "caller's");
        EXPECT_EQ(lua_tointeger(L, -2), 11);
        lua_settop(L, top - 2);

        // The two checks belong together: a finished transaction leaves the queue, an unfinished
        // one is still in it.
        EXPECT_EQ(store->finished.size(), c.finished ? 1u : 0u);
        EXPECT_EQ(store->transactions().empty(), c.finished);
        EXPECT_EQ(linesStartingWith(log, "completeTransaction"), c.logLine.empty() ? Lines{} : Lines{c.logLine});
        EXPECT_EQ(checkedCalls(), c.checked);
        // The receipt must not reach the log on any path, whether the script took it, raised an
        // error or was never called.
        for (const std::string& text : log.texts()) EXPECT_EQ(text.find("signed receipt"), std::string::npos) << text;
    }
}

TEST_F(IapTest, AnUpdateIsHandledInOrderAndAFailureGivesTheGameItsTouchesBack)
{
    script(kRecordingIapManager);
    buyFromScript(kGems);
    settle();
    ASSERT_FALSE(gameTakesTouches());
    // The purchase above was needed to create the indicator and to take the touches away. Its
    // records are dropped here, so what follows shows the hand-made update alone.
    script("checked = {}");
    store->finished.clear();
    log.clear();

    const plat::TransactionRef purchasing = transactionIn(TransactionState::Purchasing, "com.quellan.a");
    const plat::TransactionRef first = transactionIn(TransactionState::Purchased, "com.quellan.b1", "71", "r1");
    const plat::TransactionRef failed = transactionIn(TransactionState::Failed, "com.quellan.c");
    const plat::TransactionRef second = transactionIn(TransactionState::Purchased, "com.quellan.b2", "72", "r2");
    const plat::TransactionRef restored = transactionIn(TransactionState::Restored, "com.quellan.d", "73", "r3");
    // One update carries five transactions in four states. The bought ones go to the scripts and
    // are finished, the failed one is finished without a script call, and the purchasing and
    // restored ones are just logged.
    store->inner.deliverForTesting({purchasing, first, failed, second, restored});
    settle();

    // The paymentQueue line appears once for the whole update. The failure between b1 and b2 shows
    // that transactions are taken in the order delivered, not grouped by state.
    EXPECT_EQ(log.texts(), (Lines{
                               "-----paymentQueue--------",
                               "-----开始进行交易 --------",
                               "-----completeTransaction--------",
                               "bookid == b1",
                               "失败",
                               "-----completeTransaction--------",
                               "bookid == b2",
                               "-----已经购买过该商品 --------",
                           }));
    EXPECT_EQ(checkedCalls(), (Lines{"true|com.quellan.b1|71|r1", "true|com.quellan.b2|72|r2"}));
    EXPECT_EQ(store->finished, (std::vector<plat::TransactionRef>{first, failed, second}));
    EXPECT_EQ(store->transactions(), std::vector<plat::TransactionRef>{restored});  // restored ones stay
    // It is the failed transaction that stops the indicator, although a bought and a restored one
    // are handled after it.
    EXPECT_TRUE(indicator()->hidden());
    EXPECT_TRUE(gameTakesTouches());
}

TEST_F(IapTest, APaymentTheStoreRefusesIsFinishedAndTheScriptsAreNotTold)
{
    plat::LocalStoreConfig config;
    // The product exists and its request succeeds, so the refusal comes at the payment itself. A
    // store without the product would end earlier, with no transaction to finish.
    config.products.push_back(storeProduct(kGems, /*succeeds=*/false));
    useStore(config);
    script(kRecordingIapManager);
    buyFromScript(kGems);
    settle();
    ASSERT_EQ(store->finished.size(), 1u);
    EXPECT_EQ(store->finished[0]->transactionState(), TransactionState::Failed);
    EXPECT_TRUE(store->transactions().empty());
    EXPECT_TRUE(checkedCalls().empty());
    EXPECT_TRUE(log.contains("失败"));
    EXPECT_TRUE(indicator()->hidden());
    EXPECT_TRUE(gameTakesTouches());
}

TEST_F(IapTest, WithoutExactlyOneProductNothingIsBoughtAndTheGameGetsItsTouchesBack)
{
    struct Case {
        const char* what;
        int copies;  // of the product in the store
        bool requestsFail;
        Lines after;  // the lines after "productIdentifier == ..."
    };
    // An answer with the wrong number of products is still an answer, so requestDidFinish follows
    // the refusal. A failed request logs its error line and no requestDidFinish.
    const Case cases[] = {
        {"no product", 0, false,
         {"productsRequest: 0 products in the answer, nothing bought", "SKRequestDelegate protocol requestDidFinish"}},
        {"two products", 2, false,
         {"productsRequest: 2 products in the answer, nothing bought", "SKRequestDelegate protocol requestDidFinish"}},
        {"a failed request", 1, true, {"-------弹出错误信息----------"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOSPayUtil::resetForTesting();
        plat::LocalStoreConfig config;
        // The copies share one identifier, so a request for a single product is answered with two,
        // and the purchase must not pick one of them.
        for (int i = 0; i < c.copies; ++i) config.products.push_back(storeProduct(kGems));
        config.requestsFail = c.requestsFail;
        useStore(config);
        log.clear();

        buyFromScript(kGems);
        ASSERT_FALSE(gameTakesTouches());
        settle();
        Lines expected{"productIdentifier == com.quellan.gems.g100"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(log.texts(), expected);
        EXPECT_EQ(store->requests.size(), 1u);
        EXPECT_TRUE(store->payments.empty());
        EXPECT_TRUE(store->transactions().empty());
        // The purchase got as far as creating the indicator, so here it exists and is stopped. In
        // the next test it must not exist at all.
        ASSERT_NE(indicator(), nullptr);
        EXPECT_FALSE(indicator()->isAnimating());
        EXPECT_TRUE(indicator()->hidden());
        EXPECT_TRUE(gameTakesTouches());
    }
}

TEST_F(IapTest, NothingVisibleHappensWhenPaymentsAreNotAllowedOrNoIdentifierIsGiven)
{
    // Before any purchase there is no indicator to start.
    script("CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticStartAnimating', nil)");
    EXPECT_EQ(indicator(), nullptr);
    EXPECT_TRUE(gameTakesTouches());

    struct Case {
        const char* what;
        bool paymentsAllowed;
        const char* argument;  // the script's argument table
        Lines log;
    };
    // The two missing identifiers differ in the log, where an empty text prints nothing and the
    // bridge's nil prints (null), but both end at the same refusal. When payments are not allowed,
    // the purchase ends after its first line without a further message.
    const Case cases[] = {
        {"payments not allowed", false, "{'com.quellan.gems.g100'}", {"productIdentifier == com.quellan.gems.g100"}},
        {"an empty identifier", true, "{''}",
         {"productIdentifier == ", "buyProduct: no product identifier, nothing bought"}},
        {"nil for an identifier", true, "{'__nil__'}",
         {"productIdentifier == (null)", "buyProduct: no product identifier, nothing bought"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOSPayUtil::resetForTesting();
        plat::LocalStoreConfig config;
        config.paymentsAllowed = c.paymentsAllowed;
        config.products.push_back(storeProduct(kGems));
        useStore(config);
        log.clear();

        script(std::string("ok, answer = CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticBuyProduct', ") +
               c.argument + ")");
        // This says that the bridge reached the method, not that something was bought: it is true
        // for the refused purchases as well.
        EXPECT_EQ(globalText(L, "ok"), "true");
        settle();
        EXPECT_EQ(log.texts(), c.log);
        EXPECT_EQ(indicator(), nullptr);
        EXPECT_TRUE(gameTakesTouches());
        EXPECT_TRUE(store->requests.empty());
        EXPECT_TRUE(store->payments.empty());
        // A refused purchase leaves no indicator behind, and starting a missing one must not take
        // the touches away, since there would be nothing to show the player why.
        script("CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticStartAnimating', nil)");
        EXPECT_TRUE(gameTakesTouches());
    }
}

TEST_F(IapTest, TheBookidLineNamesTheLastPartOfTheProductIdentifier)
{
    const struct {
        const char* product;
        Lines bookid;
    } cases[] = {
        {"com.quellan.gems.g100", {"bookid == g100"}},
        {"g100", {"bookid == g100"}},  // no point: the whole identifier
        {"com.quellan.", {}},          // an empty last part: no line
        {"", {}},
    };
    script(kRecordingIapManager);
    IOSPayUtil::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        log.clear();
        // The identifier "9" can be used again in each case because the previous transaction has
        // been finished and has left the queue by then.
        store->inner.deliverForTesting({transactionIn(TransactionState::Purchased, c.product, "9", "r")});
        settle();
        EXPECT_EQ(linesStartingWith(log, "bookid"), c.bookid);
        EXPECT_TRUE(log.contains("-----completeTransaction--------"));
        EXPECT_TRUE(store->transactions().empty());  // handed to the scripts and finished
    }
    // The recording script is loaded once, before the loop, so its calls add up to one per case.
    // The two products without a bookid line are handed over like the others.
    EXPECT_EQ(checkedCalls().size(), 4u);
}

TEST_F(IapTest, ATransactionNoScriptTookComesBackAtTheFirstPurchaseOfTheNextRun)
{
    // Both runs get this path, and the file is what carries the unfinished transaction from the
    // first store to the second.
    const std::string stateFile = app.root() + "/home/Library/LocalStore/transactions.plist";
    plat::LocalStoreConfig config;
    config.products.push_back(storeProduct(kGems));
    useStore(config, stateFile);
    script("IOSIapManager = nil");
    buyFromScript(kGems);
    settle();
    ASSERT_EQ(store->transactions().size(), 1u);
    // Held across the restart, so that its identifier and receipt can be compared with what the
    // second run hands to the scripts.
    const plat::TransactionRef left = store->transactions()[0];
    EXPECT_TRUE(store->finished.empty());

    // The next run: the waiting transaction reaches nobody until the scripts buy again.
    IOSPayUtil::resetForTesting();
    // A new store on the same file plays the restart. settle() then gives the waiting transaction
    // its chance to arrive, but without an IOSPayUtil nothing listens to the queue yet.
    useStore(config, stateFile);
    script(kRecordingIapManager);
    settle();
    EXPECT_TRUE(checkedCalls().empty());
    ASSERT_EQ(store->transactions().size(), 1u);

    buyFromScript(kGems);
    settle();
    const Lines checked = checkedCalls();
    ASSERT_EQ(checked.size(), 2u);
    // The old transaction comes first, with the identifier and receipt it had before the restart.
    // For the new one only the start of the line is known in advance, hence the prefix test with
    // rfind at 0.
    EXPECT_EQ(checked[0], "true|com.quellan.gems.g100|" + left->transactionIdentifier() + "|" + receiptText(left));
    EXPECT_EQ(checked[1].rfind("true|com.quellan.gems.g100|", 0), 0u);
    EXPECT_NE(checked[0], checked[1]);  // a new transaction, with its own identifier
    EXPECT_EQ(store->finished.size(), 2u);

    // Nothing is left for a third run.
    plat::LocalStore third(config, stateFile);
    EXPECT_TRUE(third.transactions().empty());
}

// The receipt reaches checkTransaction as text; bytes that are not UTF-8 reach it as nil, so the
// script decides from the product and transaction alone. Either way the transaction is
// finished once the call returns without an error, and the host leaves the busy indicator to
// the scripts.
TEST_F(IapTest, TheReceiptReachesTheScriptsAsTextOrNilAndTheTransactionIsFinished)
{
    struct Case {
        const char* what;
        plat::Data receipt;
        const char* seen;  // the receipt as checkTransaction saw it: "<type>:<value>"
    };
    // In "not UTF-8", 0xC3 opens a two-byte sequence that 0x28 cannot continue. The good bytes
    // before it do not help: the receipt becomes nil as a whole instead of being cut short. An
    // empty receipt is valid text and stays an empty string, not nil.
    const Case cases[] = {
        {"text", plat::Data{'s', 'i', 'g', 'n', 'e', 'd'}, "string:signed"},
        {"UTF-8 beyond ASCII", plat::Data{0xE6, 0x94, 0xB6, 0xE6, 0x8D, 0xAE}, "string:收据"},
        {"not UTF-8", plat::Data{'o', 'k', 0xC3, 0x28, 0xFF}, "nil:nil"},
        {"a lone continuation byte", plat::Data{0x80}, "nil:nil"},
        {"empty", plat::Data{}, "string:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOSPayUtil::resetForTesting();
        plat::LocalStoreConfig config;
        config.products.push_back(storeProduct(kGems));
        config.products[0].receipt = c.receipt;
        useStore(config);
        // The type is recorded beside the value, since tostring() alone would make a nil receipt
        // look like the text "nil". Appending to seen lets a second call show up as a length of 2.
        script(R"(
seen = {}
IOSIapManager = {}
function IOSIapManager:checkTransaction(productId, transactionId, receipt)
    seen[#seen + 1] = productId .. "|" .. type(receipt) .. ":" .. tostring(receipt)
end
)");
        log.clear();
        buyFromScript(kGems);
        settle();

        lua_getglobal(L, "seen");
        ASSERT_TRUE(lua_istable(L, -1));
        EXPECT_EQ(lua_objlen(L, -1), 1u);
        lua_rawgeti(L, -1, 1);
        EXPECT_EQ(std::string(lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)"),
                  std::string(kGems) + "|" + c.seen);
        // Removes the list and its first entry, which lua_rawgeti pushed above it.
        lua_pop(L, 2);
        ASSERT_EQ(store->finished.size(), 1u);
        EXPECT_EQ(store->finished[0]->transactionState(), TransactionState::Purchased);
        EXPECT_TRUE(store->transactions().empty());
        // A nil receipt is not an error of the host: no line is logged for it, and the script's
        // return alone finishes the transaction.
        EXPECT_EQ(linesStartingWith(log, "completeTransaction"), Lines{});
        EXPECT_TRUE(indicator()->isAnimating());  // the scripts stop it when they are done
        EXPECT_FALSE(gameTakesTouches());
    }
}
