// The purchase queue without an installed store: nothing is sold and no payment goes through,
// answered on later turns of the main run loop like any store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/RunLoop.h"
#include "platform/services/PaymentQueue.h"

namespace {

// Turns each callback into one line of text, so a single comparison checks both what arrived and
// in which order. It serves as products delegate and as payment observer at once.
class Recorder : public plat::ProductsRequestDelegate, public plat::PaymentTransactionObserver {
public:
    void productsRequestDidReceiveResponse(plat::ProductsRequest&, const plat::ProductsResponse& response) override
    {
        events.push_back("response " + std::to_string(response.products.size()) + " products, " +
                         std::to_string(response.invalidProductIdentifiers.size()) + " unknown");
    }
    void requestDidFinish(plat::ProductsRequest&) override { events.push_back("finished"); }
    void requestDidFail(plat::ProductsRequest&, const plat::ErrorRef&) override { events.push_back("failed"); }
    void paymentQueueUpdatedTransactions(plat::PaymentQueue&, const std::vector<plat::TransactionRef>& ts) override
    {
        for (const auto& t : ts) {
            // The error is looked at only once a transaction has left the purchasing state; one
            // without an error is logged as "other".
            events.push_back(t->transactionState() == plat::TransactionState::Purchasing ? "purchasing"
                             : t->error() ? "failed " + std::to_string(t->error()->code)
                                          : "other");
        }
    }
    std::vector<std::string> events;
};

class DefaultStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run loop is reset before and after each test so that answers still queued by one
        // test do not reach the recorder of another.
        plat::RunLoop::resetMainForTesting();
        plat::setStore(nullptr);
    }
    void TearDown() override { plat::RunLoop::resetMainForTesting(); }
    Recorder recorder;
};

TEST_F(DefaultStoreTest, SellsNothingAndAllowsNoPayment)
{
    EXPECT_FALSE(plat::canMakePayments());
    auto request = std::make_shared<plat::ProductsRequest>(std::set<std::string>{"a", "b"});
    // The delegate is given as a plain pointer, so the recorder must live until the answer has
    // come; as a fixture member it does.
    request->setDelegate(&recorder);
    request->start();
    EXPECT_TRUE(recorder.events.empty()) << "answered on a later turn";
    plat::RunLoop::main().runUntilIdle();
    // Both requested identifiers, "a" and "b", come back as unknown, and the finish call follows
    // the response.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 0 products, 2 unknown", "finished"}));
}

TEST_F(DefaultStoreTest, APaymentFailsAndWaitsUntilFinished)
{
    plat::PaymentQueue& queue = plat::defaultPaymentQueue();
    queue.addTransactionObserver(&recorder);
    queue.addPayment(plat::Payment{"a", 1});
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"purchasing", "failed 4"}));
    // A failed transaction stays in the queue until it is finished explicitly; failing alone does
    // not remove it.
    ASSERT_EQ(queue.transactions().size(), 1u);
    queue.finishTransaction(queue.transactions().front());
    EXPECT_TRUE(queue.transactions().empty());
    // The queue does not belong to the fixture, but the recorder does, so the observer is taken
    // off before the recorder is destroyed.
    queue.removeTransactionObserver(&recorder);
}

}  // namespace
