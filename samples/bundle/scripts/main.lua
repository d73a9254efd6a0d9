-- The sample game's start-up script (shipped encrypted under its hashed name).
local framework = require("framework.init")
local printf = framework.functions.printf

printf("sample: start-up file %s", tostring(__LUA_STARTUP_FILE__))

local text = CCFileUtils:sharedFileUtils():getCrytoFileData("res/config.json")
local config = { title = "?", stars = 0 }
if text then
    config.title = framework.functions.jsonField(text, "title") or "?"
    config.stars = framework.functions.jsonField(text, "stars") or 0
end
printf("sample: config title=%s stars=%d", config.title, config.stars)

local GameScene = require("app.GameScene")
CCDirector:sharedDirector():runWithScene(GameScene.create(config))
