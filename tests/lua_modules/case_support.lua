-- Helpers of the case scripts: checks that raise an error naming what differs, and the list
-- of {name, function} a case script returns.
local support = {cases = {}}

function support.same(got, want, what)
    if got ~= want then
        error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2)
    end
end

-- Calls f(...) and checks that it raises an error whose text holds `pattern`.
function support.fails(pattern, f, ...)
    local ok, err = pcall(f, ...)
    if ok then error("no error, want one matching " .. pattern, 2) end
    if not tostring(err):find(pattern, 1, true) then error("error '" .. tostring(err) .. "' lacks " .. pattern, 2) end
end

function support.case(name, f)
    support.cases[#support.cases + 1] = {name, f}
end

return support
