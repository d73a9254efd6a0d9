-- Cases for the "lsqlite3" module: the lifetimes of its objects when script code frees what the
-- module is working on. A collection may run at any allocation, a finalizer or a hook may close a
-- database, and a wrapper from open_ptr may lose its owner: each outcome is a result or a clear
-- script error, never the use of freed memory. The cases run under the sanitizers and, for what
-- happens inside SQLite, under valgrind.
-- CASES_DIR and TMP are globals set by the test program, as for sqlite_cases.lua.
local sqlite3 = require("lsqlite3")
local OK = sqlite3.OK

local support = dofile(CASES_DIR .. "/case_support.lua")
local same, fails, case, cases = support.same, support.fails, support.case, support.cases
local memdb, scalar = support.memdb, support.scalar

local CLOSED = "closed sqlite3 database"

-- Collects twice (the second collection frees what the first one finalized), then allocates over
-- what was freed.
local function collectAndAllocate()
    collectgarbage("collect")
    collectgarbage("collect")
    local junk = {}
    for i = 1, 200 do junk[i] = {i, tostring(i)} end
end

-- Starts a row loop on `sql` and drops it after its first row: its statement is left to the
-- collector, unfinalized. The loop runs in a coroutine that ends, so that no stack slot keeps it.
local function dropIterator(db, sql)
    coroutine.wrap(function()
        local it = db:rows(sql)
        assert(it(), "first row")
    end)()
end

case("a dropped iterator's statement finalized by close_vm or close survives collections in its hooks", function()
    -- The iterator's INSERT ... RETURNING, stepped once, commits only when it is finalized; the
    -- commit hook, or after a veto the rollback hook, then collects: the statement's script object
    -- is freed while the module finalizes it. Several runs: what the freed memory holds varies.
    local closers = {
        {"close_vm", function(db) same(select("#", db:close_vm()), 0, "close_vm results") end, true},
        {"close_vm(true)", function(db) same(select("#", db:close_vm(true)), 0, "close_vm results") end, true},
        {"close", function(db) same(db:close(), OK, "close") end, false},
    }
    local hooks = {
        {"commit hook", function(db, run) db:commit_hook(function() run() end) end, 1},
        {"rollback hook after a veto", function(db, run)
            db:commit_hook(function() return true end)
            db:rollback_hook(function() run() end)
        end, 0},
    }
    for run = 1, 10 do
        for _, closer in ipairs(closers) do
            for _, hook in ipairs(hooks) do
                local what = string.format("run %d, %s in %s", run, hook[1], closer[1])
                local db = memdb("CREATE TABLE t(x)")
                local calls = 0
                hook[2](db, function() calls = calls + 1; collectAndAllocate() end)
                dropIterator(db, "INSERT INTO t VALUES(1) RETURNING x")
                closer[2](db)
                same(calls, 1, what .. ": hook runs")
                same(db:isopen(), closer[3], what .. ": open")
                if db:isopen() then
                    db:commit_hook(nil)
                    db:rollback_hook(nil)
                    same(scalar(db, "SELECT count(*) FROM t"), hook[3], what .. ": rows kept")
                    same(db:exec("INSERT INTO t VALUES(2)"), OK, what .. ": usable")
                    same(db:close(), OK, what)
                end
                collectAndAllocate()
            end
        end
    end
end)

local function noop() end
local function compare(a, b) return a < b and -1 or a > b and 1 or 0 end

-- Runs `call` with a dropped object whose finalizer runs `finalizer`, while the collector runs a
-- whole cycle, finalizers included, at every allocation: the finalizer runs at the first
-- allocation inside the call. Answers pcall's results and where the finalizer ran.
local function withFinalizerInside(finalizer, call)
    local jitWasOn = jit and jit.status()
    if jitWasOn then jit.off() end  -- compiling allocates too
    local phase, ranIn = "before", nil
    local function arm()
        local p = newproxy(true)
        getmetatable(p).__gc = function() ranIn = phase; finalizer() end
    end
    collectgarbage("collect")
    local pause, stepmul = collectgarbage("setpause", 0), collectgarbage("setstepmul", 0)
    collectgarbage("collect")
    arm()
    phase = "inside"
    local ok, err = pcall(call)
    phase = "after"
    collectgarbage("setpause", pause)
    collectgarbage("setstepmul", stepmul)
    if jitWasOn then jit.on() end
    return ok, err, ranIn
end

case("a finalizer that closes the database inside a call makes the call say so", function()
    -- The finalizer closes `db`; `other` is the backup's other end. Arguments are constants and
    -- functions made beforehand, so that nothing allocates before the call begins; where the call
    -- itself would not allocate, a number given for a name is converted to text.
    local calls = {
        {"create_function", function(db) return db:create_function("f", 0, noop) end},
        {"create_aggregate", function(db) return db:create_aggregate("a", 1, noop, noop) end},
        {"create_collation", function(db) return db:create_collation(42, compare) end},
        {"prepare", function(db) return db:prepare("SELECT 1") end},
        {"rows", function(db) return db:rows("SELECT 1") end},
        {"exec", function(db) return db:exec(7) end},
        {"backup_init, the target closed", function(db, other) return sqlite3.backup_init(db, "main", other, "main") end},
        {"backup_init, the source closed", function(db, other) return sqlite3.backup_init(other, "main", db, "main") end},
    }
    for _, call in ipairs(calls) do
        local what = call[1]
        local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1)")
        local other = memdb("CREATE TABLE u(y); INSERT INTO u VALUES(2)")
        local ok, err, ranIn = withFinalizerInside(function() db:close() end, function() return call[2](db, other) end)
        same(ranIn, "inside", what .. ": the finalizer runs inside the call")
        same(ok, false, what .. ": the call fails")
        assert(tostring(err):find(CLOSED, 1, true), what .. ": " .. tostring(err))
        same(db:isopen(), false, what .. ": closed")
        same(db:close(), OK, what .. ": closed again")
        same(scalar(other, "SELECT y FROM u"), 2, what .. ": the other end is usable")
        same(other:close(), OK, what)
        collectAndAllocate()
    end
end)

case("backups to and from a wrapper end when its owner goes", function()
    -- The source spans several pages; one page is copied, so the backup is unfinished when the
    -- owner of the wrapper's connection is closed or collected.
    local roles = {
        {"wrapper as target", function(wrapper, other) return sqlite3.backup_init(wrapper, "main", other, "main") end},
        {"wrapper as source", function(wrapper, other) return sqlite3.backup_init(other, "main", wrapper, "main") end},
    }
    local owners = {
        {"owner closed", function(env) same(env.owner:close(), OK, "owner close") end},
        {"owner collected", function(env) env.owner = nil; collectAndAllocate() end},
    }
    local afterwards = {
        {"step", function(env) fails("finished sqlite3 backup", env.backup.step, env.backup, -1) end},
        {"finish", function(env) fails("finished sqlite3 backup", env.backup.finish, env.backup) end},
        {"collect", function(env) env.backup = nil; collectAndAllocate() end},
    }
    local fill = "CREATE TABLE t(b); INSERT INTO t VALUES(randomblob(20000))"
    for _, role in ipairs(roles) do
        for _, owner in ipairs(owners) do
            for _, after in ipairs(afterwards) do
                local what = role[1] .. ", " .. owner[1] .. ", then " .. after[1]
                local env = {owner = memdb(fill), other = memdb(fill)}
                env.wrapper = assert(sqlite3.open_ptr(env.owner:get_ptr()))
                env.backup = assert(role[2](env.wrapper, env.other), what)
                same(env.backup:step(1), OK, what .. ": first page")
                owner[2](env)
                same(env.wrapper:isopen(), false, what .. ": wrapper")
                after[2](env)
                collectAndAllocate()
                same(scalar(env.other, "SELECT length(b) FROM t"), 20000, what .. ": the other end is usable")
                same(env.wrapper:close(), OK, what)
                same(env.other:close(), OK, what)
            end
        end
    end
end)

case("a wrapper collected while its own callback runs is closed after the call", function()
    -- The callback drops the last reference to the wrapper that set it, and its own function
    -- context, then collects: the wrapper stays open until the call returns, and closes at a later
    -- collection, taking its function or hook off the connection.
    local kinds = {
        {"function", function(w, drop)
            w:create_function("f", 1, function(ctx, x) ctx:result(x * 2); ctx = nil; drop() end)
        end, "SELECT sum(f(x)) FROM t", 12, "SELECT f(1)"},
        {"aggregate step", function(w, drop)
            w:create_aggregate("a", 1, function(ctx, x)
                ctx:set_aggregate_data((ctx:get_aggregate_data() or 0) + x); ctx = nil; drop()
            end, function(ctx) ctx:result(ctx:get_aggregate_data()) end)
        end, "SELECT a(x) FROM t", 6, "SELECT a(1)"},
        {"aggregate final", function(w, drop)
            w:create_aggregate("a", 1, function(ctx, x) ctx:set_aggregate_data((ctx:get_aggregate_data() or 0) + x) end,
                function(ctx) ctx:result(ctx:get_aggregate_data()); ctx = nil; drop() end)
        end, "SELECT a(x) FROM t", 6, "SELECT a(1)"},
        {"collation", function(w, drop)
            w:create_collation("c", function(a, b) drop(); return compare(a, b) end)
        end, "SELECT group_concat(s, '') FROM (SELECT CAST(x AS TEXT) AS s FROM t ORDER BY s COLLATE c DESC)", "321",
            "SELECT 'a' < 'b' COLLATE c"},
        {"commit hook", function(w, drop)
            w:commit_hook(function() drop() end)
        end, "SELECT count(*) FROM (SELECT 1)", 1, nil},
    }
    for _, kind in ipairs(kinds) do
        local what = kind[1]
        local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3)")
        local env = {wrapper = assert(sqlite3.open_ptr(db:get_ptr()))}
        local drops = 0
        kind[2](env.wrapper, function()
            drops = drops + 1
            env.wrapper = nil
            collectAndAllocate()
        end)
        if what == "commit hook" then
            same(db:exec("INSERT INTO t VALUES(4)"), OK, what)
        else
            same(scalar(db, kind[3]), kind[4], what .. ": result")
        end
        assert(drops >= 1, what .. ": the callback ran")
        collectAndAllocate()
        -- the wrapper has been closed: what it set is gone
        if kind[5] then
            same(db:exec(kind[5]), sqlite3.ERROR, what .. ": taken off")
        else
            same(db:exec("INSERT INTO t VALUES(5)"), OK, what)
            same(drops, 1, what .. ": taken off")
        end
        same(scalar(db, "SELECT count(*) FROM t") >= 3, true, what .. ": usable")
        same(db:close(), OK, what)
    end
end)

return cases
