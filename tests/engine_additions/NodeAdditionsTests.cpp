// The position link, the armature's window test and visit, and the edit box's return events.
#include "AdditionsFixture.h"
#include "CCArmature.h"
#include "CCEditBox.h"
#include "CCEditBoxImplLinux.h"

using namespace cocos2d;
using namespace cocos2d::extension;
using namespace qtest;

namespace {

// Gives the link tests a scene that the director is running, since actions step only for running
// nodes. Tests that need just a surface attach their own and leave the three pointers null.
class NodeAdditionsTest : public AdditionsTest {
protected:
    // A running scene with two parents placed apart (so that positions are not converted).
    void runScene()
    {
        ASSERT_TRUE(attachSurface(100, 80));
        scene = CCScene::create();
        parentA = CCNode::create();
        parentA->setPosition(ccp(100, 100));
        parentB = CCNode::create();
        // Offset and scale are chosen to expose a conversion. A node at 10, 20 in parentA is at
        // 110, 120 in the scene; turned into parentB's space that would be (110 + 7) / 3 = 39 and
        // (120 - 3) / 3 = 39, not 10, 20.
        parentB->setPosition(ccp(-7, 3));
        parentB->setScale(3);
        scene->addChild(parentA);
        scene->addChild(parentB);
        CCDirector::sharedDirector()->runWithScene(scene);
        // The director switches to a waiting scene during a loop. After this one the scene is
        // running, so nodes that a test adds to it run at once.
        CCDirector::sharedDirector()->mainLoop();
    }
    // One frame: the running actions are stepped, the scene is drawn and the autorelease pool is
    // drained. A test must therefore own whatever it wants to use after a step.
    void step() { CCDirector::sharedDirector()->mainLoop(); }

    // Plain pointers without a reference of their own: the director keeps the scene, and the scene
    // keeps the two parents as its children.
    CCScene* scene = nullptr;
    CCNode* parentA = nullptr;
    CCNode* parentB = nullptr;
};

// The label says which stage of a test failed, since one test calls this several times for the
// same node.
void expectPosition(CCNode* node, float x, float y, const char* what)
{
    EXPECT_FLOAT_EQ(node->getPositionX(), x) << what;
    EXPECT_FLOAT_EQ(node->getPositionY(), y) << what;
}

}  // namespace

TEST_F(NodeAdditionsTest, LinkPositionCopiesThePositionValueAcrossParents)
{
    runScene();
    CCNode* followed = CCNode::create();
    followed->setPosition(ccp(10, 20));
    parentA->addChild(followed);
    CCNode* follower = CCNode::create();
    parentB->addChild(follower);
    // Read before the link exists, because the parent and perhaps the pool hold references too.
    // Only the difference of one made by the link matters.
    const unsigned int followedRefs = followed->retainCount();

    CCLinkPosition* link = CCLinkPosition::create(followed);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getLinkedNode(), followed);
    EXPECT_EQ(followed->retainCount(), followedRefs + 1);
    // The link moves nothing by itself; the follower takes the position in the next step.
    follower->runAction(link);
    step();
    expectPosition(follower, 10, 20, "first frame");
    followed->setPosition(ccp(-30, 45));
    step();
    expectPosition(follower, -30, 45, "follows");
    // The link has no duration: it goes on for as long as the followed node stays in its parent.
    EXPECT_EQ(follower->numberOfRunningActions(), 1u);

    // The followed node leaves: the follower takes its position once more, then the link ends.
    followed->setPosition(ccp(50, 60));
    // The parent's reference goes in the next line. Without this one the node could be freed, and
    // the test still moves it and reads its count further down.
    followed->retain();
    followed->removeFromParentAndCleanup(true);
    // An action is stepped first and asked afterwards whether it is done, which is why the
    // position set before the removal still arrives.
    step();
    expectPosition(follower, 50, 60, "last step");
    EXPECT_EQ(follower->numberOfRunningActions(), 0u);
    // Moved once more after the link has ended: 70, 80 must not reach the follower.
    followed->setPosition(ccp(70, 80));
    step();
    expectPosition(follower, 50, 60, "no longer linked");

    // Drains references still waiting in the pool, so that the count below is the test's own
    // retain and nothing else.
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(followed->retainCount(), 1u) << "the action let go of the followed node";
    followed->release();
}

TEST_F(NodeAdditionsTest, ACopyFollowsTheSameNodeAndCarriesTheTag)
{
    runScene();
    CCNode* followed = CCNode::create();
    followed->setPosition(ccp(5, 6));
    parentA->addChild(followed);
    CCNode* first = CCNode::create();
    CCNode* second = CCNode::create();
    parentB->addChild(first);
    // The second follower hangs directly in the scene and the first under parentB, so equal
    // positions again mean that the plain value is copied.
    scene->addChild(second);

    CCLinkPosition* link = CCLinkPosition::create(followed);
    // Set before the copy is made, since the copy takes the tag that the link has at that moment.
    link->setTag(12);
    first->runAction(link);
    // The link is copied while it already runs on the first node. The copy must still start
    // cleanly on another node.
    step();
    CCLinkPosition* copy = static_cast<CCLinkPosition*>(link->copy());
    // copy() returns an object that the caller owns. The pool takes over that reference, and
    // runAction adds one of its own.
    copy->autorelease();
    EXPECT_EQ(copy->getLinkedNode(), followed);
    EXPECT_EQ(copy->getTag(), 12);
    second->runAction(copy);
    followed->setPosition(ccp(7, 8));
    step();
    expectPosition(first, 7, 8, "original");
    expectPosition(second, 7, 8, "copy");
    // Found by the copied tag on the second node. The original has the same tag but belongs to the
    // first node.
    EXPECT_EQ(second->getActionByTag(12), copy);

    // Stopping one leaves the other running.
    second->stopAction(copy);
    EXPECT_EQ(second->numberOfRunningActions(), 0u);
    followed->setPosition(ccp(1, 2));
    // The followed node has moved to 1, 2. The original takes that over, while the second node
    // stays at 7, 8, the last position its copy gave it.
    step();
    expectPosition(first, 1, 2, "original still linked");
    expectPosition(second, 7, 8, "stopped copy");
}

TEST_F(NodeAdditionsTest, LinkToNothingAssertsAndGivesNull)
{
    // The returned null is the sign of failure here: an assertion with an empty message writes no
    // line, unlike the ones with a text.
    plat::LogCapture log;
    EXPECT_EQ(CCLinkPosition::create(nullptr), nullptr);
    EXPECT_TRUE(log.texts().empty()) << "the assertion's message is empty";
}

TEST_F(NodeAdditionsTest, ActionsWaitWhileTheirNodeIsNotRunning)
{
    runScene();
    CCNode* followed = CCNode::create();
    followed->setPosition(ccp(3, 4));
    parentA->addChild(followed);
    CCNode* follower = CCNode::create();
    follower->runAction(CCLinkPosition::create(followed));  // not in the scene yet: paused
    // The frame passes but the action is not stepped, so the follower stays at 0, 0 and does not
    // jump to 3, 4.
    step();
    expectPosition(follower, 0, 0, "paused");
    // Entering the running scene resumes the waiting action; it does not have to be run a second
    // time.
    parentB->addChild(follower);
    step();
    expectPosition(follower, 3, 4, "running");
    // Keeps the node alive through its removal so that its actions and its count can be checked.
    // The count of 1 below is this reference, as the earlier steps have drained the pool.
    follower->retain();
    follower->removeFromParentAndCleanup(true);  // cleanup stops its actions
    EXPECT_EQ(follower->numberOfRunningActions(), 0u);
    EXPECT_EQ(follower->retainCount(), 1u) << "the action manager let go of it";
    follower->release();
}

TEST_F(NodeAdditionsTest, ArmatureWindowTestTable)
{
    ASSERT_TRUE(attachSurface(100, 80));
    struct Case {
        const char* what;
        CCPoint parentPosition;
        float parentScale;
        CCPoint position;  // of the 20 x 10 box's lower-left corner in the parent
        bool drawn;
    };
    // The window is 100 x 80 and the box is measured in window space. Its right and top edges may
    // be as low as 0. The limits at the far sides differ: upwards the bottom edge must be at most
    // 80, while to the right a box at 120, one width past the edge, still counts as drawn and one
    // at 130 does not.
    const Case cases[] = {
        {"inside", {0, 0}, 1, {40, 30}, true},
        {"half off the left edge", {0, 0}, 1, {-10, 30}, true},
        {"right edge at -1", {0, 0}, 1, {-21, 30}, false},
        {"right edge at 0", {0, 0}, 1, {-20, 30}, true},
        {"left edge half a width past the right edge", {0, 0}, 1, {110, 30}, true},
        {"left edge one width past the right edge", {0, 0}, 1, {120, 30}, true},
        {"left edge 1.5 widths past the right edge", {0, 0}, 1, {130, 30}, false},
        {"top edge at -1", {0, 0}, 1, {40, -11}, false},
        {"top edge at 0", {0, 0}, 1, {40, -10}, true},
        {"bottom edge on the top edge", {0, 0}, 1, {40, 80}, true},
        {"bottom edge above the top edge", {0, 0}, 1, {40, 81}, false},
        {"moved in by its parent", {50, 0}, 1, {-60, 30}, true},
        {"moved out by its parent", {-50, 0}, 1, {20, 30}, false},
        {"scaled in by its parent", {0, 0}, 2, {-15, 10}, true},
        {"scaled out by its parent", {0, 0}, 2, {-21, 10}, false},
    };
    // A new parent and armature for each row, so no position, scale or switched-off test is
    // carried over to the next one. In the scaled rows -15 becomes -30 with a width of 40, right
    // edge 10, drawn; -21 becomes -42, right edge -2, not drawn.
    for (const Case& c : cases) {
        CCNode* parent = CCNode::create();
        parent->setPosition(c.parentPosition);
        parent->setScale(c.parentScale);
        CCArmature* armature = CCArmature::create();
        armature->setContentSize(CCSizeMake(20, 10));
        armature->setPosition(c.position);
        parent->addChild(armature);
        EXPECT_EQ(armature->isDraw(), c.drawn) << c.what;
        // Switches the window test off, after which the rows that were rejected must answer true
        // as well.
        armature->setOutsideTest(false);
        EXPECT_TRUE(armature->isDraw()) << c.what << ", without the test";
    }
}

TEST_F(NodeAdditionsTest, ArmatureWithoutParentUsesItsOwnBox)
{
    ASSERT_TRUE(attachSurface(100, 80));
    CCArmature* armature = CCArmature::create("hero");
    // The test is on without being asked for, so a new armature outside the window is skipped
    // unless this is turned off.
    EXPECT_TRUE(armature->getOutsideTest());
    armature->setContentSize(CCSizeMake(20, 10));
    armature->setPosition(ccp(-10, 5));
    EXPECT_TRUE(armature->isDraw());
    // Without a parent the position counts as window space: -21 + 20 puts the right edge at -1,
    // just out, where -10 above left it at 10.
    armature->setPosition(ccp(-21, 5));
    EXPECT_FALSE(armature->isDraw());
}

TEST_F(NodeAdditionsTest, ArmatureVisitCountsDrawOrderAndDrawsItsBones)
{
    const int W = 60, H = 40;
    ASSERT_TRUE(attachSurface(W, H));
    const std::string path = writeSolidPng("bone.png", 4, 4, {255, 255, 0, 255});
    CCArmature* armature = CCArmature::create("hero");
    armature->setContentSize(CCSizeMake(20, 20));
    armature->setPosition(ccp(10, 10));
    CCBone* body = CCBone::create("body");
    // The positions add up: armature 10, 10 plus body 5, 5 puts the body sprite at 15, 15 in the
    // window. The arm's 10, 0 on top of that gives 25, 15.
    body->setPosition(ccp(5, 5));
    CCSprite* bodySprite = CCSprite::create(path.c_str());
    ASSERT_NE(bodySprite, nullptr);
    body->setDisplay(bodySprite);
    // With nullptr the bone hangs directly in the armature. The arm below names its parent
    // instead, and the body is already there to be found.
    armature->addBone(body, nullptr);
    CCBone* arm = CCBone::create("arm");
    arm->setPosition(ccp(10, 0));  // under the body: at 15, 5 in the armature
    arm->setDisplay(CCSprite::create(path.c_str()));
    armature->addBone(arm, "body");
    EXPECT_EQ(armature->getBone("arm"), arm);
    EXPECT_EQ(arm->getParent(), body);

    CCScene* scene = CCScene::create();
    scene->addChild(armature);
    std::vector<std::uint8_t> frame = drawFrame(scene);
    EXPECT_TRUE(near(pixel(frame, 15, 15), {255, 255, 0, 255}, 1)) << "body bone";
    EXPECT_TRUE(near(pixel(frame, 25, 15), {255, 255, 0, 255}, 1)) << "arm bone under the body";
    // The 4 pixel wide sprites cover 13..17 and 23..27, so x 20 must still show the clear colour.
    EXPECT_TRUE(near(pixel(frame, 20, 15), {0, 0, 0, 255}, 0)) << "between the bones";

    // Each visit advances the global counter first; the order of arrival resets only when
    // the armature is drawn.
    struct Case {
        const char* what;
        bool visible;
        CCPoint position;
        bool draws;
    };
    // The last row repeats the first, to show that the two skipped visits leave nothing behind
    // that would stop a later draw.
    const Case cases[] = {
        {"drawn", true, {10, 10}, true},
        {"invisible", false, {10, 10}, false},
        {"outside the window", true, {-30, 10}, false},
        {"drawn again", true, {10, 10}, true},
    };
    for (const Case& c : cases) {
        armature->setVisible(c.visible);
        armature->setPosition(c.position);
        // 7 is a marker: a drawn armature must set it to 0, and a skipped one must leave it as it
        // is.
        armature->setOrderOfArrival(7);
        // The drawFrame above and the earlier rows have already moved these counters, so both are
        // compared with their value just before the visit.
        const unsigned int before = CCArmature::getGlobalDrawOrder();
        const unsigned int draws = g_uNumberOfDraws;
        // Called on the armature directly, so that the counters change by its own visit and not by
        // that of a whole scene.
        armature->visit();
        // Expected in the skipped rows too: the number counts visits, not draws.
        EXPECT_EQ(CCArmature::getGlobalDrawOrder(), before + 1) << c.what;
        EXPECT_EQ(armature->getDrawOrder(), before + 1) << c.what;
        EXPECT_EQ(armature->getOrderOfArrival(), c.draws ? 0u : 7u) << c.what;
        EXPECT_EQ(g_uNumberOfDraws - draws, c.draws ? 2u : 0u) << c.what << ": one draw per bone";
    }
}

namespace {

// Writes the delegate calls into the same list as the script engine, so a test can check the order
// between the two listeners and not just within one.
struct RecordingDelegate : CCEditBoxDelegate {
    explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}
    void editBoxEditingDidBegin(CCEditBox*) override { log_->push_back("delegate began"); }
    void editBoxEditingDidEnd(CCEditBox*) override { log_->push_back("delegate ended"); }
    void editBoxTextChanged(CCEditBox*, const std::string& text) override { log_->push_back("delegate changed " + text); }
    void editBoxReturn(CCEditBox* box) override { log_->push_back(std::string("delegate return ") + box->getText()); }
    // Not owned: the list has to outlive the delegate.
    std::vector<std::string>* log_;
};

}  // namespace

TEST_F(NodeAdditionsTest, EditBoxSendsTheReturnTypesEventThenEnded)
{
    // The engine writes each script event into the fixture's list as handler number, event name
    // and class, as in "40 began CCEditBox".
    CCScriptEngineManager::sharedManager()->setScriptEngine(new EventRecordingEngine(&events));
    struct Case {
        // Kept as an int so that the table can also hold 17, a number that is none of the named
        // return types.
        int returnType;
        const char* event;
    };
    // Four types have an event name of their own. The default type and the unknown 17 both end in
    // plain "return", though 17 is still stored and handed on unchanged.
    const Case cases[] = {{kKeyboardReturnTypeDefault, "return"}, {kKeyboardReturnTypeDone, "returnDone"},
                          {kKeyboardReturnTypeSend, "returnSend"}, {kKeyboardReturnTypeSearch, "returnSearch"},
                          {kKeyboardReturnTypeGo, "returnGo"},       {17, "return"}};
    for (const Case& c : cases) {
        // The list is shared by all rounds, and the comparison below expects the events of one box
        // alone.
        events.clear();
        CCEditBox* box = CCEditBox::create(CCSizeMake(100, 20));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getReturnType(), 0) << "a new box";
        box->setReturnType(static_cast<KeyboardReturnType>(c.returnType));
        EXPECT_EQ(box->getReturnType(), c.returnType);
        // The Linux implementation stands for the keyboard: insertText on it does what typing
        // would do, so the test needs no real input.
        auto* impl = static_cast<CCEditBoxImplLinux*>(box->getEditBoxImpl());
        EXPECT_EQ(impl->getPlatformReturnType(), c.returnType) << "handed on to the platform";
        box->registerScriptEditBoxHandler(40);
        box->openKeyboard();
        impl->insertText("hello");
        box->closeKeyboard();
        box->closeKeyboard();  // not editing any more: nothing
        // Closing sends two events, first the one for the return type and then "ended". The second
        // closeKeyboard must add nothing to the list.
        EXPECT_EQ(events, (std::vector<std::string>{"40 began CCEditBox", "40 changed CCEditBox",
                                                    std::string("40 ") + c.event + " CCEditBox", "40 ended CCEditBox"}))
            << "return type " << c.returnType;
        EXPECT_STREQ(box->getText(), "hello");
    }
}

TEST_F(NodeAdditionsTest, EditBoxTellsItsDelegateBeforeTheScriptAndNothingWithoutHandler)
{
    CCScriptEngineManager::sharedManager()->setScriptEngine(new EventRecordingEngine(&events));
    RecordingDelegate delegate(&events);
    CCEditBox* box = CCEditBox::create(CCSizeMake(100, 20));
    box->setDelegate(&delegate);
    box->setReturnType(kKeyboardReturnTypeGo);
    // No script handler is registered yet, so the delegate alone is told, although a script engine
    // is set.
    box->openKeyboard();
    static_cast<CCEditBoxImplLinux*>(box->getEditBoxImpl())->insertText("go");
    box->closeKeyboard();
    // The delegate hears "ended" before "return". The script gets the two the other way round, as
    // the second list below shows.
    EXPECT_EQ(events, (std::vector<std::string>{"delegate began", "delegate changed go", "delegate ended",
                                                "delegate return go"}));

    events.clear();
    box->registerScriptEditBoxHandler(9);
    box->openKeyboard();
    box->closeKeyboard();
    // At the close the delegate receives both of its calls before the script receives either.
    // Nothing was typed this time, so there is no "changed", and the text is still the "go" from
    // before.
    EXPECT_EQ(events, (std::vector<std::string>{"delegate began", "9 began CCEditBox", "delegate ended",
                                                "delegate return go", "9 returnGo CCEditBox", "9 ended CCEditBox"}));
    // Cleared so that the list shows what unregistering itself does: the engine is told to drop
    // handler 9.
    events.clear();
    box->unregisterScriptEditBoxHandler();
    EXPECT_EQ(events, (std::vector<std::string>{"remove 9"}));
}

TEST_F(NodeAdditionsTest, TextureSizeIsTheContentSize)
{
    ASSERT_TRUE(attachSurface(8, 8));
    CCNode* node = CCNode::create();
    node->setContentSize(CCSizeMake(12, 7));
    // A plain node has no texture, so the size comes from its content size.
    EXPECT_EQ(node->getTextureSize().width, 12);
    EXPECT_EQ(node->getTextureSize().height, 7);
    const std::string path = writeSolidPng("tex.png", 6, 5, {1, 2, 3, 255});
    CCNode* sprite = CCSprite::create(path.c_str(), CCRectMake(0, 0, 3, 2));
    ASSERT_NE(sprite, nullptr);
    // The rectangle's 3 x 2 and not the 6 x 5 of the file, because a sprite's content size follows
    // its rectangle.
    EXPECT_EQ(sprite->getTextureSize().width, 3);
    EXPECT_EQ(sprite->getTextureSize().height, 2);
}
