-- The sample's one scene: sky, ground, a sun and a row of crates; a dimming layer shows
-- while the application is in the background.
local display = require("framework.display")
local printf = require("framework.functions").printf
local StoreFlow = require("app.StoreFlow")

local GameScene = {}

-- `news`, when given, is the hot update's: a banner in its colour across the top.
function GameScene.create(config, news)
    local scene = CCScene:create()
    local size = display.size()

    scene:addChild(display.newColorLayer(40, 70, 150, 255))
    scene:addChild(display.newColorLayer(60, 150, 70, 255, size.width, size.height / 3))

    local sun = display.newSprite("res/sun.png", size.width * 0.78, size.height * 0.72)
    scene:addChild(sun)
    for i = 1, math.max(1, config.stars) do
        scene:addChild(display.newSprite("res/crate.png", size.width * 0.15 + (i - 1) * 80, size.height / 3 + 24))
    end

    if news then
        local banner = display.newColorLayer(news.r, news.g, news.b, 255, size.width, 60)
        banner:setPosition(ccp(0, size.height - 60))
        scene:addChild(banner)
    end

    local dim = display.newColorLayer(0, 0, 0, 160)
    dim:setVisible(false)
    scene:addChild(dim, 10)

    local center = CCNotificationCenter:sharedNotificationCenter()
    center:registerScriptObserver(scene, function()
        dim:setVisible(true)
        printf("sample: entered background")
    end, "APP_ENTER_BACKGROUND")
    center:registerScriptObserver(scene, function()
        dim:setVisible(false)
        printf("sample: back in the foreground")
    end, "APP_ENTER_FOREGROUND")

    local frames = 0
    CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function(dt)
        frames = frames + 1
        sun:setRotation(sun:getRotation() + 90 * dt)
        if frames == 1 then
            printf("sample: first frame%s", news and " of the updated scene" or "")
            if not news then
                StoreFlow.login()
                StoreFlow.remind()
                local update = StoreFlow.hotUpdate()
                if update then
                    printf("sample: next scene with the update's banner")
                    center:unregisterScriptObserver(scene, "APP_ENTER_BACKGROUND")
                    center:unregisterScriptObserver(scene, "APP_ENTER_FOREGROUND")
                    CCDirector:sharedDirector():replaceScene(GameScene.create(config, update))
                end
            end
        end
    end, 0, false)

    printf("sample: scene ready %dx%d", size.width, size.height)
    return scene
end

return GameScene
