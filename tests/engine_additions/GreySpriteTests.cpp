// The twelve built-in programs and the grey sprite, drawn on the headless GL surface.
#include "AdditionsFixture.h"

using namespace cocos2d;
using namespace qtest;

namespace {

// Adds one texture builder to the shared AdditionsTest fixture. The tests here need a known texel
// colour so that a pixel read back from the frame can be worked out by hand.
class GreySpriteTest : public AdditionsTest {
protected:
    // A w x h texture of raw (not premultiplied) RGBA texels of one colour.
    CCTexture2D* solidTexture(int w, int h, Pixel colour)
    {
        // Four bytes a texel. The loop walks the bytes and takes channel i % 4 of the colour, so
        // byte 6 is the blue of the second texel.
        std::vector<std::uint8_t> rgba(static_cast<size_t>(w * h * 4));
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(colour[i % 4]);
        CCTexture2D* texture = new CCTexture2D();
        texture->initWithData(rgba.data(), kCCTexture2DPixelFormat_RGBA8888, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), CCSize(static_cast<float>(w), static_cast<float>(h)));
        // new leaves one reference and autorelease gives that one to the pool, so a test that
        // needs the texture past the next pool drain must have a sprite or frame holding it.
        texture->autorelease();
        return texture;
    }
};

// The order matters to the reader of a failure: entry 1 is the grey program, which the next test
// builds as type 1, and 12 is the first number past the end of the table.
const char* const kProgramKeys[12] = {
    "ShaderPositionTextureColor",        "ShaderPositionTextureGray",
    "ShaderPositionTextureColorGrayEtc1", "ShaderPositionTextureColorAlphaTest",
    "ShaderPositionColor",               "ShaderPositionTexture",
    "ShaderPositionTexture_uColor",      "ShaderPositionTextureA8Color",
    "ShaderPosition_uColor",             "ShaderPositionLengthTextureColor",
    "Shader_ControlSwitch",              "ShaderPositionTextureColorAlphaTestEtc1",
};

}  // namespace

TEST_F(GreySpriteTest, AllTwelveProgramsLinkWithTheAttributeSlots)
{
    ASSERT_TRUE(attachSurface(8, 8));
    // Opened after the surface is attached, so that only messages from looking up and querying the
    // programs can fail the test at its end.
    plat::LogCapture log;
    CCShaderCache* cache = CCShaderCache::sharedShaderCache();
    for (int type = 0; type < 12; ++type) {
        const char* key = kProgramKeys[type];
        CCGLProgram* program = cache->programForKey(key);
        // A fatal check, because the next line calls through the pointer. The key is streamed so
        // that a failure in the loop tells which program was missing.
        ASSERT_NE(program, nullptr) << key;
        const GLuint id = program->getProgram();
        GLint linked = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << key;
        // Slots of the attributes each program uses (an unused one has no location).
        const GLint position = glGetAttribLocation(id, "a_position");
        const GLint colour = glGetAttribLocation(id, "a_color");
        const GLint texCoord = glGetAttribLocation(id, "a_texCoord");
        // No -1 is accepted here, unlike for the two attributes below: a program without an active
        // a_position could not place its vertices.
        EXPECT_EQ(position, 0) << key;
        EXPECT_TRUE(colour == 1 || colour == -1) << key << " a_color at " << colour;
        EXPECT_TRUE(texCoord == 2 || texCoord == -1) << key << " a_texCoord at " << texCoord;
    }
    // The added programs read the position-texture-colour varyings and their samplers.
    for (const char* key : {"ShaderPositionTextureGray", "ShaderPositionTextureColorGrayEtc1",
                            "ShaderPositionTextureColorAlphaTestEtc1"}) {
        // The loop above lets a_texCoord be absent. These three programs must really have it, so
        // here the slot has to be exactly 2.
        const GLuint id = cache->programForKey(key)->getProgram();
        EXPECT_EQ(glGetAttribLocation(id, "a_texCoord"), 2) << key;
    }
    // glGetUniformLocation gives -1 for a uniform that the linked program does not use, so this
    // shows more than a declaration: the sampler takes part in the result.
    EXPECT_NE(glGetUniformLocation(cache->programForKey("ShaderPositionTextureGray")->getProgram(), "u_texture"), -1);
    for (const char* key : {"ShaderPositionTextureColorGrayEtc1", "ShaderPositionTextureColorAlphaTestEtc1"}) {
        const GLuint id = cache->programForKey(key)->getProgram();
        // Both samplers must have survived linking. If a program took its result from one texture
        // alone, the other location would be -1.
        EXPECT_NE(glGetUniformLocation(id, "u_s2texture"), -1) << key;
        EXPECT_NE(glGetUniformLocation(id, "u_s2dAlpha"), -1) << key;
    }
    // One failure is added for each captured line, so a failed run prints the messages themselves
    // and not just their number.
    for (const std::string& line : log.texts()) ADD_FAILURE() << "unexpected log line: " << line;
}

TEST_F(GreySpriteTest, LoadDefaultShaderBuildsByTypeNumberAndLogsAnUnknownType)
{
    ASSERT_TRUE(attachSurface(8, 8));
    CCShaderCache* cache = CCShaderCache::sharedShaderCache();
    // Type 1 builds the grey program: a texel drawn with it comes out grey.
    CCGLProgram* rebuilt = new CCGLProgram();
    // The program is built into an object that the test made itself, so the copy held by the
    // shared cache under the same key is left alone.
    cache->loadDefaultShader(rebuilt, 1);
    GLint linked = 0;
    glGetProgramiv(rebuilt->getProgram(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_NE(glGetUniformLocation(rebuilt->getProgram(), "u_texture"), -1);
    // The test made this object with new and gives its reference back here. The linked program
    // must not be queried after this line.
    rebuilt->release();

    // Started after the type 1 build, so that the count of one below covers the unknown type
    // alone.
    plat::LogCapture log;
    CCGLProgram* unknown = new CCGLProgram();
    // The types in use run from 0 to 11, so 12 is the nearest number that must be refused.
    cache->loadDefaultShader(unknown, 12);
    unknown->release();
    // Fatal, since the next lines read element 0, which does not exist in an empty log.
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find("error shader type"), std::string::npos) << log.texts()[0];
    // A starts-with test: with position 0, rfind can match at index 0 and nowhere else, so the
    // result is 0 or npos.
    EXPECT_EQ(log.texts()[0].rfind("cocos2d: ", 0), 0u) << log.texts()[0];
}

TEST_F(GreySpriteTest, GreyOfARedTexelKeepsItsAlphaAndIgnoresColourAndOpacity)
{
    const int W = 16, H = 16;
    ASSERT_TRUE(attachSurface(W, H));
    // The alpha of 200 differs from both 0 and 255, so a program that wrote a fixed alpha, or took
    // it from the grey value, would show up.
    CCTexture2D* texture = solidTexture(4, 4, {255, 0, 0, 200});
    CCGraySprite* sprite = CCGraySprite::createWithTexture(texture);
    ASSERT_NE(sprite, nullptr);
    // Pointers are compared: the sprite must use the cached program itself, not another one built
    // from the same source.
    EXPECT_EQ(sprite->getShaderProgram(), CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureGray"));
    // Written as the program outputs it, not blended with the background.
    sprite->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    // The 4 x 4 texture becomes 8 x 8 on the surface, which with the centre at 8 gives the range
    // noted below.
    sprite->setScale(2.0f);
    sprite->setPosition(ccp(8, 8));  // x and y 4..12
    CCScene* scene = CCScene::create();
    scene->addChild(sprite);

    std::vector<std::uint8_t> frame = drawFrame(scene);
    // Red weighs 0.299 in the grey sum: 0.299 * 255 = 76.2, stored as 76 in all three colour
    // channels. The tolerance of 1 leaves room for rounding in the renderer.
    EXPECT_TRUE(near(pixel(frame, 8, 8), {76, 76, 76, 200}, 1));

    // Neither the colour nor the opacity shows.
    sprite->setColor(ccc3(0, 255, 0));
    // Were the vertex colour used, green times the red texel would give black, and the alpha would
    // fall to about 200 * 40 / 255 = 31. The same 76 and 200 must come back instead.
    sprite->setOpacity(40);
    frame = drawFrame(scene);
    EXPECT_TRUE(near(pixel(frame, 8, 8), {76, 76, 76, 200}, 1));
    // Pixel 1, 1 lies outside 4..12 and holds the clear colour. No arithmetic is involved there,
    // hence the tolerance of 0.
    EXPECT_TRUE(near(pixel(frame, 1, 1), {0, 0, 0, 255}, 0)) << "outside the sprite";

    // A plain sprite of the same texture takes the colour: the texel times the vertex colour.
    CCSprite* plain = CCSprite::createWithTexture(texture);
    plain->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    // With this off, the vertex colour goes to the program as it was set and is not multiplied by
    // the opacity first.
    plain->setOpacityModifyRGB(false);
    plain->setColor(ccc3(128, 255, 255));
    plain->setPosition(ccp(8, 8));
    CCScene* other = CCScene::create();
    other->addChild(plain);
    frame = drawFrame(other);
    // Red is 255 * 128 / 255 = 128, green and blue are 0 in the texel and stay 0, and alpha 200 is
    // multiplied by an opaque vertex alpha. This is the contrast that shows the grey program at
    // work above.
    EXPECT_TRUE(near(pixel(frame, 8, 8), {128, 0, 0, 200}, 1));
}

TEST_F(GreySpriteTest, FactoriesShowTheWholeTextureOrTheRectangle)
{
    const int W = 32, H = 16;
    ASSERT_TRUE(attachSurface(W, H));
    // Left half white, right half black, all opaque.
    std::vector<std::uint8_t> rgba(8 * 4 * 4);
    // Channel 3 is 255 in both halves; the other channels are 255 for columns 0 to 3 and 0 for 4
    // to 7. Row 1, column 4 starts at byte (8 + 4) * 4 = 48 and is black.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col)
            for (int c = 0; c < 4; ++c) rgba[static_cast<size_t>((row * 8 + col) * 4 + c)] = (c == 3 || col < 4) ? 255 : 0;
    const std::string path = tempDir() + "/halves.png";
    // The file has to exist before the two factories that take a path are called.
    ASSERT_TRUE(plat::writeRgbaPNG(path, rgba.data(), 8, 4).ok);

    CCGraySprite* whole = CCGraySprite::create(path.c_str());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize().width, 8);
    // Reuses the texture already loaded by the first sprite. The rectangle starts at x 4, so this
    // sprite shows the black half; the rows are alike, so its vertical place does not matter.
    CCGraySprite* part = CCGraySprite::createWithTexture(whole->getTexture(), CCRectMake(4, 0, 4, 4));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getContentSize().width, 4);
    CCGraySprite* filePart = CCGraySprite::create(path.c_str(), CCRectMake(0, 0, 4, 4));
    ASSERT_NE(filePart, nullptr);
    // The three sprites came through different factories, and each of these must leave the cached
    // grey program set.
    for (CCSprite* s : {static_cast<CCSprite*>(whole), static_cast<CCSprite*>(part), static_cast<CCSprite*>(filePart)})
        EXPECT_EQ(s->getShaderProgram(), CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureGray"));

    // With the anchor in the lower-left corner a position is the sprite's left and bottom edge,
    // which makes the ranges below easy to read off.
    whole->setAnchorPoint(ccp(0, 0));
    whole->setPosition(ccp(0, 0));  // x 0..8
    part->setAnchorPoint(ccp(0, 0));
    part->setPosition(ccp(12, 0));  // x 12..16, the black half
    filePart->setAnchorPoint(ccp(0, 0));
    filePart->setPosition(ccp(20, 0));  // x 20..24, the white half
    // Red, so that a black half that was drawn can be told from one that was not drawn. On the
    // black clear colour both would look the same.
    CCLayerColor* backdrop = CCLayerColor::create(ccc4(255, 0, 0, 255), W, H);
    CCScene* scene = CCScene::create();
    scene->addChild(backdrop);
    // The sprites get z order 1 and the backdrop keeps 0, so the backdrop is drawn first and does
    // not cover them.
    scene->addChild(whole, 1);
    scene->addChild(part, 1);
    scene->addChild(filePart, 1);
    const std::vector<std::uint8_t> frame = drawFrame(scene);
    EXPECT_TRUE(near(pixel(frame, 2, 2), {255, 255, 255, 255}, 1));
    EXPECT_TRUE(near(pixel(frame, 6, 2), {0, 0, 0, 255}, 1));
    // Pixel 14 is 2 into a sprite that starts at 12, so it shows texel column 4 + 2 = 6, in the
    // black half. Pixel 22 below shows column 0 + 2 = 2, in the white half.
    EXPECT_TRUE(near(pixel(frame, 14, 2), {0, 0, 0, 255}, 1));
    EXPECT_TRUE(near(pixel(frame, 22, 2), {255, 255, 255, 255}, 1));
    EXPECT_TRUE(near(pixel(frame, 26, 2), {255, 0, 0, 255}, 1)) << "the backdrop beside them";
}

TEST_F(GreySpriteTest, CreateWithoutTextureAndFromSpriteFrames)
{
    ASSERT_TRUE(attachSurface(8, 8));
    CCGraySprite* empty = CCGraySprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getTexture(), nullptr);
    // The program is set even though there is no texture to choose it by.
    EXPECT_EQ(empty->getShaderProgram(), CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureGray"));
    CCScene* scene = CCScene::create();
    scene->addChild(empty);
    drawFrame(scene);  // draws with texture 0, nothing to see and nothing to crash

    CCTexture2D* texture = solidTexture(8, 8, {0, 0, 255, 255});
    // The rectangle is 4 x 3 in an 8 x 8 texture: three different numbers, so neither swapped
    // sides nor the size of the whole texture could pass the size checks.
    CCSpriteFrame* frame = CCSpriteFrame::createWithTexture(texture, CCRectMake(2, 2, 4, 3));
    // The frame is looked up by this name in the shared cache, so it has to be added before the
    // sprite is created.
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(frame, "blue.png");
    CCGraySprite* named = CCGraySprite::createWithSpriteFrameName("blue.png");
    ASSERT_NE(named, nullptr);
    // The sprite shares the texture of the frame and does not make a copy.
    EXPECT_EQ(named->getTexture(), texture);
    EXPECT_EQ(named->getContentSize().width, 4);
    EXPECT_EQ(named->getContentSize().height, 3);
    EXPECT_EQ(named->getShaderProgram(), CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureGray"));
    EXPECT_EQ(CCGraySprite::createWithSpriteFrame(nullptr), nullptr);

    plat::LogCapture log;
    // In this build a failed assertion is logged and the factory then returns null, so the test
    // can go on and check both.
    EXPECT_EQ(CCGraySprite::createWithSpriteFrameName("missing.png"), nullptr);
    EXPECT_TRUE(log.contains("Assert failed: Invalid spriteFrameName: missing.png"));
    EXPECT_EQ(CCGraySprite::createWithTexture(nullptr), nullptr);
}

TEST_F(GreySpriteTest, ScreenshotOfAGreySpriteBesideAColouredOne)
{
    const int W = 96, H = 48;
    ASSERT_TRUE(attachSurface(W, H));
    // A 16x16 image: red, green, blue and yellow quarters, opaque.
    std::vector<std::uint8_t> rgba(16 * 16 * 4);
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            std::uint8_t* p = &rgba[static_cast<size_t>((row * 16 + col) * 4)];
            // The row half adds 0 or 2 and the column half 0 or 1, so the quarters count 0 top
            // left, 1 top right, 2 bottom left, 3 bottom right. Row 10, column 3 gives 2 + 0 = 2,
            // blue.
            const int quarter = (row < 8 ? 0 : 2) + (col < 8 ? 0 : 1);
            static const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
            p[0] = colours[quarter][0];
            p[1] = colours[quarter][1];
            p[2] = colours[quarter][2];
            p[3] = 255;
        }
    }
    const std::string path = tempDir() + "/quarters.png";
    ASSERT_TRUE(plat::writeRgbaPNG(path, rgba.data(), 16, 16).ok);

    CCScene* scene = CCScene::create();
    scene->addChild(CCLayerColor::create(ccc4(40, 60, 90, 255), W, H));
    CCSprite* coloured = CCSprite::create(path.c_str());
    // Doubled, the image is 32 x 32: around x 24 it covers 8..40, and the grey one around x 72
    // covers 56..88. Each quarter is then 16 pixels wide and the samples below fall in the middle
    // of one.
    coloured->setScale(2.0f);
    coloured->setPosition(ccp(24, 24));
    scene->addChild(coloured, 1);
    CCGraySprite* grey = CCGraySprite::create(path.c_str());
    grey->setScale(2.0f);
    grey->setPosition(ccp(72, 24));
    scene->addChild(grey, 1);
    const std::vector<std::uint8_t> frame = drawFrame(scene);

    // Top-left quarter red / its grey, bottom-right yellow / its grey.
    EXPECT_TRUE(near(pixel(frame, 16, 32), {255, 0, 0, 255}, 1));
    // Pixel y counts up from the bottom here, so y 32 is in the upper quarters and y 16 in the
    // lower ones, although row 0 of the image is its top.
    EXPECT_TRUE(near(pixel(frame, 64, 32), {76, 76, 76, 255}, 1));
    EXPECT_TRUE(near(pixel(frame, 32, 16), {255, 255, 0, 255}, 1));
    // Yellow is red plus green: (0.299 + 0.587) * 255 = 225.9, so 226. In the same way green gives
    // 0.587 * 255 = 149.7, so 150, and blue 0.114 * 255 = 29.1, so 29.
    EXPECT_TRUE(near(pixel(frame, 80, 16), {226, 226, 226, 255}, 1));
    EXPECT_TRUE(near(pixel(frame, 80, 32), {150, 150, 150, 255}, 1)) << "green";
    EXPECT_TRUE(near(pixel(frame, 64, 16), {29, 29, 29, 255}, 1)) << "blue";

    // Kept in the build folder for a look.
    const std::string shot = std::string(ENGINE_ADDITIONS_SHOT_DIR) + "/grey_sprite.png";
    // Taken from the surface after drawFrame, so the picture is of the frame just checked. A write
    // that fails also fails the test.
    EXPECT_TRUE(CCEGLView::sharedOpenGLView()->getGLSurface()->writePNG(shot).ok) << shot;
}
