// The scene graph and a headless frame: children order, script node events, and a colour
// layer and a sprite (texture from a PNG written here) landing on the expected pixels.
#include <optional>

#include "EngineFixture.h"
#include "GLTestSupport.h"
#include "TempFolder.h"
#include "platform/ui/GLSurface.h"

using namespace cocos2d;
using namespace qtest;

namespace {

// Adds two things to the engine fixture: a temporary folder made on demand, and a log that a
// RecordingScriptEngine fills through a plain pointer. The log sits in the fixture rather than in
// a test body because the engine keeps its address after the body has returned.
class SceneTest : public EngineTest {
protected:
    // A fresh folder for files the test writes.
    std::string tempDir()
    {
        // Made on the first call and reused after that, so repeated calls in one test give the
        // same path and a test that writes no files creates no folder.
        if (!dir) dir.emplace("engine_scene");
        return dir->path();
    }

    std::optional<TempFolder> dir;
    std::vector<std::string> scriptLog;
};

void expectNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected, const char* what, int tolerance = 3)
{
    // Only red, green and blue are compared. The fourth number in `expected` is not checked, so a
    // wrong alpha would pass here.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance)
            << what << ": channel " << c << " of (" << actual[0] << "," << actual[1] << "," << actual[2] << ")";
    }
}

}  // namespace

TEST_F(SceneTest, ChildrenAreOrderedByZOrderThenArrival)
{
    CCNode* parent = CCNode::create();
    std::vector<CCNode*> kids;
    // The tag of each child is its index here. By z and then arrival the order is 1, 4 (z -1), 2
    // (z 0), 0, 3 (z 2); the reorder below puts 0 behind 3.
    const int zs[] = {2, -1, 0, 2, -1};
    for (int i = 0; i < 5; ++i) {
        CCNode* child = CCNode::create();
        parent->addChild(child, zs[i], i);
        kids.push_back(child);
    }
    parent->reorderChild(kids[0], 2);  // moves behind the other z = 2 child (later arrival)
    // Adding and reordering leave the sorting for later, normally for the next visit. No frame is
    // drawn in this test, so the sort is asked for before the list is read.
    parent->sortAllChildren();
    std::vector<int> tags;
    CCObject* obj = nullptr;
    CCARRAY_FOREACH(parent->getChildren(), obj) { tags.push_back(static_cast<CCNode*>(obj)->getTag()); }
    EXPECT_EQ(tags, (std::vector<int>{1, 4, 2, 3, 0}));
    EXPECT_EQ(parent->getChildByTag(3), kids[3]);

    plat::LogCapture log;
    CCNode* other = CCNode::create();
    // The refusal is logged instead of ending the program, so the test can go on to check that
    // neither parent has changed.
    other->addChild(kids[2]);  // already has a parent: refused
    EXPECT_TRUE(log.contains("Assert failed: child already added. It can't be added again"));
    EXPECT_EQ(kids[2]->getParent(), parent);
    EXPECT_EQ(other->getChildrenCount(), 0u);

    parent->removeChildByTag(4, true);
    EXPECT_EQ(parent->getChildrenCount(), 4u);
    EXPECT_EQ(parent->getChildByTag(4), nullptr);
}

TEST_F(SceneTest, NodeEventsReachTheScriptHandlerAndCleanupUnschedules)
{
    CCScriptEngineManager::sharedManager()->setScriptEngine(new RecordingScriptEngine(&scriptLog));
    CCDirector* director = CCDirector::sharedDirector();
    CCScene* scene = CCScene::create();
    CCNode* node = CCNode::create();
    // The tag is what names the node in the log, as in "node 5 enter". Handler 40 receives the
    // node events and 41 the frame updates, which appear as "schedule 41".
    node->setTag(5);
    node->registerScriptHandler(40);
    node->scheduleUpdateWithPriorityLua(41, 0);
    scene->addChild(node);
    director->runWithScene(scene);
    director->drawScene();  // the scene enters; the node is updated from the next frame
    // Two frames are drawn but one update is expected: the frame in which the node enters does not
    // update it.
    clock.advanceSeconds(0.1);
    director->drawScene();
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"node 5 enter", "node 5 enterTransitionFinish", "schedule 41"}));

    scriptLog.clear();
    // The autorelease pool has not been emptied and still holds the node, so it is cleaned up but
    // not destroyed, and no "remove handler" line follows. A schedule that survived would show as
    // "schedule 41" in the frame drawn next.
    node->removeFromParentAndCleanup(true);
    director->drawScene();
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"node 5 exitTransitionStart", "node 5 exit", "node 5 cleanup"}))
        << "no more updates after cleanup";
}

TEST_F(SceneTest, HeadlessFrameDrawsAColourLayerAndASprite)
{
    const int W = 64, H = 48;
    // Has to come before any sprite or texture is made, since creating those needs a current GL
    // context.
    ASSERT_TRUE(qtest::attachGLSurface(W, H));

    // An 8x8 image: left half green on top of blue (opaque), right half white at half alpha.
    std::vector<std::uint8_t> png(8 * 8 * 4);
    // Row 0 is the top of the image, with four bytes per pixel: row 2, column 3 starts at (2 * 8 +
    // 3) * 4 = 76.
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            std::uint8_t* p = &png[(row * 8 + col) * 4];
            if (col < 4) {
                p[0] = 0; p[1] = row < 4 ? 255 : 0; p[2] = row < 4 ? 0 : 255; p[3] = 255;
            } else {
                p[0] = p[1] = p[2] = 255; p[3] = 128;
            }
        }
    }
    const std::string path = tempDir() + "/sprite.png";
    ASSERT_TRUE(plat::writeRgbaPNG(path, png.data(), 8, 8).ok);

    CCScene* scene = CCScene::create();
    CCLayerColor* layer = CCLayerColor::create(ccc4(255, 0, 0, 255), 32, H);  // left half of the screen
    scene->addChild(layer);
    CCSprite* sprite = CCSprite::create(path.c_str());
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(ccp(48, 24));  // centred: x 44..52, y 20..28
    scene->addChild(sprite, 1);
    // Texture rectangles are measured from the top left corner of the image, so this takes rows 0
    // to 3 and columns 0 to 3, all green. It shares the first sprite's texture instead of loading
    // the file again.
    CCSprite* scaled = CCSprite::createWithTexture(sprite->getTexture(), CCRectMake(0, 0, 4, 4));  // the green part
    scaled->setAnchorPoint(ccp(0, 0));
    scaled->setPosition(ccp(4, 4));
    scaled->setScale(2.0f);  // x 4..12, y 4..12, over the red layer
    scene->addChild(scaled, 1);

    CCDirector* director = CCDirector::sharedDirector();
    director->runWithScene(scene);
    // Draws one frame and then empties the autorelease pool. The layer and sprites outlive that
    // because the scene holds them, which is why `sprite` can still be used at the end.
    director->mainLoop();

    const std::vector<std::uint8_t> rgba = CCEGLView::sharedOpenGLView()->getGLSurface()->readPixels();
    ASSERT_EQ(rgba.size(), static_cast<size_t>(W * H * 4));
    expectNear(qtest::pixelAt(rgba, W, H, 20, 30), {255, 0, 0, 255}, "colour layer");
    // x = 40 is past the layer's 32 pixels and short of the sprite's left edge at 44, so nothing
    // is drawn there.
    expectNear(qtest::pixelAt(rgba, W, H, 40, 5), {0, 0, 0, 255}, "cleared background");
    // y counts from the bottom. The sprite starts at y = 20, so y = 26 is its seventh row up, row
    // 1 of the image and green; y = 21 is row 6 and blue.
    expectNear(qtest::pixelAt(rgba, W, H, 45, 26), {0, 255, 0, 255}, "top of the image at the top of the sprite");
    expectNear(qtest::pixelAt(rgba, W, H, 45, 21), {0, 0, 255, 255}, "bottom of the image at the bottom");
    // White at alpha 128 over black gives 255 * 128 / 255 = 128 in each colour channel. The
    // tolerance is one wider to leave room for rounding in the blend.
    expectNear(qtest::pixelAt(rgba, W, H, 50, 24), {128, 128, 128, 255}, "half-transparent white over black", 4);
    expectNear(qtest::pixelAt(rgba, W, H, 43, 24), {0, 0, 0, 255}, "left of the sprite");
    expectNear(qtest::pixelAt(rgba, W, H, 8, 8), {0, 255, 0, 255}, "scaled sprite over the layer");
    expectNear(qtest::pixelAt(rgba, W, H, 13, 8), {255, 0, 0, 255}, "just right of the scaled sprite");

    // The texture is shared through the cache.
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->addImage(path.c_str()), sprite->getTexture());
}

TEST_F(SceneTest, MissingImageGivesNoSpriteAndALogLine)
{
    ASSERT_TRUE(qtest::attachGLSurface(8, 8));
    plat::LogCapture log;
    // The folder exists and the file does not, so the failure comes from the image alone.
    const std::string path = tempDir() + "/missing.png";
    EXPECT_EQ(CCSprite::create(path.c_str()), nullptr);
    EXPECT_TRUE(log.contains("cocos2d: Couldn't create texture for file:" + path + " in CCTextureCache"));
}

TEST_F(SceneTest, ShaderCacheHasTheBuiltInPrograms)
{
    ASSERT_TRUE(qtest::attachGLSurface(8, 8));
    for (const char* key : {kCCShader_PositionTextureColor, kCCShader_PositionTextureColorAlphaTest, kCCShader_PositionColor,
                            kCCShader_PositionTexture, kCCShader_PositionTexture_uColor, kCCShader_PositionTextureA8Color,
                            kCCShader_Position_uColor, kCCShader_PositionLengthTexureColor, kCCShader_ControlSwitch}) {
        CCGLProgram* program = CCShaderCache::sharedShaderCache()->programForKey(key);
        ASSERT_NE(program, nullptr) << key;
        EXPECT_NE(program->getProgram(), 0u) << key << " linked";
    }
    CCGLProgram* p = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor);
    // Drawing code passes vertex data to these fixed attribute numbers without asking the program
    // for them. A program linked with other locations would read the wrong data, so the names must
    // be bound to the constants.
    EXPECT_EQ(glGetAttribLocation(p->getProgram(), kCCAttributeNamePosition), kCCVertexAttrib_Position);
    EXPECT_EQ(glGetAttribLocation(p->getProgram(), kCCAttributeNameColor), kCCVertexAttrib_Color);
    EXPECT_EQ(glGetAttribLocation(p->getProgram(), kCCAttributeNameTexCoord), kCCVertexAttrib_TexCoords);
}

TEST_F(SceneTest, ReplaceSceneSwapsAtTheNextFrame)
{
    CCScriptEngineManager::sharedManager()->setScriptEngine(new RecordingScriptEngine(&scriptLog));
    CCDirector* director = CCDirector::sharedDirector();
    auto makeScene = [](int tag) {
        CCScene* scene = CCScene::create();
        scene->setTag(tag);
        // Each scene gets its own handler number, 102 for tag 2, so that a "remove handler" line
        // tells which scene was destroyed.
        scene->registerScriptHandler(100 + tag);
        return scene;
    };
    director->runWithScene(makeScene(1));
    // Scene 1 never enters, so the log below holds no events for it.
    director->replaceScene(makeScene(2));  // before the first frame: replaces the pending scene
    director->drawScene();
    EXPECT_EQ(director->getRunningScene()->getTag(), 2);
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"node 2 enter", "node 2 enterTransitionFinish"}));
    // Drops the pool's references, leaving scene 2 to the director. The swap then destroys it at
    // once, which puts "remove handler 102" between its cleanup and the entry of scene 3. Whatever
    // the pool's release logs is cleared next.
    CCPoolManager::sharedPoolManager()->pop();

    scriptLog.clear();
    director->replaceScene(makeScene(3));
    EXPECT_EQ(director->getRunningScene()->getTag(), 2) << "until the next frame";
    director->drawScene();
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_EQ(director->getRunningScene()->getTag(), 3);
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"node 2 exitTransitionStart", "node 2 exit", "node 2 cleanup",
                                                   "remove handler 102", "node 3 enter", "node 3 enterTransitionFinish"}));
}

namespace {

// A node that counts its destructions.
class CountedNode : public CCNode {
public:
    // The counter is borrowed and must outlive the node, since the destructor writes to it.
    explicit CountedNode(int* destroyed) : destroyed_(destroyed) {}
    ~CountedNode() override { ++*destroyed_; }

private:
    int* destroyed_;
};

}  // namespace

// A layer rebuilt every frame: the removed children and the list that held them are given
// back at once, not kept for ever.
TEST_F(SceneTest, RemoveAllChildrenGivesTheChildrenBack)
{
    int destroyed = 0;
    CCNode* parent = CCNode::create();
    // create() returns an autoreleased node. Without this reference the first pop in the loop
    // would destroy the parent.
    parent->retain();
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 4; ++i) {
            CountedNode* child = new CountedNode(&destroyed);
            parent->addChild(child);
            // The count goes from 1 at creation to 2 in addChild and back to 1 here, which makes
            // the parent the sole owner.
            child->release();
        }
        // Keeps its creation reference, so that its count can still be read after the removal.
        CCNode* kept = new CountedNode(&destroyed);
        parent->addChild(kept);
        parent->removeAllChildrenWithCleanup(true);
        // Releases whatever the removal left in the autorelease pool, so a count above 1 below
        // would mean that something still holds the child.
        CCPoolManager::sharedPoolManager()->pop();
        EXPECT_EQ(kept->retainCount(), 1u) << "only the test's own reference is left";
        EXPECT_EQ(kept->getParent(), nullptr);
        kept->release();
        // Four children go with the removal and the kept one with the release above: 5 after the
        // first round, 15 after the third.
        EXPECT_EQ(destroyed, 5 * (frame + 1));
        EXPECT_EQ(parent->getChildrenCount(), 0u);
    }
    parent->release();
}

// Freeing a tree does not recurse once per level: a chain far deeper than the stack could
// take in nested destructors goes in one release.
TEST_F(SceneTest, AVeryDeepTreeIsFreedWithoutDeepRecursion)
{
    const int depth = 300000;
    int destroyed = 0;
    CountedNode* root = new CountedNode(&destroyed);
    CCNode* leaf = root;
    for (int i = 0; i < depth; ++i) {
        CountedNode* child = new CountedNode(&destroyed);
        leaf->addChild(child);
        child->release();
        // `leaf` stays valid after the release because its parent holds it.
        leaf = child;
    }
    CCPoolManager::sharedPoolManager()->pop();  // the children lists are held by their nodes only
    // The root was made with new and never autoreleased, so this is its last reference and the
    // whole chain goes with it. The count is the 300000 links plus the root.
    root->release();
    EXPECT_EQ(destroyed, depth + 1);
}
