-- Display helpers over the engine's scene classes.
local display = {}

function display.size()
    return CCDirector:sharedDirector():getWinSize()
end

function display.newColorLayer(r, g, b, a, width, height)
    if width then
        return CCLayerColor:create(ccc4(r, g, b, a), width, height)
    end
    return CCLayerColor:create(ccc4(r, g, b, a))
end

function display.newSprite(file, x, y)
    local sprite = CCSprite:create(file)
    sprite:setPosition(ccp(x, y))
    return sprite
end

return display
