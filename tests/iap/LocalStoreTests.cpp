// The runner's local store: its product file, the transactions it makes, what it keeps for
// the next run and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IapFixture.h"
#include "platform/files/PropertyList.h"

using namespace qtest;
using plat::TransactionState;

namespace {

// Hears the queue: one "<state>:<product>" word per transaction, one list per update.
class QueueListener : public plat::PaymentTransactionObserver {
public:
    // Joins the transactions of one call with spaces, so two in one update read as "1:a 1:b" while
    // two separate updates make two list entries. Tests can thus tell how the store groups its
    // news.
    void paymentQueueUpdatedTransactions(plat::PaymentQueue&, const std::vector<plat::TransactionRef>& ts) override
    {
        std::string update;
        for (const plat::TransactionRef& t : ts) {
            if (!update.empty()) update += ' ';
            update += std::to_string(static_cast<long>(t->transactionState())) + ":" + t->payment().productIdentifier;
            // Holding the reference keeps the transaction usable after it has left the queue; with
            // several in one update the final one stays here.
            last = t;
        }
        updates.push_back(update);
    }
    std::vector<std::string> updates;
    plat::TransactionRef last;
};

class LocalStoreTest : public ::testing::Test {
protected:
    // The clock and the main run loop are process-wide, so both are set afresh before a test
    // creates its store.
    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        folder = makeTempFolder("quellan-store");
    }
    void TearDown() override
    {
        plat::RunLoop::resetMainForTesting();
        // The global clock pointer refers to a member of this fixture and has to be cleared before
        // that member is destroyed.
        plat::setClock(nullptr);
        plat::fs::removeTree(folder);
    }
    // The store reports through the main run loop, so nothing it promises shows up until the loop
    // has been run.
    void settle() { plat::RunLoop::main().runUntilIdle(); }

    // The body is inserted as it is: callers pass one complete root element, with any special
    // characters already escaped.
    static std::string plist(const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
    }

    plat::ManualClock clock;
    std::string folder;
    plat::LogCapture log;
};

}  // namespace

TEST_F(LocalStoreTest, AProductFileGivesTheStoreItsProductsAndOutcomes)
{
    // The two products differ in what they leave out. The first has neither "purchase" nor
    // "receipt" and shows the defaults; the second sets both and omits title and price.
    auto config = plat::parseLocalStoreConfig(plist(
        "<dict><key>paymentsAllowed</key><false/><key>requestsFail</key><true/><key>products</key><array>"
        "<dict><key>identifier</key><string>com.q.gems</string><key>title</key><string>宝石</string>"
        "<key>price</key><string>6.00</string></dict>"
        "<dict><key>identifier</key><string>com.q.vip</string><key>purchase</key><string>fails</string>"
        "<key>receipt</key><data>/w==</data></dict>"
        "</array></dict>"));
    ASSERT_TRUE(config) << config.error();
    EXPECT_FALSE(config->paymentsAllowed);
    EXPECT_TRUE(config->requestsFail);
    ASSERT_EQ(config->products.size(), 2u);
    EXPECT_EQ(config->products[0].product.productIdentifier, "com.q.gems");
    EXPECT_EQ(config->products[0].product.localizedTitle, "宝石");
    EXPECT_EQ(config->products[0].product.price, "6.00");
    EXPECT_TRUE(config->products[0].purchaseSucceeds);
    // A missing receipt stays unset, which is different from an empty one: for such a product the
    // store writes a receipt of its own, as the payment test below checks.
    EXPECT_FALSE(config->products[0].receipt);
    EXPECT_FALSE(config->products[1].purchaseSucceeds);
    // The base64 text "/w==" is the single byte 0xFF. That byte can never occur in valid UTF-8, so
    // receipts must be carried as raw bytes and not as text.
    EXPECT_EQ(config->products[1].receipt, (plat::Data{0xFF}));

    // Every key is optional: an empty dictionary gives a store that allows payments, answers
    // requests and sells nothing.
    auto empty = plat::parseLocalStoreConfig(plist("<dict/>"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->paymentsAllowed);
    EXPECT_FALSE(empty->requestsFail);
    EXPECT_TRUE(empty->products.empty());
}

TEST_F(LocalStoreTest, ABadProductFileIsRefusedWithWhatIsWrong)
{
    // Errors inside the product list carry the index of the product, counted from 0. In the
    // products[1] case the first product is valid, so the message has to point past it.
    const struct {
        std::string bytes;
        std::string error;  // a part of the error line
    } cases[] = {
        {"not a property list", ""},
        {plist("<array/>"), "not a dictionary"},
        {plist("<dict><key>paymentsAllowed</key><string>yes</string></dict>"), "\"paymentsAllowed\" is not a boolean"},
        {plist("<dict><key>products</key><dict/></dict>"), "\"products\" is not an array"},
        {plist("<dict><key>products</key><array><string>x</string></array></dict>"), "products[0] is not a dictionary"},
        {plist("<dict><key>products</key><array><dict/></array></dict>"), "products[0] has no \"identifier\""},
        {plist("<dict><key>products</key><array><dict><key>identifier</key><string></string></dict></array></dict>"),
         "products[0] has no \"identifier\""},
        {plist("<dict><key>products</key><array><dict><key>identifier</key><string>a</string></dict>"
               "<dict><key>identifier</key><string>b</string><key>purchase</key><string>maybe</string></dict>"
               "</array></dict>"),
         "products[1] \"purchase\" is neither"},
        {plist("<dict><key>products</key><array><dict><key>identifier</key><string>a</string>"
               "<key>receipt</key><string>text</string></dict></array></dict>"),
         "products[0] \"receipt\" is not data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto config = plat::parseLocalStoreConfig(c.bytes);
        ASSERT_FALSE(config);
        EXPECT_FALSE(config.error().empty());
        EXPECT_NE(config.error().find(c.error), std::string::npos) << config.error();
    }
    // A file that cannot be read must be named in the error, since the parser's messages speak
    // only of the content.
    auto missing = plat::readLocalStoreConfig(folder + "/none.plist");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none.plist"), std::string::npos);
}

TEST_F(LocalStoreTest, APaymentIsPurchasingAndThenPurchasedOrFailed)
{
    plat::LocalStoreConfig config;
    // One product that can be bought and one whose purchase fails; the third identifier used below
    // is left out of the store, so its payment is invalid, not cancelled.
    config.products = {storeProduct("com.q.gems"), storeProduct("com.q.vip", false)};
    plat::LocalStore store(config);
    QueueListener listener;
    store.addTransactionObserver(&listener);

    // The error code is compared only for failed payments; the 0 of the purchased row is a filler.
    const struct {
        const char* product;
        TransactionState state;
        std::int64_t errorCode;
    } cases[] = {
        {"com.q.gems", TransactionState::Purchased, 0},
        {"com.q.vip", TransactionState::Failed, plat::kStoreErrorPaymentCancelled},
        {"com.q.unknown", TransactionState::Failed, plat::kStoreErrorPaymentInvalid},
    };
    std::vector<std::string> identifiers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        // One listener serves all cases, and the comparison below is with the complete list, so
        // earlier updates have to go.
        listener.updates.clear();
        store.addPayment({c.product, 1});
        EXPECT_TRUE(listener.updates.empty());  // answers come on a later turn
        settle();
        const std::string p = c.product;
        // For com.q.gems this is "0:com.q.gems" and then "1:com.q.gems", as two updates. One
        // update holding both words would fail, so each state has to be announced by itself.
        EXPECT_EQ(listener.updates,
                  (std::vector<std::string>{"0:" + p, std::to_string(static_cast<long>(c.state)) + ":" + p}));
        const plat::TransactionRef t = listener.last;
        EXPECT_EQ(t->transactionState(), c.state);
        if (c.state == TransactionState::Purchased) {
            EXPECT_EQ(t->transactionIdentifier().size(), 16u);
            identifiers.push_back(t->transactionIdentifier());
            // The receipt made by the store is itself a property list. Its identifiers must agree
            // with the transaction, so a script that gets only the receipt can still tell what was
            // bought.
            auto receipt = plat::parsePropertyList(std::string(t->transactionReceipt().begin(), t->transactionReceipt().end()));
            ASSERT_TRUE(receipt);
            EXPECT_EQ(*receipt->textAt("product-id"), p);
            EXPECT_EQ(*receipt->textAt("transaction-id"), t->transactionIdentifier());
            EXPECT_EQ(t->error(), nullptr);
        } else {
            // This stops the test before the next lines follow a null pointer.
            ASSERT_NE(t->error(), nullptr);
            EXPECT_EQ(t->error()->domain, plat::kStoreErrorDomain);
            EXPECT_EQ(t->error()->code, c.errorCode);
            EXPECT_TRUE(t->transactionReceipt().empty());
        }
        // Waiting in the queue until finished.
        EXPECT_EQ(store.transactions().back(), t);
        // Failed transactions wait to be finished just like purchased ones. Emptying the queue
        // here also makes back() in the next round the transaction of that round.
        store.finishTransaction(t);
        EXPECT_TRUE(store.transactions().empty());
    }
    // The listener is declared after the store and so destroyed before it; without this call the
    // store would be left holding a pointer to a dead observer.
    store.removeTransactionObserver(&listener);
}

TEST_F(LocalStoreTest, OnlySettledTransactionsInTheQueueCanBeFinished)
{
    plat::LocalStoreConfig config;
    config.products = {storeProduct("com.q.gems")};
    plat::LocalStore store(config);
    QueueListener listener;
    store.addTransactionObserver(&listener);
    store.addPayment({"com.q.gems", 1});
    // settle() would run straight on to the purchased state, so a single turn is the way to catch
    // the transaction while it is still purchasing.
    plat::RunLoop::main().runOnce();  // purchasing now, purchased on the next turn
    ASSERT_EQ(listener.updates, std::vector<std::string>{"0:com.q.gems"});
    const plat::TransactionRef purchasing = listener.last;
    store.finishTransaction(purchasing);
    EXPECT_TRUE(log.contains("payment queue: a purchasing transaction cannot be finished; nothing done"));
    EXPECT_EQ(store.transactions().size(), 1u);

    // Built by hand with the same product and a settled state, but never added to the queue. A
    // store that matched by product alone would remove the wrong transaction here.
    store.finishTransaction(transactionIn(TransactionState::Purchased, "com.q.gems", "5", "r"));
    EXPECT_TRUE(log.contains("payment queue: finishing a transaction that is not in the queue; nothing done"));
    EXPECT_EQ(store.transactions().size(), 1u);
    store.removeTransactionObserver(&listener);
}

TEST_F(LocalStoreTest, WaitingTransactionsGoToEachObserverThatRegistersAndSurviveARestart)
{
    // The test does not create the folders in this path, so the store has to make them before it
    // can save.
    const std::string stateFile = folder + "/Library/LocalStore/transactions.plist";
    plat::LocalStoreConfig config;
    config.products = {storeProduct("com.q.gems")};
    std::string firstId;
    {
        // The inner block stands for the first run of the program: its store is destroyed at the
        // end, and the next one has only the state file to go by.
        plat::LocalStore store(config, stateFile);
        store.addPayment({"com.q.gems", 1});
        store.addPayment({"com.q.gems", 1});
        settle();
        ASSERT_EQ(store.transactions().size(), 2u);
        firstId = store.transactions()[0]->transactionIdentifier();
        // The later of the two is finished, so exactly the first must come back; a return of both
        // would mean that finishing is not saved.
        store.finishTransaction(store.transactions()[1]);
    }
    plat::LocalStore store(config, stateFile);
    // The queue is already filled after construction, with no observer registered and no turn of
    // the loop run.
    ASSERT_EQ(store.transactions().size(), 1u);
    const plat::TransactionRef waiting = store.transactions()[0];
    EXPECT_EQ(waiting->transactionIdentifier(), firstId);
    EXPECT_EQ(waiting->transactionState(), TransactionState::Purchased);
    EXPECT_FALSE(waiting->transactionReceipt().empty());

    QueueListener early, removed;
    store.addTransactionObserver(&early);
    store.addTransactionObserver(&removed);
    store.removeTransactionObserver(&removed);  // gone before the hand-over: hears nothing
    // Registering does not call the observer directly. The waiting transactions are handed over on
    // a later turn, which leaves time to unregister.
    EXPECT_TRUE(early.updates.empty());
    settle();
    // A restored transaction is reported as purchased at once, without going through the
    // purchasing state again.
    EXPECT_EQ(early.updates, std::vector<std::string>{"1:com.q.gems"});
    EXPECT_TRUE(removed.updates.empty());

    // New identifiers never repeat one of an earlier run.
    store.addPayment({"com.q.gems", 1});
    settle();
    EXPECT_NE(early.last->transactionIdentifier(), firstId);
    // This compares text, which agrees with the order of the numbers only because identifiers are
    // all 16 digits long.
    EXPECT_GT(early.last->transactionIdentifier(), firstId);
    store.removeTransactionObserver(&early);
}

TEST_F(LocalStoreTest, AnUnreadableStateFileStartsAnEmptyQueueWithALogLine)
{
    const std::string stateFile = folder + "/transactions.plist";
    writeFile(stateFile, "garbage");
    plat::LocalStore store({}, stateFile);
    EXPECT_TRUE(store.transactions().empty());
    // Exactly one line is expected, so the damage is neither passed over in silence nor reported
    // twice.
    ASSERT_EQ(log.texts().size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // beginning of the line; the reason in the brackets is left open.
    EXPECT_EQ(log.texts()[0].rfind("payment queue: the saved transactions cannot be read (", 0), 0u);
}

// The saved counter of transaction numbers is read back from a file: one out of range (or
// torn) must neither overflow nor give an identifier that is no 16-digit number, and the next
// identifier still follows the saved transactions.
TEST_F(LocalStoreTest, ASavedTransactionCounterOutOfRangeIsNotUsed)
{
    const std::string stateFile = folder + "/transactions.plist";
    // The second row shows the rule: 8999999999999999 gives 9999999999999999, so the identifier is
    // the counter plus 1000000000000000. One more would need 17 digits, -5 would give only 15, and
    // the largest 64-bit value would overflow in the addition. In those rows the saved identifier
    // ending in 42 is the guide, and the next one ends in 43.
    struct Case {
        const char* counter;
        const char* expected;
    } cases[] = {
        {"9223372036854775807", "1000000000000043"},  // beyond 16 digits: after the saved one
        {"8999999999999999", "9999999999999999"},     // the last 16-digit identifier
        {"9000000000000000", "1000000000000043"},
        {"-5", "1000000000000043"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        // The file is written again for each case, because the store of the round before works on
        // the same path.
        writeFile(stateFile,
                  plist(std::string("<dict><key>nextTransaction</key><integer>") + c.counter +
                        "</integer><key>transactions</key><array><dict>"
                        "<key>productIdentifier</key><string>com.q.gems</string>"
                        "<key>transactionIdentifier</key><string>1000000000000042</string>"
                        "<key>state</key><integer>1</integer></dict></array></dict>"));
        plat::LocalStoreConfig config;
        config.products = {storeProduct("com.q.gems")};
        plat::LocalStore store(config, stateFile);
        // A counter that cannot be used does not cost the saved transactions: the one in the file
        // is still in the queue.
        ASSERT_EQ(store.transactions().size(), 1u);
        store.addPayment({"com.q.gems", 1});
        settle();
        ASSERT_EQ(store.transactions().size(), 2u);
        // New transactions go behind the restored ones, so index 1 is the payment just made.
        EXPECT_EQ(store.transactions()[1]->transactionIdentifier(), c.expected);
    }
}

TEST_F(LocalStoreTest, WithoutAStoreNoPaymentsAreAllowedAndNoProductIsKnown)
{
    struct Delegate : plat::ProductsRequestDelegate {
        void productsRequestDidReceiveResponse(plat::ProductsRequest&, const plat::ProductsResponse& r) override
        {
            products = r.products.size();
            invalid = r.invalidProductIdentifiers;
        }
        void requestDidFinish(plat::ProductsRequest&) override { finished = true; }
        // Starting at 99 makes the later check for 0 meaningful: it can pass only if a response
        // really arrived.
        std::size_t products = 99;
        std::vector<std::string> invalid;
        bool finished = false;
    } delegate;
    // With no store set, a request must still be answered, so that callers waiting for the
    // delegate are not left hanging.
    plat::setStore(nullptr);
    EXPECT_FALSE(plat::canMakePayments());
    auto request = std::make_shared<plat::ProductsRequest>(std::set<std::string>{"com.q.gems"});
    request->setDelegate(&delegate);
    request->start();
    // The delegate is passed as a plain pointer and has to outlive the answer; here it is a local
    // that lasts until the end of the test.
    request.reset();  // the store keeps it until it answers
    settle();
    EXPECT_EQ(delegate.products, 0u);
    // An identifier that nobody can sell is handed back as invalid, not silently dropped, and the
    // request still ends with the normal finish call.
    EXPECT_EQ(delegate.invalid, std::vector<std::string>{"com.q.gems"});
    EXPECT_TRUE(delegate.finished);
}
