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

-- An in-memory "lsqlite3" database with `sql` (if any) run on it.
function support.memdb(sql)
    local sqlite3 = require("lsqlite3")
    local db = assert(sqlite3.open_memory())
    if sql then support.same(db:exec(sql), sqlite3.OK, "setup: " .. db:errmsg()) end
    return db
end

-- The first column of the last row of `sql` (the loop runs to its end, finalizing its statement).
function support.scalar(db, sql)
    local value
    for r in db:rows(sql) do value = r[1] end
    return value
end

function support.case(name, f)
    support.cases[#support.cases + 1] = {name, f}
end

return support
