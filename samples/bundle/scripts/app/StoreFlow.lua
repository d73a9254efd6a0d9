-- The sample game's store side, run once the game draws (the director resumes only after the
-- store kit has its component loaded): log in through SdkManager, buy with the token that
-- PlatformForXQiOS.login receives, set a reminder, and fetch the resource update that the
-- next scene uses.
local functions = require("framework.functions")
local printf = functions.printf

local StoreFlow = {}

local function call(class, method, args)
    local ok, ret = CCLuaObjcBridge.callStaticMethod(class, method, args)
    if not ok then printf("sample: %s %s failed: %s", class, method, tostring(ret)) end
    return ok, ret
end

local loggedIn = false

-- The host calls these two with the store's answers.
PlatformForXQiOS = {
    login = function(token)
        loggedIn = true
        -- The token is a credential: it is never written to the log.
        printf("sample: logged in (a token of %d characters)", token and #token or 0)
        printf("sample: buying 60 gems")
        call("SdkManager", "pay", { price = 6, billNO = "sample-bill-1", billTitle = "60 gems", roleId = "hero-1", zoneId = 1 })
    end,
    restartGame = function()
        printf("sample: the store asks for a restart")
    end,
}

-- Asks for a login now and then each second until a token came (the store's component may
-- still be on its way), at most 30 times.
function StoreFlow.login()
    local scheduler = CCDirector:sharedDirector():getScheduler()
    local tries, entry = 0, nil
    local function try()
        if loggedIn or tries >= 30 then
            if entry then scheduler:unscheduleScriptEntry(entry) end
            return
        end
        tries = tries + 1
        printf("sample: logging in through SdkManager (channel %s)", tostring(select(2, call("SdkManager", "getChannelId"))))
        call("SdkManager", "login")
    end
    try()
    if not loggedIn then entry = scheduler:scheduleScriptFunc(try, 1, false) end
end

function StoreFlow.remind()
    LocalNotification:sharedLocalNotification():send(3600, "Your crates are ready", 0, 1, 0, 0)
end

-- Downloads the update archive named by "update-server.txt" in the writable folder, unpacks it
-- and adds the update folders to the search paths. Returns the update's news (a table with
-- "message" and a banner colour) or nil.
function StoreFlow.hotUpdate()
    local util = LuaAssetsUtil:sharedLuaAsstsUtil()
    local server = util:readTextFile("update-server.txt"):match("^%s*(.-)%s*$")
    if server == "" then
        printf("sample: no update server")
        return nil
    end
    local url = server .. "/files/res-update.zip"
    printf("sample: hot update from %s", url)
    if not util:syncDownload(url, "res-update.zip") then
        printf("sample: hot update download failed")
        return nil
    end
    printf("sample: hot update md5 %s", util:fileMD5("res-update.zip"))
    if not util:unzip("res-update.zip") then
        printf("sample: hot update archive could not be unpacked")
        return nil
    end
    util:setWritableAsSearchPath()
    local text = util:readTextFile("update/res/news.json")
    local news = {
        message = functions.jsonField(text, "message") or "?",
        r = functions.jsonField(text, "r") or 0,
        g = functions.jsonField(text, "g") or 0,
        b = functions.jsonField(text, "b") or 0,
    }
    printf("sample: hot update unpacked: %s", news.message)
    return news
end

return StoreFlow
