-- Inserts 100,000 rows (an integer key, a text, a real) in one transaction through a prepared
-- statement (bind_values, step, reset), then reads them back with nrows.
--   bench_lua_script sqlite_rows.lua DATABASE-FILE
local sqlite3 = require("lsqlite3")
local db = assert(sqlite3.open(arg[1]))
assert(db:exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL)") == sqlite3.OK)
assert(db:exec("BEGIN") == sqlite3.OK)
local insert = assert(db:prepare("INSERT INTO t VALUES(?, ?, ?)"))
local DONE = sqlite3.DONE
for i = 1, 100000 do
    insert:bind_values(i, "name " .. i, i * 0.5)
    if insert:step() ~= DONE then error(db:errmsg()) end
    insert:reset()
end
insert:finalize()
assert(db:exec("COMMIT") == sqlite3.OK)
local rows, sum = 0, 0
for r in db:nrows("SELECT id, name, value FROM t") do
    rows = rows + 1
    sum = sum + r.id + #r.name + r.value
end
db:close()
assert(rows == 100000, rows)
print(string.format("rows %d checksum %.1f", rows, sum))
