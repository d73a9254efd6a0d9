// Reference counts, autorelease pools and the engine's containers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cocos2d.h"
#include "CCScriptSupport.h"
#include "platform/base/Log.h"

using namespace cocos2d;

namespace {

// Records its own destruction into a shared list.
class Tracked : public CCObject {
public:
    Tracked(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Tracked() override { log_->push_back(name_); }
private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Autoreleases another object from its destructor, as engine objects do when they drop
// members through autoreleasing factories.
class AutoreleasesOnDelete : public CCObject {
public:
    // Keeps a bare pointer without retaining it, so the other object must still be alive when this
    // one is deleted. The destructor then hands that object's creating reference to the pool.
    explicit AutoreleasesOnDelete(CCObject* other) : other_(other) {}
    ~AutoreleasesOnDelete() override { other_->autorelease(); }
private:
    CCObject* other_;
};

}  // namespace

TEST(ObjectsTest, RetainReleaseAndAutoreleaseDrainOncePerPop)
{
    std::vector<std::string> deleted;
    auto* a = new Tracked(&deleted, "a");
    EXPECT_EQ(a->retainCount(), 1u);
    a->retain();
    EXPECT_EQ(a->retainCount(), 2u);
    a->autorelease();
    a->autorelease();
    EXPECT_EQ(a->retainCount(), 2u) << "autorelease defers, it does not release";
    // Two references and two pool entries: this one drain performs both releases and deletes the
    // object.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(deleted, std::vector<std::string>{"a"}) << "one release per autorelease call";

    auto* b = new Tracked(&deleted, "b");
    b->retain();
    b->autorelease();
    // The count was 2 with one pool entry, so this drain leaves the test's own reference.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(b->retainCount(), 1u);
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(b->retainCount(), 1u) << "a drained pool does not release again";
    b->release();
    EXPECT_EQ(deleted.back(), "b");
}

TEST(ObjectsTest, ObjectsAutoreleasedDuringADrainWaitForTheNextDrain)
{
    std::vector<std::string> deleted;
    auto* survivor = new Tracked(&deleted, "survivor");
    auto* holder = new AutoreleasesOnDelete(survivor);
    holder->autorelease();
    // Deleting the holder puts survivor into the pool while the drain is running. Were the new
    // entry handled in the same pass, survivor would already be gone at the next check.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_TRUE(deleted.empty());
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(deleted, std::vector<std::string>{"survivor"});
}

TEST(ObjectsTest, OverReleasedPooledObjectLeavesThePoolAndIsNotFreedTwice)
{
    std::vector<std::string> deleted;
    auto* a = new Tracked(&deleted, "a");
    a->autorelease();
    // The first release of the drain deletes the object, so the second entry must not touch it
    // again. A single "a" in the list shows one destruction.
    a->autorelease();  // one autorelease too many for a count of 1
    plat::LogCapture log;
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(deleted, std::vector<std::string>{"a"});
}

TEST(ObjectsTest, NestedPoolDrainsOnlyItsOwnObjects)
{
    std::vector<std::string> deleted;
    auto* outer = new Tracked(&deleted, "outer");
    outer->autorelease();
    // Objects autoreleased from here on go to the new pool, while outer waits in the one below
    // until the second pop.
    CCPoolManager::sharedPoolManager()->push();
    auto* inner = new Tracked(&deleted, "inner");
    inner->autorelease();
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(deleted, std::vector<std::string>{"inner"});
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(deleted, (std::vector<std::string>{"inner", "outer"}));
}

TEST(ObjectsTest, ArrayRetainsItsObjectsAndReleasesOnRemoval)
{
    CCArray* array = CCArray::create();
    // A second reference beside the pool's, so the array survives the explicit release further
    // down.
    array->retain();
    // Made with new, so nothing waits in the pool for it and its count is exact: one for the test
    // and one for each of the two slots gives 3.
    CCString* s = new CCString("x");
    array->addObject(s);
    array->addObject(s);
    EXPECT_EQ(s->retainCount(), 3u);
    EXPECT_EQ(array->indexOfObject(s), 0u);
    // Removal is by slot: one of the two entries goes, along with one reference.
    array->removeObjectAtIndex(0);
    EXPECT_EQ(s->retainCount(), 2u);
    array->insertObject(CCString::create("y"), 0);
    EXPECT_STREQ(static_cast<CCString*>(array->objectAtIndex(0))->getCString(), "y");
    CCString* stranger = CCString::create("never added");
    EXPECT_EQ(array->indexOfObject(stranger), static_cast<unsigned int>(CC_INVALID_INDEX));

    plat::LogCapture log;
    // A bad index is logged and answered with null, and the test carries on.
    EXPECT_EQ(array->objectAtIndex(7), nullptr);
    EXPECT_TRUE(log.contains("Assert failed: index out of range in objectAtIndex()"));

    std::vector<std::string> seen;
    CCObject* obj = nullptr;
    CCARRAY_FOREACH(array, obj) { seen.push_back(static_cast<CCString*>(obj)->getCString()); }
    EXPECT_EQ(seen, (std::vector<std::string>{"y", "x"}));

    array->release();
    EXPECT_EQ(s->retainCount(), 2u) << "the array still waits in the pool";
    // Frees the array, which releases the one slot still holding s and leaves the test's
    // reference.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(s->retainCount(), 1u);
    s->release();
}

TEST(ObjectsTest, DictionaryWithStringAndIntegerKeysKeepsInsertionOrder)
{
    CCDictionary* byName = CCDictionary::create();
    byName->setObject(CCString::create("1"), "one");
    byName->setObject(CCString::create("2"), "two");
    byName->setObject(CCString::create("3"), "three");
    byName->setObject(CCString::create("II"), "two");  // replaces in place
    EXPECT_EQ(byName->count(), 3u);
    EXPECT_STREQ(byName->valueForKey("two")->getCString(), "II");
    // The two lookups differ on a missing key: valueForKey gives an empty string that can be read
    // at once, objectForKey gives null.
    EXPECT_STREQ(byName->valueForKey("missing")->getCString(), "");
    EXPECT_EQ(byName->objectForKey("missing"), nullptr);

    // Removing the element being visited is allowed.
    std::vector<std::string> keys;
    CCDictElement* el = nullptr;
    // The loop must reach "two" and "three" although "one" is removed while it is being visited:
    // three keys are seen, two remain.
    CCDICT_FOREACH(byName, el) {
        keys.push_back(el->getStrKey());
        if (std::string(el->getStrKey()) == "one") byName->removeObjectForElememt(el);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(byName->count(), 2u);

    CCDictionary* bySlot = CCDictionary::create();
    CCString* v = new CCString("slot");
    // The first insertion settles the kind of key, so from here on this dictionary takes integers.
    bySlot->setObject(v, 5);
    EXPECT_EQ(v->retainCount(), 2u);
    EXPECT_EQ(bySlot->objectForKey(5), v);
    EXPECT_EQ(bySlot->objectForKey(6), nullptr);
    {
        plat::LogCapture log;
        bySlot->setObject(v, "text");  // a text key in an integer dictionary is refused
        EXPECT_TRUE(log.contains("Assert failed: this dictionary doesn't use string as key."));
        // The refused insertion must leave the contents as they were.
        EXPECT_EQ(bySlot->count(), 1u);
    }
    bySlot->removeObjectForKey(5);
    EXPECT_EQ(v->retainCount(), 1u);
    v->release();
    CCPoolManager::sharedPoolManager()->pop();
}

TEST(ObjectsTest, StringConversions)
{
    struct Case { const char* text; int i; float f; bool b; };
    // The three conversions are independent: "yes" is 0 as a number but true as a bool, and "2.5"
    // is cut to 2 as an int. The texts that count as false here are the empty one, "0" and
    // "false".
    const Case cases[] = {
        {"", 0, 0.0f, false}, {"0", 0, 0.0f, false}, {"false", 0, 0.0f, false},
        {"12", 12, 12.0f, true}, {"2.5", 2, 2.5f, true}, {"yes", 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        CCString s(c.text);
        EXPECT_EQ(s.intValue(), c.i) << c.text;
        EXPECT_FLOAT_EQ(s.floatValue(), c.f) << c.text;
        EXPECT_EQ(s.boolValue(), c.b) << c.text;
    }
    EXPECT_STREQ(CCString::createWithFormat("%s-%d", "a", 7)->getCString(), "a-7");
    CCPoolManager::sharedPoolManager()->pop();
}

TEST(ObjectsTest, AssertLogsAndDoesNotAbort)
{
    plat::LogCapture log;
    int reached = 0;
    CCAssert(1 + 1 == 3, "arithmetic is broken");
    // Reached because a failed assert logs and returns; an abort would end the test program here.
    reached = 1;
    CCAssert(false, "");  // an empty message is not logged
    EXPECT_EQ(reached, 1);
    // Comparing the whole list also proves that the second assert, with its empty message, added
    // no line.
    EXPECT_EQ(log.texts(plat::LogChannel::Engine), std::vector<std::string>{"Assert failed: arithmetic is broken"});
}

TEST(ObjectsTest, AssertIsOfferedToTheScriptEngineFirst)
{
    struct Engine : CCScriptEngineProtocol {
        std::vector<std::string> asserts;
        // Returning true marks the message as handled, which keeps it out of the engine log.
        bool handleAssert(const char* msg) override { asserts.push_back(msg); return true; }
    };
    auto* engine = new Engine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    plat::LogCapture log;
    CCAssert(false, "taken by the script");
    EXPECT_EQ(engine->asserts, std::vector<std::string>{"taken by the script"});
    EXPECT_TRUE(log.texts(plat::LogChannel::Engine).empty());
    // The manager is shared by the whole program, so the engine is taken out again; otherwise it
    // would go on swallowing asserts in later tests. Its recorded messages are read before this
    // point.
    CCScriptEngineManager::sharedManager()->removeScriptEngine();
}
