-- Cases for the "lsqlite3" module: a list of {name, function}; a case fails by raising an error.
-- CASES_DIR (a global set by the test program) is the folder of these scripts.
-- TMP (a global set by the test program) is a fresh folder for database files.
local sqlite3 = require("lsqlite3")
local OK, ROW, DONE = sqlite3.OK, sqlite3.ROW, sqlite3.DONE

local support = dofile(CASES_DIR .. "/case_support.lua")
local same, fails, case, cases = support.same, support.fails, support.case, support.cases
local memdb, scalar = support.memdb, support.scalar


case("module table, versions and constants", function()
    same(type(sqlite3.version()), "string")
    assert(sqlite3.version():match("^3%.%d+%.%d+"), sqlite3.version())
    same(sqlite3.lversion(), "0.9.6")
    local constants = {OK = 0, ERROR = 1, BUSY = 5, CONSTRAINT = 19, MISUSE = 21, RANGE = 25, ROW = 100,
        DONE = 101, INTERRUPT = 9, ABORT = 4, INSERT = 18, UPDATE = 23, DELETE = 9, OPEN_READONLY = 1,
        OPEN_READWRITE = 2, OPEN_CREATE = 4, OPEN_URI = 0x40, OPEN_MEMORY = 0x80, OPEN_SHAREDCACHE = 0x20000}
    for k, v in pairs(constants) do same(sqlite3[k], v, k) end
    local complete = {{"select 1;", true}, {"select 1", false}, {"select ';'", false},
        {"create trigger t after insert on x begin select 1; end;", true}, {"", false}}
    for _, c in ipairs(complete) do same(sqlite3.complete(c[1]), c[2], c[1]) end
    -- open_memory ignores whatever it is given (called with a colon in some programs)
    local db = sqlite3:open_memory()
    same(type(db), "userdata")
    same(type(db.exec), "function")
    same(db:close(), OK)
end)

case("open: files, flags and failures", function()
    local path = TMP .. "/open.db"
    local db = assert(sqlite3.open(path))
    same(db:exec("CREATE TABLE t(x); INSERT INTO t VALUES(42)"), OK)
    same(db:db_filename("main"), path, "file name")
    same(db:db_filename("nothere"), nil, "unknown schema")
    same(db:close(), OK)
    local ro = assert(sqlite3.open(path, sqlite3.OPEN_READONLY))
    same(scalar(ro, "SELECT x FROM t"), 42)
    same(ro:exec("INSERT INTO t VALUES(1)"), sqlite3.READONLY)
    ro:close()
    local none, code, message = sqlite3.open(TMP .. "/missing/dir/x.db")
    same(none, nil)
    same(code, sqlite3.CANTOPEN)
    same(type(message), "string")
    none, code = sqlite3.open(TMP .. "/absent.db", sqlite3.OPEN_READWRITE)
    same(none, nil)
    same(code, sqlite3.CANTOPEN)
    local mem = assert(sqlite3.open(":memory:"))
    same(mem:db_filename("main"), "", "in-memory file name")
    same(mem:exec("CREATE TABLE a(b)"), OK)
    mem:close()
end)

case("exec: several statements, errors, callback with text values", function()
    local db = memdb()
    same(db:exec("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'x'); INSERT INTO t VALUES(NULL, 2.5);"), OK)
    same(db:exec("INSERT INTO nowhere VALUES(1)"), sqlite3.ERROR)
    assert(db:errmsg():find("no such table"), db:errmsg())
    same(db:errcode(), sqlite3.ERROR)
    same(db:error_code(), sqlite3.ERROR)
    same(db:error_message(), db:errmsg())
    local seen = {}
    same(db:exec("SELECT a, b FROM t ORDER BY rowid", function(udata, n, values, names)
        same(udata, "ud")
        same(n, 2)
        seen[#seen + 1] = string.format("%s=%s|%s=%s", names[1], tostring(values[1]), names[2], tostring(values[2]))
        return 0
    end, "ud"), OK)
    same(table.concat(seen, ";"), "a=1|b=x;a=nil|b=2.5")
    -- a non-zero number stops the whole exec
    local calls = 0
    same(db:execute("SELECT 1 UNION ALL SELECT 2; SELECT 3", function() calls = calls + 1; return 1 end), sqlite3.ABORT)
    same(calls, 1)
    -- an error in the callback is caught and aborts
    same(db:exec("SELECT 1", function() error("callback failed") end), sqlite3.ABORT)
    same(db:exec("SELECT 1", function() end), OK, "nil result goes on")
    db:close()
end)

case("prepare, bind, step, reset, finalize with row counts", function()
    local db = memdb("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL)")
    local ins = assert(db:prepare("INSERT INTO t(name, score) VALUES(?, ?)"))
    same(ins:isopen(), true)
    same(ins:columns(), 0)
    same(ins:bind_parameter_count(), 2)
    for i = 1, 50 do
        same(ins:bind_values("n" .. i, i / 2), OK)
        same(ins:step(), DONE)
        same(ins:reset(), OK)
        same(ins:last_insert_rowid(), i)
    end
    same(db:last_insert_rowid(), 50)
    same(db:changes(), 1)
    same(db:total_changes(), 50)
    same(ins:finalize(), OK)
    same(ins:isopen(), false)
    local sel = assert(db:prepare("SELECT id, name, score FROM t WHERE id > ? ORDER BY id"))
    same(sel:columns(), 3)
    same(sel:bind(1, 40), OK)
    local rows = 0
    while sel:step() == ROW do
        rows = rows + 1
        local v = sel:get_values()
        same(v[1], 40 + rows)
        same(v[2], "n" .. v[1])
        same(v[3], v[1] / 2)
        same(sel:get_value(1), v[2])
        same(sel:data(0), v[1])
        local a, b, c = sel:get_uvalues()
        same(a .. b .. c, v[1] .. v[2] .. v[3])
        same(sel:get_named_values().name, v[2])
    end
    same(rows, 10)
    -- bindings are kept over reset
    same(sel:reset(), OK)
    rows = 0
    while sel:step() == ROW do rows = rows + 1 end
    same(rows, 10)
    same(sel:bind(1, 0), sqlite3.MISUSE, "binding a finished statement before reset")
    same(sel:reset(), OK)
    same(sel:bind(3, 1), sqlite3.RANGE)
    fails("column index out of range", sel.get_value, sel, 3)
    same(sel:finalize(), OK)
    same(db:prepare("SELEKT 1"), nil)
    assert(db:errmsg():find("syntax error"), db:errmsg())
    -- only the first statement is compiled
    local first = assert(db:prepare("SELECT 1; SELECT 2"))
    same(first:step(), ROW)
    same(first:get_value(0), 1)
    first:finalize()
    db:close()
end)

case("bind forms: values count, names, blobs, booleans and bad types", function()
    local db = memdb("CREATE TABLE t(a, b, c)")
    local st = db:prepare("INSERT INTO t VALUES(?, ?, ?)")
    fails("2 values given, the statement has 3", st.bind_values, st, 1, 2)
    fails("4 values given, the statement has 3", st.bind_values, st, 1, 2, 3, 4)
    fails("cannot bind a table", st.bind, st, 1, {})
    same(st:bind_values(true, false, nil), OK)
    same(st:step(), DONE)
    st:finalize()
    same(scalar(db, "SELECT a || ',' || b || ',' || quote(c) FROM t"), "1,0,NULL")
    local named = db:prepare("SELECT :id, $name, @n, ?, :missing")
    same(named:bind_parameter_count(), 5)
    local names = {}
    for i = 1, 6 do names[#names + 1] = tostring(named:bind_parameter_name(i)) end
    same(table.concat(names, " "), ":id $name @n nil :missing nil")
    same(named:bind_names({id = 7, name = "seven", n = 1.5, [4] = "fourth"}), OK)
    same(named:step(), ROW)
    local a, b, c, d, e = named:get_uvalues()
    same(a, 7); same(b, "seven"); same(c, 1.5); same(d, "fourth"); same(e, nil)
    named:finalize()
    local counts = {{":a,$b,:a2,:b2,$a,:b,$a3,$b3", 8}, {"$a,$b,$a2,$b2,$a,$b,$a3,$b3", 6}, {"?1,?1,?3", 3}}
    for _, c in ipairs(counts) do
        local s = db:prepare("SELECT " .. c[1])
        same(s:bind_parameter_count(), c[2], c[1])
        s:finalize()
    end
    local blob = db:prepare("SELECT typeof(?), length(?2), ?2")
    same(blob:bind(1, "a\0b"), OK)
    same(blob:bind_blob(2, "\0\1\0"), OK)
    same(blob:step(), ROW)
    local kind, len, back = blob:get_uvalues()
    same(kind, "text"); same(len, 3); same(back, "\0\1\0")
    blob:finalize()
    db:close()
end)

case("values: zero bytes, NULLs, 2^53 edges, reals and big texts", function()
    local db = memdb("CREATE TABLE v(x)")
    local text13 = "hello\0world\0!"
    local values = {
        {"SELECT ?", {text13}, text13},
        {"SELECT typeof(?)", {text13}, "text"},
        {"SELECT length(CAST(? AS BLOB))", {text13}, 13},
        {"SELECT X'00FF00'", {}, "\0\255\0"},
        {"SELECT NULL", {}, nil},
        {"SELECT 9007199254740992", {}, 2 ^ 53},
        {"SELECT -9007199254740992", {}, -2 ^ 53},
        {"SELECT 9007199254740993", {}, 2 ^ 53},  -- beyond 2^53: nearest double
        {"SELECT 9223372036854775807", {}, 2 ^ 63},
        {"SELECT typeof(?)", {4}, "real"},         -- numbers bind as REAL
        {"SELECT ? + 0", {2 ^ 53}, 2 ^ 53},
        {"SELECT 0.1 + 0.2", {}, 0.1 + 0.2},
        {"SELECT ''", {}, ""},
        {"SELECT zeroblob(0)", {}, ""},
    }
    for _, c in ipairs(values) do
        local got
        for r in db:rows(c[1], (table.unpack or unpack)(c[2])) do got = r[1] end
        same(got, c[3], c[1])
    end
    local big = string.rep("\0", 3 * 1024 * 1024)
    local st = db:prepare("INSERT INTO v VALUES(?)")
    st:bind_values(big)
    same(st:step(), DONE)
    st:reset()
    st:bind_blob(1, big .. "x")
    same(st:step(), DONE)
    st:finalize()
    local n = 0
    for x in db:urows("SELECT x FROM v ORDER BY rowid") do
        n = n + 1
        same(#x, #big + n - 1, "big value length")
    end
    same(n, 2)
    db:close()
end)

case("iterators: three argument forms, nrows names, urows, early exit", function()
    local db = memdb("CREATE TABLE items(name, level); INSERT INTO items VALUES('a', 1);" ..
        "INSERT INTO items VALUES('b', 5); INSERT INTO items VALUES('c', 9)")
    local forms = {
        {"SELECT name FROM items WHERE level >= ? ORDER BY name", {5}},
        {"SELECT name FROM items WHERE level >= ? ORDER BY name", {{5}}},
        {"SELECT name FROM items WHERE level >= :min ORDER BY name", {{min = 5}}},
        {"SELECT name FROM items WHERE level >= ? AND level <= ? ORDER BY name", {5, 9}},
    }
    for _, f in ipairs(forms) do
        for _, kind in ipairs({"rows", "nrows", "urows"}) do
            local got = {}
            for r in db[kind](db, f[1], (table.unpack or unpack)(f[2])) do
                got[#got + 1] = kind == "rows" and r[1] or kind == "nrows" and r.name or r
            end
            same(table.concat(got, ","), "b,c", kind .. " " .. f[1])
        end
    end
    for r in db:nrows("SELECT 1 AS x, 2 AS x, NULL AS y") do same(r.x, 2); same(r.y, nil) end
    for a, b, c in db:urows("SELECT 1, NULL, 3") do same(a, 1); same(b, nil); same(c, 3) end
    for r in db:rows("SELECT NULL, 2") do same(r[1], nil); same(r[2], 2) end
    fails("no such table", db.rows, db, "SELECT * FROM nowhere")
    fails("1 values given, the statement has 0", db.nrows, db, "SELECT 1", 1)
    -- a failing step raises SQLite's message
    db:create_function("boom", 0, function(ctx) ctx:result_error("boom!") end)
    fails("boom!", function() for _ in db:rows("SELECT boom()") do end end)
    -- a loop left early keeps its statement until close
    for _ in db:rows("SELECT * FROM items") do break end
    same(db:close(), OK)
end)

case("statement iterators reuse the statement with its bindings", function()
    local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3)")
    local st = db:prepare("SELECT x FROM t WHERE x >= ? ORDER BY x")
    st:bind_values(2)
    for pass = 1, 3 do
        local got = {}
        for r in st:nrows() do got[#got + 1] = r.x end
        same(table.concat(got, ","), "2,3", "nrows pass " .. pass)
    end
    local got = {}
    for r in st:rows() do got[#got + 1] = r[1] end
    for x in st:urows() do got[#got + 1] = x end
    same(table.concat(got, ","), "2,3,2,3")
    same(st:isopen(), true)
    same(st:finalize(), OK)
    db:close()
end)

case("names and declared types", function()
    local db = memdb("CREATE TABLE t(id INTEGER, label TEXT, raw)")
    local st = db:prepare("SELECT id, label, raw, id + 1 AS expr FROM t")
    same(table.concat(st:get_names(), ","), "id,label,raw,expr")
    same(table.concat(st:inames(), ","), "id,label,raw,expr")
    same(select("#", st:get_unames()), 4)
    same(st:get_name(3), "expr")
    local types = st:get_types()
    same(types[1], "INTEGER"); same(types[2], "TEXT"); same(types[3], nil); same(types[4], nil)
    same(st:itypes()[2], "TEXT")
    same(st:get_type(0), "INTEGER")
    same(st:type(1), "TEXT")
    local a, b = st:get_utypes()
    same(a .. b, "INTEGERTEXT")
    local nt = st:get_named_types()
    same(nt.id, "INTEGER"); same(nt.label, "TEXT"); same(nt.raw, nil)
    same(st:step(), DONE)
    same(st:get_values()[1], nil, "no row: nil values")
    st:finalize()
    db:close()
end)

case("user functions: arguments, results, user data, errors", function()
    local db = memdb()
    assert(db:create_function("plus", 2, function(ctx, a, b) ctx:result_number(a + b) end))
    assert(db:create_function("nargs", -1, function(ctx, ...) ctx:result_int(select("#", ...)) end))
    assert(db:create_function("nils", 3, function(ctx, a, b, c)
        ctx:result_text(tostring(a) .. "," .. tostring(b) .. "," .. tostring(c)) end))
    assert(db:create_function("ud", 0, function(ctx) ctx:result(ctx:user_data()) end, "payload"))
    assert(db:create_function("blob", 0, function(ctx) ctx:result_blob("\0\1") end))
    assert(db:create_function("big", 0, function(ctx) ctx:result_int(2 ^ 40) end))
    assert(db:create_function("none", 0, function(ctx) end))
    assert(db:create_function("fail", 0, function(ctx) error("script failure") end))
    assert(db:create_function("noctx", 1, function(x) return x.y.z end))
    assert(db:create_function("badresult", 0, function(ctx) ctx:result({}) end))
    local answers = {
        {"SELECT plus(2, 3.5)", 5.5},
        {"SELECT typeof(plus(1, 1))", "real"},
        {"SELECT nargs(1, 2, 3, 4)", 4},
        {"SELECT typeof(nargs())", "integer"},
        {"SELECT nils(NULL, 1, NULL)", "nil,1,nil"},
        {"SELECT ud()", "payload"},
        {"SELECT typeof(blob()) || length(blob())", "blob2"},
        {"SELECT big()", 2 ^ 40},
        {"SELECT typeof(none())", "null"},
    }
    for _, a in ipairs(answers) do same(scalar(db, a[1]), a[2], a[1]) end
    -- errors in functions become SQL errors, never raise through exec
    for _, sql in ipairs({"SELECT fail()", "SELECT noctx(1)", "SELECT badresult()"}) do
        same(db:exec(sql), sqlite3.ERROR, sql)
    end
    same(db:exec("SELECT fail()"), sqlite3.ERROR)
    assert(db:errmsg():find("script failure"), db:errmsg())
    local st = db:prepare("SELECT fail()")
    same(st:step(), sqlite3.ERROR)
    st:finalize()
    -- replacing a function releases the old one
    assert(db:create_function("plus", 2, function(ctx, a, b) ctx:result(a * b) end))
    same(scalar(db, "SELECT plus(2, 3)"), 6)
    -- the context is only valid during its call
    local kept
    db:create_function("keep", 0, function(ctx) kept = ctx; ctx:result(1) end)
    scalar(db, "SELECT keep()")
    fails("outside its call", kept.result, kept, 2)
    -- a function running SQL on its own connection
    db:create_function("nested", 1, function(ctx, x) ctx:result(scalar(db, "SELECT plus(" .. x .. ", 10)")) end)
    same(scalar(db, "SELECT nested(4)"), 40)
    db:close()
end)

case("aggregates with per-group data", function()
    local db = memdb("CREATE TABLE t(g, v); INSERT INTO t VALUES(1, 2); INSERT INTO t VALUES(1, 3);" ..
        "INSERT INTO t VALUES(2, 10); INSERT INTO t VALUES(2, NULL)")
    assert(db:create_aggregate("lsum", 1, function(ctx, v)
        local acc = ctx:get_aggregate_data() or {sum = 0, nulls = 0}
        if v == nil then acc.nulls = acc.nulls + 1 else acc.sum = acc.sum + v end
        ctx:set_aggregate_data(acc)
    end, function(ctx)
        local acc = ctx:get_aggregate_data() or {sum = 0, nulls = 0}
        ctx:result(acc.sum .. "/" .. acc.nulls .. "/" .. ctx:aggregate_count() .. "/" .. ctx:user_data())
    end, "u"))
    local got = {}
    for g, r in db:urows("SELECT g, lsum(v) FROM t GROUP BY g ORDER BY g") do got[#got + 1] = g .. ":" .. r end
    same(table.concat(got, " "), "1:5/0/2/u 2:10/1/2/u")
    same(scalar(db, "SELECT lsum(v) FROM t WHERE 0"), "0/0/0/u", "empty group")
    assert(db:create_aggregate("failing", 1, function(ctx) error("step failed") end, function(ctx) ctx:result(1) end))
    same(db:exec("SELECT failing(v) FROM t"), sqlite3.ERROR)
    fails("not an aggregate", function()
        db:create_function("scalarctx", 0, function(ctx) ctx:get_aggregate_data() end)
        for _ in db:rows("SELECT scalarctx()") do end
    end)
    -- a group left unfinished by finalize still runs final and drops its data
    local finals = 0
    db:create_aggregate("counted", 1, function(ctx, v) ctx:set_aggregate_data(v) end,
        function(ctx) finals = finals + 1; ctx:result(ctx:get_aggregate_data()) end)
    local st = db:prepare("SELECT counted(v) FROM t")
    st:finalize()
    same(scalar(db, "SELECT counted(v) FROM t WHERE v = 3"), 3)
    same(finals, 1)
    db:close()
end)

case("collations", function()
    local db = memdb("CREATE TABLE w(s); INSERT INTO w VALUES('b'); INSERT INTO w VALUES('A'); INSERT INTO w VALUES('c')")
    local calls = 0
    same(select("#", db:create_collation("nocase_rev", function(a, b)
        calls = calls + 1
        a, b = a:lower(), b:lower()
        if a == b then return 0 end
        return a < b and 1 or -1
    end)), 0, "returns nothing")
    local got = {}
    for s in db:urows("SELECT s FROM w ORDER BY s COLLATE nocase_rev") do got[#got + 1] = s end
    same(table.concat(got), "cbA")
    assert(calls > 0)
    db:create_collation("broken", function() error("no order") end)
    same(db:exec("SELECT s FROM w ORDER BY s COLLATE broken"), OK, "an error compares equal")
    same(db:exec("CREATE TABLE c(x TEXT COLLATE nocase_rev); INSERT INTO c VALUES('x'), ('Y')"), OK)
    same(scalar(db, "SELECT x FROM c ORDER BY x LIMIT 1"), "Y")
    -- replacing a collation while a statement runs is refused; the old one stays
    local running = db:prepare("SELECT s FROM w")
    same(running:step(), ROW)
    db:create_collation("nocase_rev", function() return 0 end)
    running:finalize()
    got = {}
    for s in db:urows("SELECT s FROM w ORDER BY s COLLATE nocase_rev") do got[#got + 1] = s end
    same(table.concat(got), "cbA", "old collation kept")
    db:close()
end)

case("commit, rollback and update hooks with their counts", function()
    local db = memdb("PRAGMA foreign_keys = ON;" ..
        "CREATE TABLE p(id INTEGER PRIMARY KEY);" ..
        "CREATE TABLE c(id INTEGER PRIMARY KEY, pid REFERENCES p(id) ON DELETE CASCADE)")
    local commits, rollbacks, updates = 0, 0, {}
    same(select("#", db:commit_hook(function(ud) same(ud, "cu"); commits = commits + 1 end, "cu")), 0)
    same(select("#", db:rollback_hook(function(ud) rollbacks = rollbacks + 1 end)), 0)
    same(select("#", db:update_hook(function(ud, op, dbname, tbl, rowid)
        updates[#updates + 1] = op .. ":" .. dbname .. "." .. tbl .. ":" .. rowid
    end)), 0)
    same(db:exec("INSERT INTO p VALUES(1)"), OK)
    same(commits, 1, "auto-commit")
    same(db:exec("BEGIN; INSERT INTO p VALUES(2); INSERT INTO c VALUES(10, 2); COMMIT"), OK)
    same(commits, 2)
    same(db:exec("DELETE FROM p WHERE id = 2"), OK)  -- cascades to c
    same(table.concat(updates, " "), "18:main.p:1 18:main.p:2 18:main.c:10 9:main.p:2 9:main.c:10")
    same(db:exec("INSERT INTO c VALUES(11, 99)"), sqlite3.CONSTRAINT)
    same(rollbacks, 1, "failed auto-commit statement rolls back")
    same(db:exec("BEGIN; INSERT INTO p VALUES(3); ROLLBACK"), OK)
    same(rollbacks, 2)
    -- a veto (any value but nil/false, even 0) turns the commit into a rollback
    db:commit_hook(function() return 0 end)
    same(db:exec("BEGIN; INSERT INTO p VALUES(4); COMMIT"), sqlite3.CONSTRAINT)
    same(rollbacks, 3)
    db:exec("ROLLBACK")
    db:commit_hook(function() error("hook failed") end)
    same(db:exec("INSERT INTO p VALUES(5)"), sqlite3.CONSTRAINT, "an error vetoes")
    db:commit_hook(nil)
    same(db:exec("INSERT INTO p VALUES(6)"), OK)
    same(scalar(db, "SELECT count(*) FROM p WHERE id >= 4"), 1)
    db:update_hook(function() error("ignored") end)
    same(db:exec("INSERT INTO p VALUES(7)"), OK)
    db:close()
end)

case("trace, progress, busy handlers and interrupt", function()
    local db = memdb("CREATE TABLE t(x)")
    local traced = {}
    db:trace(function(ud, sql) traced[#traced + 1] = ud .. ":" .. sql end, "t")
    db:exec("INSERT INTO t VALUES(1); SELECT x FROM t")
    same(table.concat(traced, "|"), "t:INSERT INTO t VALUES(1);|t:SELECT x FROM t")
    db:trace(nil)
    db:exec("SELECT 1")
    same(#traced, 2, "trace removed")
    local ticks = 0
    db:progress_handler(10, function(ud) ticks = ticks + 1; return ticks > 3 end)
    local slow = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT count(*) FROM n"
    same(db:exec(slow), sqlite3.INTERRUPT)
    db:progress_handler(10, function() error("handler failed") end)
    same(db:exec(slow), sqlite3.INTERRUPT, "an error interrupts")
    db:progress_handler(10, function() return 0 end)
    same(db:exec(slow), OK, "0 goes on")
    db:progress_handler(0, nil)
    db:interrupt()  -- nothing running: harmless
    same(db:exec("SELECT 1"), OK)
    -- busy handler: a second connection holds the write lock
    local path = TMP .. "/busy.db"
    local a = assert(sqlite3.open(path))
    local b = assert(sqlite3.open(path))
    a:exec("CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)")
    local tries = {}
    b:busy_handler(function(ud, n) tries[#tries + 1] = ud .. n; return n < 2 end, "try")
    same(b:exec("INSERT INTO t VALUES(2)"), sqlite3.BUSY)
    same(table.concat(tries, ","), "try0,try1,try2")
    b:busy_handler(function() error("failed handler") end)
    same(b:exec("INSERT INTO t VALUES(2)"), sqlite3.BUSY, "an error gives up")
    b:busy_timeout(0)
    same(b:exec("INSERT INTO t VALUES(2)"), sqlite3.BUSY)
    a:exec("COMMIT")
    same(b:exec("INSERT INTO t VALUES(2)"), OK)
    a:close(); b:close()
    db:close()
end)

case("backup keeps both databases alive and finishes", function()
    local src = memdb("CREATE TABLE t(x); INSERT INTO t VALUES('copied')")
    local dst = memdb()
    same(sqlite3.backup_init(src, "main", src, "main"), nil, "same database")
    local bu = assert(sqlite3.backup_init(dst, "main", src, "main"))
    same(type(bu.step), "function")
    local check = dst
    src, dst = nil, nil
    collectgarbage(); collectgarbage()
    same(bu:step(-1), DONE)
    same(bu:remaining(), 0)
    assert(bu:pagecount() >= 1)
    same(bu:finish(), OK)
    fails("finished sqlite3 backup", bu.step, bu, 1)
    same(scalar(check, "SELECT x FROM t"), "copied")
    -- a backup dropped unfinished is finished by the collector; another can start
    local src2 = memdb("CREATE TABLE u(y); INSERT INTO u VALUES(1)")
    local bu2 = sqlite3.backup_init(check, "main", src2, "main")
    same(bu2:step(1), OK)
    bu2 = nil
    collectgarbage(); collectgarbage()
    local bu3 = assert(sqlite3.backup_init(check, "main", src2, "main"))
    same(bu3:step(-1), DONE)
    same(bu3:finish(), OK)
    same(scalar(check, "SELECT y FROM u"), 1)
    -- closing a database finishes its backups
    local bu4 = assert(sqlite3.backup_init(check, "main", src2, "main"))
    same(src2:close(), OK)
    fails("finished sqlite3 backup", bu4.step, bu4, -1)
    same(check:close(), OK)
end)

case("lifetimes: statements keep their database, close finalizes, gc order", function()
    local db = memdb("CREATE TABLE t(x)")
    local st = db:prepare("INSERT INTO t VALUES(?)")
    local weak = setmetatable({db = db}, {__mode = "v"})
    db = nil
    collectgarbage(); collectgarbage()
    assert(weak.db, "the statement keeps its database")
    same(st:bind_values(1), OK)
    same(st:step(), DONE)
    same(st:reset(), OK)
    same(st:finalize(), OK)
    st = nil
    collectgarbage(); collectgarbage()
    same(weak.db, nil, "collected once the statement is gone")
    -- close with statements still open, one in the middle of a loop
    local db2 = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)")
    local open1 = db2:prepare("SELECT x FROM t")
    local open2 = db2:prepare("SELECT x FROM t")
    open2:step()
    local iter = db2:nrows("SELECT x FROM t")
    iter()
    same(db2:close(), OK)
    same(db2:isopen(), false)
    same(open1:isopen(), false)
    same(db2:close(), OK, "second close")
    -- databases and statements dropped together in any order
    for i = 1, 20 do
        local d = memdb("CREATE TABLE t(x)")
        local s = d:prepare("SELECT * FROM t")
        if i % 2 == 0 then s:step() end
        for _ in d:rows("SELECT 1") do break end
    end
    collectgarbage(); collectgarbage()
    -- a database dropped without close is closed by the collector; its file opens again
    local path = TMP .. "/dropped.db"
    do
        local d = assert(sqlite3.open(path))
        d:exec("CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES(1)")
        d:create_function("f", 0, function(ctx) ctx:result(1) end)
        d:commit_hook(function() end)
    end
    collectgarbage(); collectgarbage()
    local again = assert(sqlite3.open(path))
    same(scalar(again, "SELECT count(*) FROM t"), 0, "open transaction rolled back")
    same(again:exec("INSERT INTO t VALUES(2)"), OK, "not locked")
    again:close()
    -- close_vm: all statements, or only the iterators' ones
    local db3 = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(1)")
    local mine = db3:prepare("SELECT x FROM t")
    local it = db3:rows("SELECT x FROM t")
    db3:close_vm(true)
    same(mine:isopen(), true)
    same(it(), nil, "finalized iterator ends")
    db3:close_vm()
    same(mine:isopen(), false)
    db3:close()
end)

case("use after close is a script error, never a crash", function()
    local db = memdb("CREATE TABLE t(x)")
    local st = db:prepare("SELECT x FROM t")
    local it = db:rows("SELECT x FROM t")
    db:close()
    local dbCalls = {"exec", "prepare", "rows", "nrows", "urows", "errcode", "errmsg", "last_insert_rowid", "changes",
        "total_changes", "interrupt", "close_vm", "busy_timeout", "create_function", "get_ptr", "db_filename",
        "trace", "commit_hook"}
    for _, m in ipairs(dbCalls) do fails("closed sqlite3 database", db[m], db, "SELECT 1", 1) end
    local stCalls = {"step", "reset", "bind", "bind_values", "get_value", "get_values", "get_names", "columns",
        "rows", "nrows", "last_insert_rowid", "finalize"}
    for _, m in ipairs(stCalls) do fails("finalized sqlite3 statement", st[m], st, 1) end
    fails("closed sqlite3 database", it)  -- its rows were never all read
    same(tostring(db), "sqlite database (closed)")
    same(st:isopen(), false)
    -- wrong objects as self
    fails("sqlite3 database expected", db.exec, st, "SELECT 1")
    fails("sqlite3 statement expected", st.step, db)
    -- closing inside one of the database's own callbacks is refused
    local db2 = memdb()
    db2:create_function("closer", 0, function(ctx) db2:close() end)
    same(db2:exec("SELECT closer()"), sqlite3.ERROR)
    assert(db2:errmsg():find("inside one of its own callbacks"), db2:errmsg())
    local st2 = db2:prepare("SELECT fin()")
    db2:create_function("fin", 0, function(ctx) st2:finalize() end)
    st2 = db2:prepare("SELECT fin()")
    same(st2:step(), sqlite3.ERROR, "finalizing the running statement is refused")
    same(st2:finalize(), sqlite3.ERROR)
    same(db2:close(), OK)
end)

case("get_ptr and open_ptr share a connection", function()
    local db = memdb("CREATE TABLE t(x); INSERT INTO t VALUES(5)")
    local ptr = db:get_ptr()
    same(type(ptr), "userdata")
    local other = assert(sqlite3.open_ptr(ptr))
    same(scalar(other, "SELECT x FROM t"), 5)
    other:create_function("viaother", 0, function(ctx) ctx:result(7) end)
    same(scalar(db, "SELECT viaother()"), 7)
    same(other:close(), OK)
    same(db:exec("SELECT viaother()"), sqlite3.ERROR, "the wrapper takes back its functions")
    same(scalar(db, "SELECT x FROM t"), 5, "the original stays usable")
    fails("database pointer expected", sqlite3.open_ptr, "x")
    local late = sqlite3.open_ptr(ptr)
    same(db:close(), OK)
    fails("closed sqlite3 database", late.exec, late, "SELECT 1")
    same(late:close(), OK)
    fails("not an open database connection", sqlite3.open_ptr, ptr)
end)

case("load_extension answers false, temp_directory keeps the previous value", function()
    local db = memdb()
    local ok, message = db:load_extension("libanything.so")
    same(ok, false)
    assert(type(message) == "string" and message:find("not supported"), tostring(message))
    same((db:load_extension()), false)
    db:close()
    local before = sqlite3.temp_directory()
    same(sqlite3.temp_directory(TMP), before)
    same(sqlite3.temp_directory(), TMP)
    same(sqlite3.temp_directory(nil), TMP)
    same(sqlite3.temp_directory(), nil)
    if before then sqlite3.temp_directory(before) end
end)

case("callbacks from a coroutine", function()
    local db = memdb()
    db:create_function("twice", 1, function(ctx, x) ctx:result(x * 2) end)
    local co = coroutine.wrap(function()
        local out = {}
        for r in db:rows("SELECT twice(21)") do out[#out + 1] = r[1]; coroutine.yield(r[1]) end
        return "end"
    end)
    same(co(), 42)
    same(co(), "end")
    same(scalar(db, "SELECT twice(2)"), 4, "back on the main thread")
    db:close()
end)

return cases
