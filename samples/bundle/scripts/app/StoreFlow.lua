-- The sample game's store side, run once the game draws (the game draws while the store kit
-- still updates its component): log in through SdkManager once the component is loaded, buy with the token that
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

-- The store's component is loaded once its class is known to the script bridge: before that
-- the bridge answers -2 (no such class) without a word. The kit calls its load callback right
-- after it has set the component up, so the game asks for the login only then; a login
-- asked for earlier would only make the kit log its "component call failed" error.
local function componentLoaded()
    local ok, code = CCLuaObjcBridge.callStaticMethod("XQAppPlatformKitDylib", "isLoadedProbe", {})
    return ok or code ~= -2
end

-- Logs in once the store's component is loaded (looked for every second, at most 60 times,
-- while a component update may still be downloading), then asks again each second until a
-- token came, at most 30 times.
function StoreFlow.login()
    local scheduler = CCDirector:sharedDirector():getScheduler()
    local waits, tries, entry = 0, 0, nil
    local function try()
        if loggedIn or tries >= 30 or waits >= 60 then
            if waits >= 60 and not loggedIn then printf("sample: the store's component never loaded; no login") end
            if entry then scheduler:unscheduleScriptEntry(entry) end
            entry = nil
            return
        end
        if tries == 0 and not componentLoaded() then
            waits = waits + 1
            return
        end
        tries = tries + 1
        printf("sample: logging in through SdkManager (channel %s)", tostring(select(2, call("SdkManager", "getChannelId"))))
        call("SdkManager", "login")
    end
    try()
    if not loggedIn and (tries < 30 and waits < 60) then entry = scheduler:scheduleScriptFunc(try, 1, false) end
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
