-- Small helpers every module of the sample uses.
local functions = {}

function functions.printf(fmt, ...)
    print(string.format(fmt, ...))
end

-- A field of a flat JSON object: a string or a number ("" or 0 when absent).
function functions.jsonField(text, key)
    local s = text:match('"' .. key .. '"%s*:%s*"([^"]*)"')
    if s then return s end
    local n = text:match('"' .. key .. '"%s*:%s*(%-?%d+%.?%d*)')
    return n and tonumber(n) or nil
end

return functions
