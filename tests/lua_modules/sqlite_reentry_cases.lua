-- Cases for the "lsqlite3" module: script code that runs inside the module's own work (SQL
-- functions, hooks, handlers, metamethods, finalizers) and reaches back into the database, the
-- statement or the backup being worked on. Each such use is refused with a script error or is
-- harmless, and the database stays usable (or closed) afterwards. The cases run in one process
-- under the sanitizers and, for what happens inside SQLite, under valgrind.
-- CASES_DIR and TMP are globals set by the test program, as for sqlite_cases.lua.
local sqlite3 = require("lsqlite3")
local OK, ROW, DONE = sqlite3.OK, sqlite3.ROW, sqlite3.DONE

local support = dofile(CASES_DIR .. "/case_support.lua")
local same, fails, case, cases = support.same, support.fails, support.case, support.cases
local memdb, scalar = support.memdb, support.scalar

local RUNNING = "running statement"
local IN_USE = "inside one of its own callbacks"

-- Runs `action(...)` under pcall and answers "allowed" or its error text.
local function attempt(action, ...)
    local ok, err = pcall(action, ...)
    return ok and "allowed" or tostring(err)
end

local function expectRefused(got, pattern, what)
    if not got:find(pattern, 1, true) then error(string.format("%s: got '%s', want an error with '%s'", what, got, pattern), 2) end
end

-- What a callback tries on the statement (or its database) whose reset, finalize or close runs it.
local innerActions = {
    {"finalize", function(db, st) return st:finalize() end, RUNNING},
    {"reset", function(db, st) return st:reset() end, RUNNING},
    {"step", function(db, st) return st:step() end, RUNNING},
    {"close_vm", function(db, st) return db:close_vm() end, RUNNING},
    {"close", function(db, st) return db:close() end, IN_USE},
}

case("hooks fired by step, reset, finalize and close cannot free the statement", function()
    -- An INSERT ... RETURNING stepped once commits only when it is reset or finalized (by
    -- finalize, close_vm or close); a plain INSERT commits inside its step. The commit hook, and
    -- after a veto the rollback hook, run inside those calls.
    local returning = "INSERT INTO t VALUES(1) RETURNING x"
    local outerCalls = {
        -- name, statement, steps before, the call, whether the statement stays open
        {"step", "INSERT INTO t VALUES(1)", 0, function(db, st) return st:step() end, true},
        {"reset", returning, 1, function(db, st) return st:reset() end, true},
        {"finalize", returning, 1, function(db, st) return st:finalize() end, false},
        {"close_vm", returning, 1, function(db, st) return db:close_vm() or 0 end, false},
        {"close", returning, 1, function(db, st) return db:close() end, false},
    }
    local places = {
        {"commit hook", function(db, run) db:commit_hook(function() run() end) end},
        {"rollback hook", function(db, run)
            db:commit_hook(function() return true end)
            db:rollback_hook(function() run() end)
        end},
    }
    for _, place in ipairs(places) do
        for _, outer in ipairs(outerCalls) do
            for _, inner in ipairs(innerActions) do
                local what = place[1] .. " in " .. outer[1] .. " tries " .. inner[1]
                local db = memdb("CREATE TABLE t(x)")
                local st = assert(db:prepare(outer[2]))
                local seen = {}
                place[2](db, function() seen[#seen + 1] = attempt(inner[2], db, st) end)
                for _ = 1, outer[3] do same(st:step(), ROW, what) end
                same(type(outer[4](db, st)), "number", what .. ": outer result")
                same(#seen, 1, what .. ": callback runs")
                expectRefused(seen[1], inner[3], what)
                same(st:isopen(), outer[5], what .. ": statement open")
                if outer[1] == "close" then
                    same(db:isopen(), false, what .. ": closed")
                else
                    db:commit_hook(nil)
                    db:rollback_hook(nil)
                    same(db:exec("INSERT INTO t VALUES(2)"), OK, what .. ": usable")
                    if st:isopen() then same(type(st:finalize()), "number", what) end
                    same(db:close(), OK, what)
                end
            end
        end
    end
end)

case("an aggregate's final cannot free its statement or database", function()
    local db = memdb("CREATE TABLE t(g, v); INSERT INTO t VALUES(1, 1), (1, 2), (2, 3)")
    local st
    for _, inner in ipairs(innerActions) do
        local seen = {}
        db:create_aggregate("agg", 1, function(ctx, v) ctx:set_aggregate_data((ctx:get_aggregate_data() or 0) + v) end,
            function(ctx)
                seen[#seen + 1] = attempt(inner[2], db, st)
                ctx:result(ctx:get_aggregate_data())
            end)
        st = assert(db:prepare("SELECT g, agg(v) FROM t GROUP BY g ORDER BY g"))
        same(st:step(), ROW, inner[1])
        same(st:get_value(1), 3, inner[1])
        same(st:step(), ROW, inner[1])
        same(st:step(), DONE, inner[1])
        same(#seen, 2, inner[1])
        for _, got in ipairs(seen) do expectRefused(got, inner[3], "final tries " .. inner[1]) end
        same(st:finalize(), OK, inner[1])
    end
    same(db:close(), OK)
end)

-- A names table whose every read runs `action` first.
local function trappedNames(action, values)
    return setmetatable({}, {__index = function(_, key) action(); return values[key] end})
end

case("a names table's metamethods cannot free what is being bound", function()
    local close = {"close", function(db, st) db:close() end, IN_USE}
    local closeVm = {"close_vm", function(db, st) db:close_vm() end, RUNNING}
    local finalize = {"finalize", function(db, st) st:finalize() end, RUNNING}
    local reset = {"reset", function(db, st) st:reset() end, RUNNING}
    -- The row loops bind a statement of their own, which scripts reach only through close_vm.
    local binders = {
        {"bind_names", function(db, st, names) return st:bind_names(names) end, {close, closeVm, finalize, reset}},
        {"rows", function(db, st, names) for _ in db:rows("SELECT :a, :b", names) do end end, {close, closeVm}},
        {"nrows", function(db, st, names) for _ in db:nrows("SELECT :a, :b", names) do end end, {close, closeVm}},
        {"urows", function(db, st, names) for _ in db:urows("SELECT :a, :b", names) do end end, {close, closeVm}},
    }
    for _, binder in ipairs(binders) do
        for _, action in ipairs(binder[3]) do
            local what = binder[1] .. " with __index that tries " .. action[1]
            local db = memdb()
            local st = assert(db:prepare("SELECT :a, :b"))
            local names = trappedNames(function() action[2](db, st) end, {a = 1, b = 2})
            expectRefused(attempt(binder[2], db, st, names), action[3], what)
            same(db:isopen(), true, what)
            same(st:isopen(), true, what)
            same(st:bind_names({a = "x", b = "y"}), OK, what)
            same(st:step(), ROW, what)
            same(st:get_value(1), "y", what)
            same(st:finalize(), OK, what)
            same(scalar(db, "SELECT 7"), 7, what .. ": usable")
            same(db:close(), OK, what)
        end
    end
    -- a metamethod that only reads is harmless
    local db = memdb()
    local got
    for r in db:nrows("SELECT :a AS a", trappedNames(function() return db:errcode() end, {a = 5})) do got = r.a end
    same(got, 5)
    db:close()
end)

-- Objects whose finalizers close `db`: dropped, they run during some later allocation.
local function dropClosers(db, count)
    for _ = 1, count do
        local p = newproxy(true)
        getmetatable(p).__gc = function() db:close() end
    end
end

case("finalizers that close the database while rows are built", function()
    local columns = {}
    for i = 1, 200 do columns[#columns + 1] = string.format("'value %d ' || x AS c%d", i, i) end
    local sql = "SELECT " .. table.concat(columns, ", ") .. " FROM t"
    local forms = {
        {"rows", function(db, visit) for r in db:rows(sql) do visit(r) end end, 300},
        {"nrows", function(db, visit) for r in db:nrows(sql) do visit(r) end end, 300},
        {"urows", function(db, visit) for a in db:urows(sql) do visit(a) end end, 300},
        {"get_values", function(db, visit)
            local st = db:prepare(sql)
            while st:step() == ROW do visit(st:get_values()); visit(st:get_named_values()); visit(st:get_names()) end
            st:finalize()
        end, 900},
    }
    for _, form in ipairs(forms) do
        local db = memdb("CREATE TABLE t(x)")
        db:exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) " ..
            "INSERT INTO t SELECT i FROM n")
        local visited = 0
        local ok, err = pcall(form[2], db, function()
            visited = visited + 1
            if visited % 10 == 1 then dropClosers(db, 200) end
        end)
        -- Either a finalizer ran while the module worked on a row (refused), or one ran in
        -- between and closed the database (the loop then says so): never a crash, and never
        -- part of the rows taken for all of them.
        if ok then
            same(visited, form[3], form[1] .. ": every row")
        else
            err = tostring(err)
            assert(err:find(IN_USE, 1, true) or err:find("closed sqlite3 database", 1, true) or
                err:find("finalized sqlite3 statement", 1, true), form[1] .. ": " .. err)
        end
        collectgarbage()
        if db:isopen() then same(scalar(db, "SELECT count(*) FROM t"), 300, form[1] .. ": usable") end
        same(db:close(), OK, form[1])
    end
end)

-- The thread a callback runs on, recorded as text ("main" for the main thread).
local function currentThread()
    local co = coroutine.running()
    return co and tostring(co) or "main"
end

-- Touches `db` from a coroutine that then ends and is collected, or stays suspended.
local kept = {}
local touchers = {
    {"a coroutine that ended and was collected", function(db)
        local co = coroutine.create(function() return db:errcode() end)
        assert(coroutine.resume(co))
        co = nil
        collectgarbage(); collectgarbage()
    end},
    {"a suspended coroutine", function(db)
        local co = coroutine.create(function() db:errcode(); coroutine.yield() end)
        assert(coroutine.resume(co))
        kept[#kept + 1] = co
    end},
}

case("callbacks run on the thread of the SQLite call in progress", function()
    -- Each callback kind records its thread; the first call touches the database from a
    -- coroutine, the later ones of the same SQLite call must still run on the caller's thread.
    local function lockedFile(name)
        local path = TMP .. "/" .. name
        local locker = assert(sqlite3.open(path))
        locker:exec("CREATE TABLE IF NOT EXISTS t(x); BEGIN EXCLUSIVE")
        return path, locker
    end
    local kinds = {
        {"function", function(db, record)
            db:create_function("f", 1, function(ctx, x) record(); ctx:result(x) end)
            return function() return db:exec("SELECT f(x) FROM t") end
        end},
        {"aggregate step and final", function(db, record)
            db:create_aggregate("agg", 1, function(ctx) record() end, function(ctx) record(); ctx:result(1) end)
            return function() return db:exec("SELECT agg(x) FROM t GROUP BY x") end
        end},
        {"collation", function(db, record)
            db:create_collation("c", function(a, b) record(); return a < b and -1 or a > b and 1 or 0 end)
            return function() return db:exec("SELECT CAST(x AS TEXT) AS s FROM t ORDER BY s COLLATE c") end
        end},
        {"exec row", function(db, record)
            return function() return db:exec("SELECT x FROM t", function() record(); return 0 end) end
        end},
        {"update and commit hooks", function(db, record)
            db:update_hook(function() record() end)
            db:commit_hook(function() record() end)
            return function() return db:exec("UPDATE t SET x = x + 1") end
        end},
        {"rollback hook", function(db, record)
            db:update_hook(function() record() end)
            db:commit_hook(function() return true end)
            db:rollback_hook(function() record() end)
            return function() return db:exec("UPDATE t SET x = x + 1") end
        end},
        {"trace", function(db, record)
            db:trace(function() record() end)
            return function() return db:exec("SELECT 1; SELECT 2; SELECT 3") end
        end},
        {"progress", function(db, record)
            db:progress_handler(5, function() record() end)
            return function() return db:exec("SELECT count(*) FROM t, t AS u, t AS v") end
        end},
        {"busy", function(db, record, name)
            db:close()
            local path, locker = lockedFile(name)
            local other = assert(sqlite3.open(path))
            other:busy_handler(function(_, tries) record(); return tries < 3 end)
            return function()
                local rc = other:exec("INSERT INTO t VALUES(1)")
                locker:close()
                other:close()
                return rc
            end, other
        end},
    }
    for t, toucher in ipairs(touchers) do
        for _, kind in ipairs(kinds) do
            local what = kind[1] .. " touched from " .. toucher[1]
            local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3)")
            local threads = {}
            local target
            local function record()
                threads[#threads + 1] = currentThread()
                if #threads == 1 then toucher[2](target) end
            end
            local run, other = kind[2](db, record, "busy-" .. t .. ".db")
            target = other or db
            run()
            assert(#threads >= 2, what .. ": callbacks ran " .. #threads .. " times")
            for n, thread in ipairs(threads) do same(thread, "main", what .. ": call " .. n) end
            if db:isopen() then same(db:close(), OK, what) end
        end
    end
    -- the functions and hooks set through an open_ptr wrapper, called through the owner
    for _, toucher in ipairs(touchers) do
        local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3)")
        local wrapper = assert(sqlite3.open_ptr(db:get_ptr()))
        local threads = {}
        wrapper:create_function("w", 1, function(ctx, x)
            threads[#threads + 1] = currentThread()
            if #threads == 1 then toucher[2](wrapper) end
            ctx:result(x)
        end)
        wrapper:commit_hook(function() threads[#threads + 1] = currentThread() end)
        same(db:exec("UPDATE t SET x = w(x)"), OK)
        same(#threads, 4, toucher[1])
        for n, thread in ipairs(threads) do same(thread, "main", "wrapper, " .. toucher[1] .. ": call " .. n) end
        same(wrapper:close(), OK)
        same(db:close(), OK)
    end
    -- a call made inside a coroutine runs its callbacks there, and the next one from the main
    -- thread runs them on the main thread again
    local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1)")
    local threads = {}
    db:create_function("f", 0, function(ctx) threads[#threads + 1] = currentThread(); ctx:result(1) end)
    local co = coroutine.create(function() return scalar(db, "SELECT f()") end)
    assert(coroutine.resume(co))
    same(scalar(db, "SELECT f()"), 1)
    same(table.concat(threads, " "), tostring(co) .. " main")
    db:close()
    kept = {}
end)

case("a backup cannot be finished or stepped from inside its own step", function()
    local actions = {
        {"finish", function(bk) return bk:finish() end},
        {"step", function(bk) return bk:step(1) end},
    }
    for _, action in ipairs(actions) do
        local path = TMP .. "/backup-" .. action[1] .. ".db"
        local setup = assert(sqlite3.open(path))
        same(setup:exec("CREATE TABLE t(x); INSERT INTO t VALUES('kept')"), OK)
        same(setup:close(), OK)
        local locker = assert(sqlite3.open(path))
        same(locker:exec("BEGIN EXCLUSIVE"), OK)
        local source = assert(sqlite3.open(path))
        local target = memdb()
        local bk = assert(sqlite3.backup_init(target, "main", source, "main"))
        local seen = {}
        source:busy_handler(function(_, tries)
            seen[#seen + 1] = attempt(action[2], bk)
            return false
        end)
        same(bk:step(-1), sqlite3.BUSY, action[1])
        same(#seen, 1, action[1])
        expectRefused(seen[1], "running sqlite3 backup", "busy handler tries " .. action[1])
        same(locker:exec("COMMIT"), OK)
        same(bk:step(-1), DONE, action[1])
        same(bk:finish(), OK, action[1])
        same(scalar(target, "SELECT x FROM t"), "kept", action[1])
        same(source:close(), OK)
        same(target:close(), OK)
        same(locker:close(), OK)
    end
end)

case("a row loop whose database is closed in its body raises", function()
    local forms = {
        {"rows", function(db, body) for _ in db:rows("SELECT x FROM t ORDER BY x") do body() end end},
        {"nrows", function(db, body) for _ in db:nrows("SELECT x FROM t ORDER BY x") do body() end end},
        {"urows", function(db, body) for _ in db:urows("SELECT x FROM t ORDER BY x") do body() end end},
        {"statement nrows", function(db, body)
            local st = db:prepare("SELECT x FROM t ORDER BY x")
            for _ in st:nrows() do body() end
        end},
    }
    for _, form in ipairs(forms) do
        local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3), (4), (5)")
        local seen = 0
        local ok, err = pcall(form[2], db, function()
            seen = seen + 1
            if seen == 2 then same(db:close(), OK) end
        end)
        same(ok, false, form[1] .. ": partial rows are not taken for all")
        assert(tostring(err):find("closed sqlite3 database", 1, true) or tostring(err):find("finalized", 1, true),
            form[1] .. ": " .. tostring(err))
        same(seen, 2, form[1])
    end
    -- loops that end on their own, or are left early, still end quietly
    local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2)")
    local n = 0
    for _ in db:rows("SELECT x FROM t") do n = n + 1 end
    local it = db:nrows("SELECT x FROM t")
    it()
    same(db:close(), OK)
    same(n, 2)
    fails("closed sqlite3 database", it)
end)

return cases
